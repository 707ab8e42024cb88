/*
 * Sets up room classes under shortened network limits and judges what a fault left behind. SetUp
 * registers a watch on the room client, which collects report outcomes until TearDown removes it.
 * KeepState takes a snapshot of the settings file and the child processes, and ExpectNothingLost
 * compares against it later, so a test must call them in that order. StartDesktopClass takes the
 * snapshot itself; tests that enter the room another way call KeepState on their own.
 */
#include "room_fault_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "base/app_paths.h"
#include "screens/screen_kit.h"
#include "service/http_exchange.h"
#include "uitoolkit/button_control.h"
#include "uitoolkit/image_control.h"

namespace screens::testing {

using namespace std::chrono_literals;

std::vector<int> ReportWatch::Codes(int kind) const {
  std::vector<int> codes;
  for (const Outcome& outcome : outcomes)
    if (outcome.kind == kind)
      codes.push_back(outcome.code);
  return codes;
}

std::set<std::string> ChildProcesses() {
  std::set<std::string> children;
  const std::string self = std::to_string(getpid());
  DIR* proc = opendir("/proc");
  if (!proc)
    return children;
  while (dirent* entry = readdir(proc)) {
    std::string pid = entry->d_name;
    // Only all-digit entries of /proc are processes; "self" or "meminfo" is passed over.
    if (pid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // "pid (name) state ppid ..."; the name may hold blanks and brackets.
    std::string stat = ReadFile("/proc/" + pid + "/stat");
    // The last ')' ends the name even if the name holds one: in "12 (a) b) S 7" the name is "a) b"
    // and the parent 7. A process that ended since the listing may yield no brackets and is
    // skipped.
    std::size_t close = stat.rfind(')');
    std::size_t open = stat.find('(');
    if (close == std::string::npos || open == std::string::npos)
      continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self)
      children.insert(pid + ":" + stat.substr(open + 1, close - open - 1));
  }
  closedir(proc);
  return children;
}

namespace {

// Names of `children` ("pid:name") with how often each occurs.
std::map<std::string, int> Names(const std::set<std::string>& children) {
  // Counting by name drops the pid, so a helper replaced by another of the same name is not taken
  // for an extra one.
  std::map<std::string, int> names;
  for (const std::string& child : children)
    ++names[child.substr(child.find(':') + 1)];
  return names;
}

}  // namespace

void RoomFaultTest::SetUp() {
  RoomClassTest::SetUp();
  // A reply that moves nothing for a second, or takes four in all, is a network failure.
  HttpTimeouts timeouts;
  timeouts.connectMs = 2000;
  timeouts.stallSeconds = 1;
  timeouts.replySeconds = 4;
  room_client_->runner().SetTimeouts(timeouts);
  ASSERT_TRUE(room_client_->AddHandler(kWatchName, &watch_));
}

void RoomFaultTest::TearDown() {
  // gtest runs TearDown even after a fatal failure in SetUp, so the client may not exist yet.
  if (room_client_)
    room_client_->RemoveHandler(kWatchName);
  RoomClassTest::TearDown();
}

bool RoomFaultTest::TipShown() {
  return room_ && room_->networkTip() && room_->networkTip()->IsVisible();
}

void RoomFaultTest::StartDesktopClass() {
  ASSERT_NO_FATAL_FAILURE(Enter(EntranceBody(), &box_));
  // Taken before the class starts, so processes started for the class count as left behind if they
  // outlive it.
  KeepState();
  room_->modeArea().SelectClassMode(2);
  ASSERT_NO_FATAL_FAILURE(StartClass());
  ASSERT_TRUE(room_->syncRunning());
  ASSERT_TRUE(WaitRecorded(1.0)) << rtmp_->Logs();
}

void RoomFaultTest::StopClassFromTheWindow() {
  auto answer = AnswerNextBox(3, 0);  // "确定下课"
  ASSERT_TRUE(Clicked("roombottom_stop"));
  EXPECT_EQ(WaitChild(*answer, 30s), 0);
  // Counts from an empty list: an event recorded earlier in the test would break both this wait
  // and the comparison below.
  ASSERT_TRUE(RunUntil([&] { return events_.size() == 2; }, 20s));
  EXPECT_EQ(events_, (std::vector<std::string>{"wait:2000", "exit:1"}));
}

void RoomFaultTest::KeepState() {
  // Kept apart from the bytes, so that a missing file and an empty one stay distinct.
  settingsExisted_ = access(SettingsFilePath().c_str(), F_OK) == 0;
  settings_ = ReadFile(SettingsFilePath());
  children_ = ChildProcesses();
}

void RoomFaultTest::ExpectNothingLost(double seconds) {
  EXPECT_EQ(access(SettingsFilePath().c_str(), F_OK) == 0, settingsExisted_);
  EXPECT_EQ(ReadFile(SettingsFilePath()), settings_) << "the settings file changed";

  // Helpers that ended are reaped by their owners; give the last ones a moment.
  std::map<std::string, int> before = Names(children_);
  auto leftBehind = [&] {
    std::string extra;
    for (const auto& [name, count] : Names(ChildProcesses()))
      if (count > before[name])
        extra += name + " ";
    return extra;
  };
  EXPECT_TRUE(RunUntil([&] { return leftBehind().empty(); }, 10s))
      << "left behind: " << leftBehind();

  if (seconds < 0)
    return;       // nothing was published
  rtmp_->Stop();  // the recording is complete
  EXPECT_GE(RecordedSeconds(), seconds);
  const std::string decoded = dir_.Sub("decode.txt");
  // Decodes the whole recording and discards the output; error messages land in the file shown on
  // failure.
  EXPECT_TRUE(RunTool({"ffmpeg", "-v", "error", "-i", Recording(), "-f", "null", "-"}, decoded))
      << ReadFile(decoded);
  for (const char* stream : {"v:0", "a:0"}) {
    const std::string times = dir_.Sub("times.txt");
    ASSERT_TRUE(RunTool({"ffprobe", "-v", "quiet", "-select_streams", stream, "-show_entries",
                         "packet=dts_time", "-of", "csv=p=0", Recording()},
                        times));
    std::istringstream lines(ReadFile(times));
    // Below zero, so a first packet at 0 passes; equal neighbouring times pass too.
    double previous = -1;
    int packets = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line == "N/A")
        continue;
      double time = std::atof(line.c_str());
      EXPECT_GE(time, previous) << stream << " packet " << packets;
      previous = time;
      ++packets;
    }
    // Without this, a stream that is missing or has no timestamps would pass the loop unchecked.
    EXPECT_GT(packets, 0) << stream;
  }
}

}  // namespace screens::testing
