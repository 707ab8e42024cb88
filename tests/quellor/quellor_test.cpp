// Quellor against real processes: copies of a sleeper named veltrano (in different
// folders, with and without arguments, one whose file was deleted) and look-alikes whose
// names only contain the word. Quellor ends every veltrano it can see, so the test runs
// alone and, where the system allows, in a PID namespace of its own (see main below), so
// it neither ends nor sees anyone else's veltrano.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "proc_scan.h"
#include "support/child_process.h"
#include "support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;

bool g_isolated = false;

std::string CopyProgram(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to);
  return to;
}

struct Result {
  std::optional<int> code;
  std::string output;
};

// Runs a Quellor binary (stdin is /dev/null) and collects its exit code and output.
Result RunQuellor(const TempDir& dir, std::vector<std::string> argv) {
  const std::string out = dir.Sub("quellor.out");
  auto quellor = ChildProcess::Start(std::move(argv), {}, out);
  if (!quellor) {
    return {};
  }
  Result r;
  r.code = quellor->WaitFor(30s);
  r.output = ReadFile(out);
  return r;
}

std::string EndedLine(pid_t pid) {
  return "Ended veltrano (PID " + std::to_string(pid) + ")\n";
}

TEST(QuellorTest, EndsEveryVeltranoAndSparesLookAlikes) {
  TempDir dir;
  // Course-list and room mode of one installation, another installation's copy, and a
  // rebuilt one whose running file is gone.
  auto courseList = ChildProcess::Start({CopyProgram(SLEEPER_BIN, dir.Sub("a/veltrano"))});
  auto room = ChildProcess::Start({dir.Sub("a/veltrano"), "RoomID=42", "CourseID=7"});
  auto other = ChildProcess::Start({CopyProgram(SLEEPER_BIN, dir.Sub("b/veltrano"))});
  auto rebuilt = ChildProcess::Start({CopyProgram(SLEEPER_BIN, dir.Sub("c/veltrano"))});
  ASSERT_TRUE(courseList && room && other && rebuilt);
  std::filesystem::remove(dir.Sub("c/veltrano"));
  ASSERT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(rebuilt->pid()) + "/exe"),
            dir.Sub("c/veltrano") + " (deleted)");

  std::vector<std::unique_ptr<ChildProcess>> lookAlikes;
  for (const char* name : {"veltrano-x", "veltrano-devservice", "veltrano-publish",
                           "veltrano-gallery", "xveltrano", "veltrano.sh"}) {
    lookAlikes.push_back(ChildProcess::Start({CopyProgram(SLEEPER_BIN, dir.Sub(name))}));
    ASSERT_TRUE(lookAlikes.back()) << name;
  }

  const Result r = RunQuellor(dir, {QUELLOR_BIN});
  EXPECT_EQ(r.code, 0) << r.output;
  for (auto* victim : {&courseList, &room, &other, &rebuilt}) {
    EXPECT_EQ((*victim)->WaitFor(0ms), 128 + SIGKILL) << "gone by the time Quellor returns";
    EXPECT_NE(r.output.find(EndedLine((*victim)->pid())), std::string::npos) << r.output;
  }
  for (const auto& lookAlike : lookAlikes) {
    EXPECT_TRUE(lookAlike->Running());
    EXPECT_EQ(r.output.find("PID " + std::to_string(lookAlike->pid()) + ")"), std::string::npos)
        << r.output;
  }
  if (g_isolated) {
    std::vector<pid_t> pids{courseList->pid(), room->pid(), other->pid(), rebuilt->pid()};
    std::sort(pids.begin(), pids.end());
    std::string expected;
    for (pid_t pid : pids) {
      expected += EndedLine(pid);
    }
    EXPECT_EQ(r.output, expected) << "one line per process, nothing else";
  }
}

TEST(QuellorTest, EndsTheRealProgramInBothModes) {
  TempDir dir;
  const std::string runtime = dir.Sub("run");
  mkdir(runtime.c_str(), 0700);
  auto xvfb = XvfbServer::Start(1024, 768);  // course-list mode opens its window there
  ASSERT_TRUE(xvfb);
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime,
                                        "XDG_CONFIG_HOME=" + dir.Sub("config"),
                                        "XDG_CACHE_HOME=" + dir.Sub("cache"), xvfb->displayEnv()};
  auto courseList = ChildProcess::Start({VELTRANO_BIN}, env);
  auto room = ChildProcess::Start({VELTRANO_BIN, "RoomID=1", "CourseID=2"}, env);
  ASSERT_TRUE(courseList && room);
  // Both hold their single-instance lock once they are up.
  ASSERT_TRUE(WaitUntil(
      [&] {
        int locks = 0;
        for (const auto& entry : std::filesystem::directory_iterator(runtime))
          locks += entry.path().extension() == ".lock";
        return locks == 2;
      },
      5s));

  const Result r = RunQuellor(dir, {QUELLOR_BIN});
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(courseList->WaitFor(0ms), 128 + SIGKILL);
  EXPECT_EQ(room->WaitFor(0ms), 128 + SIGKILL);
  EXPECT_NE(r.output.find(EndedLine(courseList->pid())), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(EndedLine(room->pid())), std::string::npos) << r.output;
}

