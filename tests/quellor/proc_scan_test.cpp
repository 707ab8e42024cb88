// The process scan over a made-up /proc tree: which entries count as the program.
#include "proc_scan.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace {

// Builds a throwaway directory laid out like /proc and checks which PIDs
// quellor::FindProcessesNamed returns and which name quellor::ProcessName reads for one PID. Each
// row of test data becomes a numbered directory through the fixture's Add, and the scan then gets
// the fixture's root in place of /proc. A last test leaves the fixture aside and scans the real
// /proc for a child it starts itself.
struct FakeProcess {
  pid_t pid;
  const char* exe;   // target of the exe link; null: the link cannot be read
  const char* comm;  // content of comm (without the newline)
  char state;
  bool expected;
};

class ProcScanTest : public ::testing::Test {
 protected:
  void Add(const FakeProcess& p) {
    const std::string dir = root_.Sub(std::to_string(p.pid));
    std::filesystem::create_directories(dir);
    // With a null exe no link is created, so reading it fails and the name has to come from comm.
    // The link targets need not exist, since only the link's text matters.
    if (p.exe) {
      std::filesystem::create_symlink(p.exe, dir + "/exe");
    }
    std::ofstream(dir + "/comm") << p.comm << "\n";
    // Row 114 yields "114 (x) Z (y) S 1 1 1": a parser stopping at the first ')' would read state
    // Z and drop a live process.
    std::ofstream(dir + "/stat") << p.pid << " (" << p.comm << ") " << p.state << " 1 1 1";
  }
  // GoogleTest builds a new fixture for each test, so entries added by one test don't show up in
  // another's scan.
  TempDir root_;
};

TEST_F(ProcScanTest, MatchesOnlyTheExactProgramName) {
  // The kernel cuts comm to 15 characters, hence "veltrano-devser" for veltrano-devservice. Keep
  // the rows in ascending PID order, because the final comparison depends on order.
  const FakeProcess processes[] = {
      {100, "/home/t/veltrano/build/bin/veltrano", "veltrano", 'S', true},
      {101, "/home/t/build/bin/veltrano (deleted)", "veltrano", 'S', true},  // rebuilt
      {102, nullptr, "veltrano", 'R', true},  // another user's: only comm is readable
      {103, "/opt/veltrano/veltrano-x", "veltrano-x", 'S', false},
      {104, "/opt/veltrano/veltrano-devservice", "veltrano-devser", 'S', false},
      {105, nullptr, "veltrano-devser", 'S', false},
      {106, "/opt/veltrano/veltrano-publish", "veltrano-publis", 'S', false},
      {107, "/opt/veltrano/veltrano-gallery (deleted)", "veltrano-galler", 'S', false},
      {108, "/usr/bin/xveltrano", "xveltrano", 'S', false},
      {109, "/usr/bin/Veltrano", "Veltrano", 'S', false},
      {110, "/bin/dash", "veltrano", 'S', false},  // a script called veltrano: exe decides
      {111, "/veltrano/bin/sleep", "sleep", 'S', false},
      {112, nullptr, "veltrano", 'Z', false},  // ended, not yet collected
      {113, "/usr/bin/veltrano (deleted) (deleted)", "veltrano", 'S', false},
      {114, "/usr/bin/veltrano", "x) Z (y", 'S', true},  // the state follows the last ')'
      {115, "/home/t/a (b)/veltrano", "veltrano", 'D', true},
      {200, "/usr/bin/veltrano", "veltrano", 'S', false},  // the caller itself
  };
  std::vector<pid_t> expected;
  for (const FakeProcess& p : processes) {
    Add(p);
    if (p.expected) {
      expected.push_back(p.pid);
    }
  }
  // Entries of /proc that are not processes.
  std::filesystem::create_directories(root_.Sub("sys"));
  // Points at matching process 100, so following it as a process would report a match twice.
  std::filesystem::create_directory_symlink(root_.Sub("100"), root_.Sub("self"));
  std::ofstream(root_.Sub("uptime")) << "1.0 1.0\n";

  EXPECT_EQ(quellor::FindProcessesNamed("veltrano", 200, root_.path()), expected);
}

TEST_F(ProcScanTest, NameFallsBackToCommandNameOrIsEmpty) {
  Add({300, nullptr, "veltrano", 'S', true});
  Add({301, "/usr/bin/veltrano (deleted)", "other", 'S', true});
  std::filesystem::create_directories(root_.Sub("302"));  // neither readable
  EXPECT_EQ(quellor::ProcessName(root_.path(), 300), "veltrano");
  EXPECT_EQ(quellor::ProcessName(root_.path(), 301), "veltrano");
  EXPECT_EQ(quellor::ProcessName(root_.path(), 302), "");
}

TEST(ProcScanRealTest, FindsARealProcessByItsExecutableName) {
  TempDir dir;
  // At 19 characters the name exceeds comm's limit, so a full match can only come from the exe
  // link.
  const std::string copy = dir.Sub("veltrano-scan-probe");
  std::filesystem::copy_file("/bin/sleep", copy);
  auto child = ChildProcess::Start({copy, "300"});
  ASSERT_TRUE(child);
  EXPECT_EQ(quellor::ProcessName("/proc", child->pid()), "veltrano-scan-probe");
  const auto found = quellor::FindProcessesNamed("veltrano-scan-probe", getpid());
  EXPECT_EQ(found, std::vector<pid_t>{child->pid()});
  // Passing the child's own PID as the caller must exclude the only match.
  EXPECT_TRUE(quellor::FindProcessesNamed("veltrano-scan-probe", child->pid()).empty());
}

}  // namespace
