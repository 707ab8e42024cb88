// Fixture of the tests of veltrano-publish: a private X server (1920 × 1080) and RTMP
// server, the program started on them, a moving picture to publish when a test wants
// one, and what the recording holds read with ffprobe/ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "media/video/recording_probe.h"
#include "support/child_process.h"
#include "support/rtmp_server.h"
#include "support/xvfb_server.h"

class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = XvfbServer::Start(1920, 1080);
    ASSERT_TRUE(xvfb_);
    server_ = RtmpServer::Start();
    ASSERT_TRUE(server_);
  }

  std::vector<std::string> Environment() {
    return {xvfb_->displayEnv(), "XDG_CONFIG_HOME=" + dir_.Sub("config"),
            "XDG_CACHE_HOME=" + dir_.Sub("cache"), "XDG_RUNTIME_DIR=" + dir_.path()};
  }

  // `extra`: more options (--reconnect 0 for the failure paths as they are without a
  // reconnect window).
  std::unique_ptr<ChildProcess> Publish(const std::string& url,
                                        int seconds,
                                        const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {ProgramPath("veltrano-publish"), "--url", url, "--seconds",
                                     std::to_string(seconds)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return ChildProcess::Start(argv, Environment(), dir_.Sub("publish.out"));
  }

  std::string Output() { return ReadFile(dir_.Sub("publish.out")); }

  // The RTMP server again, with `options`; the one SetUp started goes.
  void UseServer(RtmpServer::Options options) {
    server_.reset();
    server_ = RtmpServer::Start(options);
    ASSERT_TRUE(server_);
  }

  // A full-screen moving test picture on the display (about 50 kB/s of stream), returned
  // once its window shows: publishing that starts on the still desktop before it would
  // see the encoder's average-rate control spend the bits it saved there afterwards
  // (over 1 Mbit/s for a few seconds).
  std::unique_ptr<ChildProcess> ShowMovingPicture() {
    auto player = ChildProcess::Start(
        {"ffplay", "-v", "error", "-an", "-noborder", "-left", "0", "-top", "0", "-x", "1920", "-y",
         "1080", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=10"},
        {xvfb_->displayEnv(), "SDL_AUDIODRIVER=dummy"}, dir_.Sub("player.out"));
    if (!player)
      return nullptr;
    auto shown = [&] {
      auto search = ChildProcess::Start(
          {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(player->pid())},
          {xvfb_->displayEnv()}, dir_.Sub("search.out"));
      return search && search->WaitFor(std::chrono::seconds(10)) == 0;
    };
    if (!WaitUntil(shown, std::chrono::seconds(30)))
      return nullptr;
    return player;
  }

  // Whether the server has recorded `milliseconds` of the stream's video.
  bool Recorded(const std::string& stream, std::uint32_t milliseconds) {
    for (const FlvTag& tag : ReadFlvTags(server_->RecordingPath(stream)))
      if (tag.type == 9 && tag.timestamp >= milliseconds)
        return true;
    return false;
  }

  // Decodes the whole recording of a stream (the server must have let it go): what
  // ffmpeg reports as wrong, empty when nothing is. Also the span of its video.
  std::string DecodeErrors(const std::string& stream, double& videoSeconds) {
    const std::string recording = server_->RecordingPath(stream);
    std::vector<Packet> packets = VideoPackets(recording);
    videoSeconds = packets.size() > 1 ? packets.back().time - packets.front().time : 0;
    // Raw pictures, not the null muxer: that one complains of 20 pictures a second whose
    // millisecond times do not fall on its own 1/20 s grid.
    auto out = RunTool({"ffmpeg", "-v", "error", "-i", recording, "-map", "0:v", "-f", "rawvideo",
                        "-y", "/dev/null"});
    return out ? *out : "ffmpeg did not finish";
  }

  // Packet sizes and times of the recording's video stream, from ffprobe.
  struct Packet {
    double time;
    std::size_t size;
    bool key;
  };
  std::vector<Packet> VideoPackets(const std::string& path) {
    std::vector<Packet> packets;
    auto out = RunTool({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                        "packet=pts_time,size,flags", "-of", "csv=p=0", path});
    if (!out)
      return packets;
    std::istringstream lines(*out);
    std::string line;
    while (std::getline(lines, line)) {
      Packet packet{};
      char flags[8] = {};
      if (std::sscanf(line.c_str(), "%lf,%zu,%7s", &packet.time, &packet.size, flags) >= 2) {
        packet.key = flags[0] == 'K';
        packets.push_back(packet);
      }
    }
    return packets;
  }

  TempDir dir_;
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<RtmpServer> server_;
};