TEST(QuellorTest, SaysSoWhenNoVeltranoRuns) {
  if (!g_isolated && !quellor::FindProcessesNamed("veltrano", getpid()).empty()) {
    GTEST_SKIP() << "other veltrano processes run on this machine and no PID namespace";
  }
  TempDir dir;
  auto lookAlike = ChildProcess::Start({CopyProgram(SLEEPER_BIN, dir.Sub("veltrano-x"))});
  ASSERT_TRUE(lookAlike);
  const Result r = RunQuellor(dir, {QUELLOR_BIN, "ignored", "arguments"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.output, "No veltrano process is running.\n");
  EXPECT_TRUE(lookAlike->Running());
}

TEST(QuellorTest, NeverEndsItselfEvenWhenNamedVeltrano) {
  TempDir dir;
  auto victim = ChildProcess::Start({CopyProgram(SLEEPER_BIN, dir.Sub("a/veltrano"))});
  ASSERT_TRUE(victim);
  const Result r = RunQuellor(dir, {CopyProgram(QUELLOR_BIN, dir.Sub("self/veltrano"))});
  EXPECT_EQ(r.code, 0) << "a code of 137 would mean it killed itself";
  EXPECT_EQ(victim->WaitFor(0ms), 128 + SIGKILL);
  EXPECT_NE(r.output.find(EndedLine(victim->pid())), std::string::npos) << r.output;
}

TEST(QuellorTest, WaitsForEnterOnATerminal) {
  TempDir dir;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  SpawnOptions options;
  options.argv = {QUELLOR_BIN};
  options.outputFile = dir.Sub("out");
  options.passFds = {{terminal, 0}};
  auto quellor = ChildProcess::Spawn(options);
  close(terminal);
  ASSERT_TRUE(quellor);
  EXPECT_TRUE(WaitUntil(
      [&] { return ReadFile(dir.Sub("out")).find("Press Enter") != std::string::npos; }, 10s));
  EXPECT_TRUE(quellor->Running()) << "it waits for Enter";
  ASSERT_EQ(write(master, "\n", 1), 1);
  EXPECT_EQ(quellor->WaitFor(10s), 0);
  close(master);
}

// setpriv's arguments for running as "nobody", when this process may switch to it.
std::vector<std::string> AsNobody() {
  std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  if (geteuid() != 0) {
    return {};
  }
  std::vector<std::string> probe = argv;
  probe.push_back("true");
  auto child = ChildProcess::Start(probe);
  return child && child->WaitFor(10s) == 0 ? argv : std::vector<std::string>{};
}

TEST(QuellorTest, ReportsWhatItMayNotEnd) {
  std::vector<std::string> argv = AsNobody();
  if (argv.empty()) {
    GTEST_SKIP() << "needs root and setpriv to run Quellor as another user";
  }
  TempDir dir;
  chmod(dir.path().c_str(), 0755);  // nobody must reach the copy of Quellor
  auto protectedOne = ChildProcess::Start({CopyProgram(SLEEPER_BIN, dir.Sub("a/veltrano"))});
  ASSERT_TRUE(protectedOne);
  argv.push_back(CopyProgram(QUELLOR_BIN, dir.Sub("bin/quellor")));
  const Result r = RunQuellor(dir, argv);
  EXPECT_EQ(r.code, 0);
  // nobody cannot read root's exe link either: the command name found it.
  EXPECT_NE(r.output.find("Could not end veltrano (PID " + std::to_string(protectedOne->pid()) +
                          "): Operation not permitted\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("No veltrano process"), std::string::npos) << r.output;
  EXPECT_TRUE(protectedOne->Running());
}

// Re-runs this binary in a PID namespace of its own (with its own /proc) when unshare
// allows it, as root or through a user namespace; otherwise runs here and says so.
void EnterOwnPidNamespace(int argc, char** argv) {
  const char* isolated = std::getenv("QUELLOR_TEST_ISOLATED");
  if (isolated && std::string(isolated) == "1") {
    g_isolated = true;
    return;
  }
  const std::vector<std::vector<std::string>> ways = {
      {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"},
      {"unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc", "--kill-child"}};
  for (const auto& way : ways) {
    std::vector<std::string> probe = way;
    probe.push_back("true");
    auto child = ChildProcess::Start(probe);
    if (!child || child->WaitFor(10s) != 0) {
      continue;
    }
    std::vector<std::string> args = way;
    args.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    for (int i = 1; i < argc; ++i) {
      args.push_back(argv[i]);
    }
    std::vector<char*> cargs;
    for (std::string& a : args) {
      cargs.push_back(a.data());
    }
    cargs.push_back(nullptr);
    setenv("QUELLOR_TEST_ISOLATED", "1", 1);
    std::fflush(nullptr);
    execvp(cargs[0], cargs.data());
    unsetenv("QUELLOR_TEST_ISOLATED");
  }
  std::fprintf(stderr,
               "note: no PID namespace available; Quellor will end every veltrano of this "
               "machine\n");
}

}  // namespace

int main(int argc, char** argv) {
  EnterOwnPidNamespace(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
