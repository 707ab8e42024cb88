#include "devicetest/check_play_sound.h"

#include <fstream>
#include <vector>

#include "platform/pulse/pulse_playback.h"
#include "uitoolkit/res_path.h"

CheckPlaySound::CheckPlaySound() : Common::SimpleThread("CheckPlaySound") {
  path_ = UIControl::GetResPath("voice.pcm");
}

CheckPlaySound::~CheckPlaySound() {
  Stop();
}

bool CheckPlaySound::SetFile(const std::string& path) {
  if (state_.load() != kIdle)
    return false;
  path_ = path;
  return true;
}

void CheckPlaySound::Start() {
  int idle = kIdle;
  if (!state_.compare_exchange_strong(idle, kPlaying))
    return;
  played_ = 0;
  Common::SimpleThread::Start();
}

void CheckPlaySound::Stop() {
  int playing = kPlaying;
  if (!state_.compare_exchange_strong(playing, kStopRequested))
    return;
  Join();
  state_ = kIdle;
}

void CheckPlaySound::Run() {
  std::ifstream file(path_, std::ios::binary);
  if (!file)
    return;
  platform::PulsePlayback playback;
  if (!playback.Open("设备测试", kSampleRate, kChannels))
    return;
  std::vector<char> piece(kPieceBytes);
  while (state_.load() != kStopRequested) {
    // Fill the piece, starting the file again whenever it ends: a file shorter than a
    // piece fills it with its start again and again.
    std::size_t filled = 0;
    bool rewound = false;
    while (filled < piece.size()) {
      file.read(piece.data() + filled, static_cast<std::streamsize>(piece.size() - filled));
      std::size_t got = static_cast<std::size_t>(file.gcount());
      filled += got;
      if (filled < piece.size()) {
        if (got == 0 && rewound)
          return;  // empty file: nothing to play
        file.clear();
        file.seekg(0);
        rewound = got == 0;
      }
    }
    filled -= filled % 4;  // whole stereo frames only
    if (!playback.Write(piece.data(), filled))
      return;
    played_ += filled;
  }
  playback.Flush();
}
