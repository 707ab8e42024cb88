// Fixture of the classes given from the room window on the real room controller: the
// window and the controller wired as in the room process, the entrance reply of the
// lesson in progress pointing the push address at a private RTMP server, the process
// end recorded instead of done, and what the recording holds decoded with ffmpeg.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "room/av_data_drive.h"
#include "room_window_fixture.h"
#include "support/flv_tags.h"
#include "support/pulse_server.h"
#include "support/rtmp_server.h"

namespace screens::testing {

// An RGB24 picture cut out of a decoded frame.
struct RgbBlock {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  bool empty() const { return rgb.empty(); }
  // The mean of each colour over the block, 0xRRGGBB.
  long Mean() const;
  // The mean absolute difference per colour value to `other` (same size), 0 … 255.
  double Difference(const RgbBlock& other) const;
  // The share of pixels within `tolerance` of `colour` (0xRRGGBB) in every colour, 0 … 1.
  double Share(long colour, int tolerance) const;
};

// Passes the controller's boxes to the window's own and keeps what they said.
class WatchedBox : public IRoomMessageBox {
 public:
  explicit WatchedBox(std::function<IRoomMessageBox*()> window) : window_(std::move(window)) {}
  int Show(const std::string& title,
           const std::string& text,
           int buttonCount,
           const std::string& button1,
           const std::string& button2,
           const std::string& button3) override;
  // "title|text|buttons|button1" of each box, in order, and when each opened.
  std::vector<std::string> shown;
  std::vector<std::chrono::steady_clock::time_point> shownAt;
  std::vector<int> answers;

 private:
  std::function<IRoomMessageBox*()> window_;
};

class RoomClassTest : public RoomWindowTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The entrance reply of lesson 1004, in progress for 10 minutes, with the private
  // server's push address, the lesson's page pictures and the chat address.
  std::string EntranceBody(const std::vector<std::string>& pictures = {},
                           const std::string& chat = "");
  // Builds the window on the controller (its boxes through `box` when given, else the
  // window's own) and enters the lesson with `entranceBody`; returns once the window
  // shows and stands still.
  void Enter(const std::string& entranceBody, IRoomMessageBox* box = nullptr);
  // The start button, clicked once the clock allows it; returns once the service has
  // confirmed the class.
  void StartClass();
  // Waits until the recording holds `seconds` of video.
  bool WaitRecorded(double seconds);
  // Ends the class at the controller (the stop box is tested on its own), waits for the
  // end reply's process end; the recording is then complete.
  void EndClass();

  bool Logged(const std::string& message);
  // Runs `argv` to its end; its standard output and error.
  std::string Output(std::vector<std::string> argv);

  // Times in the recording count from its first video packet: the stream's own
  // timestamps start where the process's media clock stood.
  // How many seconds of video the recording holds (-1 when none yet).
  double RecordedSeconds();
  // Where the first video packet lies on ffmpeg's timeline of the recording (which
  // starts at the earliest packet), in seconds; -1 when there is none yet.
  double StreamStart();
  // The w × h block at (x, y) of the first video frame at or after `seconds` into the
  // recording; empty when there is none.
  RgbBlock Frame(double seconds, int x = 0, int y = 0, int w = 640, int h = 360);
  // PSNR in dB of the frame at `seconds` against the picture file `picture` (scaled to
  // 640 × 360), over the whole frame; -1 when ffmpeg gave none.
  double Psnr(double seconds, const std::string& picture);

  std::string Recording() const { return rtmp_->RecordingPath("class"); }

  // A private sound server for this test, used by this process (the controller's
  // microphone capture) and saved as the chosen microphone. TearDown stops it after the
  // controller and gives later tests of the program their environment back.
  void UseOwnSoundServer();

  // How SetUp starts the private RTMP server (a fixture may change it in its
  // constructor).
  RtmpServer::Options rtmpOptions_;
  std::unique_ptr<RtmpServer> rtmp_;
  std::unique_ptr<AVDataDrive> drive_;
  std::vector<std::string> events_;
  std::unique_ptr<PulseServer> pulse_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> savedSoundEnvironment_;
  // The recording as RecordedSeconds has read it so far, and the first and last media
  // time of its video pictures (-1 before any).
  std::unique_ptr<FlvFollower> recording_;
  std::pair<double, double> videoSpan_{-1, -1};
};

}  // namespace screens::testing
