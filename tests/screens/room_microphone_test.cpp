// The microphone in a class given from the room window on the real room controller,
// with a private PulseAudio server whose microphone hears what is played into its
// speaker: espeak-ng's speech widens the level meter beyond the 2 px of silence, and
// the microphone switched off (after the question) leaves the published sound silent
// from then on while the speech goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/settings.h"
#include "room_class_fixture.h"
#include "support/pulse_server.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"

namespace screens::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 8000;  // the published sound is decoded at this rate for the check

class RoomMicrophoneTest : public RoomClassTest {
 protected:
  void SetUp() override {
    RoomClassTest::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_NO_FATAL_FAILURE(UseOwnSoundServer());
  }

  // The loudest sample (0 … 32768) of the published sound between `from` and `to`
  // seconds of the stream; the sound decoded to `samples` once.
  int Loudest(const std::vector<std::int16_t>& samples, double from, double to) {
    int loudest = 0;
    std::size_t end = std::min(samples.size(), static_cast<std::size_t>(to * kRate));
    for (std::size_t i = static_cast<std::size_t>(from * kRate); i < end; ++i)
      loudest = std::max(loudest, std::abs(static_cast<int>(samples[i])));
    return loudest;
  }
};

TEST_F(RoomMicrophoneTest, SpeechMovesTheMeterAndTheSwitchedOffMicrophoneIsSilentInTheStream) {
  // About twenty seconds of speech, played again and again until the class has ended
  // (however long a loaded machine takes to get there), so the silence after the
  // switch is the switch's.
  std::string speech = home_->Sub("speech.wav");
  ASSERT_TRUE(RunTool({"espeak-ng", "-v", "en", "-s", "140", "-w", speech,
                       "The teacher explains the lesson to the class. Today we solve equations "
                       "with one unknown, step by step, and check every answer together. Please "
                       "take out your notebooks and write down the first example from the "
                       "board, then try the second one on your own."}));

  Enter(EntranceBody());
  EXPECT_EQ(drive_->audioSettings().deviceId, pulse_->MicrophoneId());
  room_->modeArea().SelectClassMode(2);  // the begin buttons' boxes are tested elsewhere
  StartClass();
  auto width = [&] { return room_->right().meter()->GetRect().Width(); };
  // The microphone runs with the class: silence first.
  ASSERT_TRUE(RunUntil([&] { return width() == 2; }, 10s));

  double speechStart = RecordedSeconds();
  auto speaking =
      ChildProcess::Start({"sh", "-c", "while paplay --device=\"$1\" \"$2\"; do :; done", "sh",
                           PulseServer::kSinkName, speech},
                          pulse_->Environment(), home_->Sub("paplay.log"));
  ASSERT_TRUE(speaking);
  EXPECT_TRUE(RunUntil([&] { return width() > 20; }, 15s)) << width();
  EXPECT_TRUE(RunUntil([&] { return RecordedSeconds() >= speechStart + 2; }, 20s));

  // Switching it off asks first; "确定".
  auto answer = AnswerNextBox(2, 0);
  ASSERT_TRUE(Clicked(room_->bottom().micSwitch()));
  EXPECT_EQ(WaitChild(*answer), 0);
  ASSERT_TRUE(RunUntil([&] { return !room_->bottom().micOn(); }));
  double off = RecordedSeconds();
  ASSERT_TRUE(WaitRecorded(off + 4)) << rtmp_->Logs();
  double end = RecordedSeconds();
  EXPECT_TRUE(speaking->Running()) << "the player failed: " << ReadFile(home_->Sub("paplay.log"));
  EndClass();
  speaking.reset();

  // The published sound on the media clock from 0, gaps filled with silence; the times
  // above count from the first video packet.
  const double start = StreamStart();
  ASSERT_GE(start, 0);
  std::string raw = dir_.Sub("sound.s16");
  ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-i", Recording(), "-map", "0:a", "-af",
                       "aresample=async=1:first_pts=0,apad", "-t", std::to_string(start + end),
                       "-ac", "1", "-ar", std::to_string(kRate), "-f", "s16le", raw}));
  std::string bytes = ReadFile(raw);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  ASSERT_GE(samples.size(), static_cast<std::size_t>((start + end - 0.5) * kRate));
  // Speech while it was on; silence (a decoder's rounding at most) from a second after
  // the switch (the recording's video runs a little behind the class) to the end.
  EXPECT_GT(Loudest(samples, start + speechStart + 0.3, start + off), 3000);
  EXPECT_LT(Loudest(samples, start + off + 1.0, start + end - 0.2), 30);
}

}  // namespace
}  // namespace screens::testing
