// CheckPlaySound: plays the test sound (raw 44.1 kHz 16-bit stereo, "voice.pcm" in the
// skin folder) in a loop to the default output, in pieces of 100 ms, looking for a stop
// request after each piece, so Stop returns within a few hundred milliseconds. A file
// that cannot be read (or is empty) or a sound server that cannot be reached ends the
// thread quietly; the state stays "playing" until Stop.
// Start and Stop on one controlling (UI) thread; the sound plays on the thread
// "CheckPlaySound".
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "media/stage/simple_thread.h"

class CheckPlaySound : public Common::SimpleThread {
 public:
  enum State { kIdle = 0, kPlaying = 1, kStopRequested = 2 };
  static constexpr int kSampleRate = 44100;
  static constexpr int kChannels = 2;
  static constexpr std::size_t kPieceBytes = kSampleRate / 10 * kChannels * 2;  // 100 ms

  // The skin folder's "voice.pcm".
  CheckPlaySound();
  ~CheckPlaySound() override;

  // Only while idle; false otherwise.
  bool SetFile(const std::string& path);
  const std::string& file() const { return path_; }
  // Playing already: nothing. Else the thread starts.
  void Start() override;
  // Idle: nothing. Else asks the thread to stop and waits for it.
  void Stop();
  int GetState() const { return state_.load(); }
  // Bytes handed to the sound server since the last Start (tests).
  std::uint64_t BytesPlayed() const { return played_.load(); }

 protected:
  void Run() override;

 private:
  std::atomic<int> state_{kIdle};
  std::atomic<std::uint64_t> played_{0};
  std::string path_;
};
