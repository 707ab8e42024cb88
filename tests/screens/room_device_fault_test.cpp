// Devices that go away during a class given from the room window on the real room
// controller: the sound server ends (a private PulseAudio server whose microphone the
// class uses). Video goes on being published with rising timestamps, nothing asks the
// teacher anything, and the class ends normally.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/settings.h"
#include "room_fault_fixture.h"
#include "screens/screen_kit.h"
#include "support/pulse_server.h"
#include "uitoolkit/host_window.h"

namespace screens::testing {
namespace {

using namespace std::chrono_literals;

class SoundServerFaultTest : public RoomFaultTest {
 protected:
  void SetUp() override {
    RoomFaultTest::SetUp();
    if (HasFatalFailure())
      return;
    for (const char* name : {"HOME", "PULSE_SERVER", "PULSE_RUNTIME_PATH"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    pulse_ = PulseServer::Start();
    ASSERT_TRUE(pulse_);
    pulse_->UseInThisProcess();
    ASSERT_TRUE(WriteSetting("Device", "AudioID", pulse_->MicrophoneId()));
  }
  void TearDown() override {
    RoomFaultTest::TearDown();
    pulse_.reset();
    // Later tests of this program use the test microphone, not a server that is gone.
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  std::unique_ptr<PulseServer> pulse_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SoundServerFaultTest, SoundServerGoneMidClassVideoGoesOnAndTheClassEndsNormally) {
  ASSERT_NO_FATAL_FAILURE(StartDesktopClass());
  ASSERT_EQ(drive_->audioSettings().deviceId, pulse_->MicrophoneId());
  ASSERT_TRUE(WaitRecorded(2.0));
  const double before = RecordedSeconds();

  pulse_->Stop();
  const auto stoppedAt = Clock::now();
  // Video goes on: five more seconds reach the server; no box, the class runs on.
  ASSERT_TRUE(RunUntil([&] { return RecordedSeconds() >= before + 5; }, 40s)) << rtmp_->Logs();
  std::printf("five more seconds of video recorded %.2f s after the sound server ended\n",
              Since(stoppedAt));
  EXPECT_TRUE(drive_->classStarted());
  EXPECT_TRUE(box_.shown.empty());
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(ModalDepth(), 0);
  EXPECT_TRUE(room_->window().IsWindowVisible());

  const auto stopAt = Clock::now();
  ASSERT_NO_FATAL_FAILURE(StopClassFromTheWindow());
  std::printf("the class ended %.2f s after the stop click\n", Since(stopAt));
  EXPECT_LE(Since(stopAt), 20.0);
  EXPECT_TRUE(RunUntil([&] { return Logged("endclass succ"); }));
  ExpectNothingLost(before + 5);
}

}  // namespace
}  // namespace screens::testing
