// End-to-end checks of the shared test helpers: real children, real process groups, a real
// X server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/flv_tags.h"
#include "support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;

// True once `pid` no longer runs (gone, or a zombie nobody has reaped yet).
bool ProcessGone(pid_t pid) {
  // An empty read is taken as no such process.
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) {
    return true;
  }
  // The command name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // the one to look for. In "42 (sleep) Z 1" it is at index 9, and the state letter is at 11.
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && stat.size() > paren + 2 &&
         (stat[paren + 2] == 'Z' || stat[paren + 2] == 'X');
}

// A death by signal is reported as 128 plus the signal number, as shells do: SIGTERM (15) gives
// 143 and SIGSEGV (11) gives 139.
TEST(ChildProcessTest, ReportsExitCodeOrSignal) {
  struct Case {
    std::vector<std::string> argv;
    int expected;
  } cases[] = {
      {{"true"}, 0},
      {{"sh", "-c", "exit 3"}, 3},
      {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
      {{"sh", "-c", "kill -SEGV $$"}, 128 + SIGSEGV},
  };
  for (const Case& c : cases) {
    auto child = ChildProcess::Start(c.argv);
    ASSERT_TRUE(child) << c.argv.back();
    EXPECT_EQ(child->WaitFor(10s), c.expected) << c.argv.back();
    EXPECT_FALSE(child->Running());
    // The system hands out an exit status only once, so the helper has to store it for later
    // calls.
    EXPECT_EQ(child->WaitFor(0ms), c.expected) << "the result is kept";
  }
}

// A program that cannot be run must show at Start(), not later as some exit code; an empty
// argument list is refused the same way.
TEST(ChildProcessTest, MissingProgramGivesNull) {
  EXPECT_FALSE(ChildProcess::Start({"/nonexistent/veltrano-no-such-program"}));
  EXPECT_FALSE(ChildProcess::Start({}));
}

TEST(ChildProcessTest, ExtraEnvironmentOverridesAddsAndRemoves) {
  TempDir dir;
  // Three variables cover inheriting, overriding and removing; the fourth is cleared so that the
  // child can only get it from the list below.
  setenv("VT_SUPPORT_KEEP", "kept", 1);
  setenv("VT_SUPPORT_OVERRIDE", "parent", 1);
  setenv("VT_SUPPORT_REMOVE", "present", 1);
  unsetenv("VT_SUPPORT_EMPTY");
  const std::string out = dir.Sub("env.txt");
  // "NAME=value" sets a variable and "-NAME" removes it. The shell's ${NAME-unset} prints "unset"
  // only for a missing variable, so "[]" proves that an empty value was set rather than dropped.
  // "a=b" shows that only the first '=' separates.
  auto child = ChildProcess::Start(
      {"sh", "-c",
       "echo \"${VT_SUPPORT_KEEP-unset} ${VT_SUPPORT_OVERRIDE-unset} "
       "${VT_SUPPORT_REMOVE-unset} [${VT_SUPPORT_EMPTY-unset}] ${VT_SUPPORT_NEW-unset}\""},
      {"VT_SUPPORT_OVERRIDE=child", "-VT_SUPPORT_REMOVE",
       "VT_SUPPORT_EMPTY=", "VT_SUPPORT_NEW=a=b"},
      out);
  ASSERT_TRUE(child);
  ASSERT_EQ(child->WaitFor(10s), 0);
  EXPECT_EQ(ReadFile(out), "kept child unset [] a=b\n");
  EXPECT_STREQ(getenv("VT_SUPPORT_REMOVE"), "present") << "our own environment is untouched";
}

TEST(ChildProcessTest, OutputFileTakesStdoutAndStderrAndStdinIsEmpty) {
  TempDir dir;
  const std::string out = dir.Sub("out.txt");
  SpawnOptions options;
  // The cat ends only because its input is at end of file; with an open input the wait below would
  // time out. Both echo lines must land in the one file, in order.
  options.argv = {"sh", "-c", "echo out; echo err >&2; cat; pwd"};
  options.outputFile = out;
  options.workingDir = dir.path();
  auto child = ChildProcess::Spawn(options);
  ASSERT_TRUE(child);
  ASSERT_EQ(child->WaitFor(10s), 0);
  // The temporary path may contain symbolic links, so it is resolved before it is compared with
  // what pwd prints.
  EXPECT_EQ(ReadFile(out), "out\nerr\n" + std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(ChildProcessTest, WaitForTimesOutWhileTheChildRuns) {
  auto child = ChildProcess::Start({"sleep", "30"});
  ASSERT_TRUE(child);
  // A time-out must leave the child alone: it still runs, and a later wait still gets its real
  // result.
  EXPECT_EQ(child->WaitFor(50ms), std::nullopt);
  EXPECT_TRUE(child->Running());
  child->Kill(SIGTERM);
  EXPECT_EQ(child->WaitFor(10s), 128 + SIGTERM);
}

TEST(ChildProcessTest, KillEndsTheWholeProcessGroup) {
  TempDir dir;
  const std::string pidFile = dir.Sub("grandchild.pid");
  // The shell starts a sleep in the background, writes that process's pid, and stays alive in
  // "wait", so there is a grandchild to lose.
  auto child = ChildProcess::Start({"sh", "-c", "sleep 300 & echo $! > " + pidFile + "; wait"});
  ASSERT_TRUE(child);
  // Waits for the newline, since the file can exist before the number is in it.
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(pidFile).find('\n') != std::string::npos; }, 10s));
  const pid_t grandchild = std::stoi(ReadFile(pidFile));
  // Without this check a grandchild that had died by itself would let the test pass.
  ASSERT_FALSE(ProcessGone(grandchild));
  child->Kill();
  EXPECT_EQ(child->WaitFor(10s), 128 + SIGKILL);
  // The grandchild is not ours to reap, so its end can only be watched for, and a zombie counts as
  // ended.
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(grandchild); }, 10s));
}

TEST(ChildProcessTest, DestructorKillsAndReaps) {
  // Declared outside the block, to be looked up after the child object is destroyed.
  pid_t pid;
  {
    auto child = ChildProcess::Start({"sleep", "300"});
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  // Reaped: no zombie left behind, and it is no longer our child.
  EXPECT_TRUE(ProcessGone(pid));
  // ProcessGone() accepts a zombie as well; ECHILD is what proves that the destructor reaped the
  // child.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Binds without SO_REUSEADDR, so it fails if the helper still holds the port.
TEST(TestHelpersTest, FreeTcpPortCanBeBound) {
  const int port = FreeTcpPort();
  ASSERT_GT(port, 0);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  close(fd);
}

TEST(TestHelpersTest, TempDirIsRemovedWithItsContent) {
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    ASSERT_TRUE(std::filesystem::is_directory(path));
    // Nested folders with a file inside, because removing only an empty folder would not be
    // enough.
    std::filesystem::create_directories(dir.Sub("a/b"));
    std::ofstream(dir.Sub("a/b/file")) << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The first condition never holds, so the wait must end by itself after at least two tries. The
// second holds at its third try, and the exact count shows that it is not called again after that.
TEST(TestHelpersTest, WaitUntilStopsAtTheTimeOut) {
  int calls = 0;
  EXPECT_FALSE(WaitUntil([&] { return ++calls < 0; }, 50ms));
  EXPECT_GE(calls, 2);
  calls = 0;
  EXPECT_TRUE(WaitUntil([&] { return ++calls == 3; }, 10s));
  EXPECT_EQ(calls, 3);
}

// One FLV tag as nginx-rtmp writes it: header, body, then the size of the whole tag.
std::string FlvTagBytes(std::uint8_t type, std::uint32_t timestamp, const std::string& body) {
  const std::uint32_t size = static_cast<std::uint32_t>(body.size());
  // The 11-byte header holds the type, three bytes of body size, the low three bytes of the time,
  // then its highest byte, and a three-byte stream id of 0. A time of 0x01000010 is thus written
  // as 00 00 10 01.
  std::string bytes = {static_cast<char>(type),
                       static_cast<char>(size >> 16),
                       static_cast<char>(size >> 8),
                       static_cast<char>(size),
                       static_cast<char>(timestamp >> 16),
                       static_cast<char>(timestamp >> 8),
                       static_cast<char>(timestamp),
                       static_cast<char>(timestamp >> 24),
                       0,
                       0,
                       0};
  bytes += body;
  // Counts header and body but not these four bytes themselves: a 6-byte body gives 17.
  const std::uint32_t whole = size + 11;
  bytes += {static_cast<char>(whole >> 24), static_cast<char>(whole >> 16),
            static_cast<char>(whole >> 8), static_cast<char>(whole)};
  return bytes;
}

// An H.264 picture's body with a composition offset of `offset` ms.
std::string PictureBody(std::int32_t offset) {
  // The offset is the low three bytes of a signed number, highest first: -40 becomes FF FF D8.
  return {0x27,
          0x01,
          static_cast<char>(offset >> 16),
          static_cast<char>(offset >> 8),
          static_cast<char>(offset),
          'x'};
}

// One follower reads a file that grows in awkward pieces, so each step depends on what the steps
// before it wrote and read.
TEST(FlvFollowerTest, GivesTagsWrittenWholeAndStartsAgainOnARewrittenFile) {
  TempDir dir;
  const std::string path = dir.Sub("rec.flv");
  // The length is given because the text holds zero bytes: 9 bytes of file header and the 4-byte
  // size that precedes the first tag.
  const std::string header("FLV\x01\x05\0\0\0\x09\0\0\0\0", 13);
  const std::string first = FlvTagBytes(9, 40, PictureBody(0));
  const std::string second = FlvTagBytes(8, 0x01000010, "sound");
  FlvFollower follower(path);
  bool fromStart = false;
  EXPECT_TRUE(follower.ReadNew(fromStart).empty()) << "no file yet";
  EXPECT_TRUE(fromStart);

  std::ofstream out(path, std::ios::binary);
  // Flushed each time, or the bytes could stay in the stream's buffer, where the follower cannot
  // see them.
  auto write = [&](const std::string& bytes) { out << bytes << std::flush; };
  // Seven bytes end inside the first tag's header.
  write(header + first.substr(0, 7));
  EXPECT_TRUE(follower.ReadNew(fromStart).empty()) << "a tag cut short is not given";
  // Completes the first tag and adds the second one's 11-byte header with a single byte of its
  // body, so exactly one tag is whole.
  write(first.substr(7) + second.substr(0, 12));
  std::vector<FlvTag> tags = follower.ReadNew(fromStart);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].type, 9);
  EXPECT_EQ(tags[0].timestamp, 40u);
  EXPECT_EQ(tags[0].body.size(), 6u);
  // The rest of the second tag; the follower must go on after the first tag and not give it again.
  write(second.substr(12));
  tags = follower.ReadNew(fromStart);
  EXPECT_FALSE(fromStart);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].type, 8);
  EXPECT_EQ(tags[0].timestamp, 0x01000010u) << "the fourth time byte is the highest";
  EXPECT_EQ(std::string(tags[0].body.begin(), tags[0].body.end()), "sound");
  EXPECT_TRUE(follower.ReadNew(fromStart).empty()) << "nothing new";
  out.close();

  // A new recording under the same name, shorter than what was read.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << header + first;
  // The new file has 34 bytes (13 + 21), where 54 (13 + 21 + 20) had been read, so the follower
  // must notice and begin again.
  tags = follower.ReadNew(fromStart);
  EXPECT_TRUE(fromStart);
  EXPECT_EQ(tags.size(), 1u);
  // A file with nothing after its header is valid and gives no tags.
  EXPECT_EQ(ParseFlvTags(std::vector<std::uint8_t>(header.begin(), header.end())).size(), 0u);
}

TEST(FlvFollowerTest, PictureTimeIsDecodeTimePlusTheSignedCompositionOffset) {
  struct Case {
    FlvTag tag;
    bool picture;
    double milliseconds;
  };
  auto tag = [](std::uint8_t type, std::uint32_t timestamp, const std::string& body) {
    return FlvTag{type, timestamp, std::vector<std::uint8_t>(body.begin(), body.end())};
  };
  // The offset has to be read as signed: 1000 with -40 is 960, while the same three bytes taken as
  // unsigned would give 16778176. The bodies with zero bytes pass their length, or the text would
  // end at the first zero.
  const Case cases[] = {
      {tag(9, 1000, PictureBody(0)), true, 1000},
      {tag(9, 1000, PictureBody(80)), true, 1080},
      {tag(9, 1000, PictureBody(-40)), true, 960},
      {tag(9, 1000, std::string("\x17\x00\0\0\0", 5)), false, 0},  // decoder set-up
      {tag(9, 1000, std::string("\x22\x01\0\0\0", 5)), false, 0},  // not H.264
      {tag(8, 1000, PictureBody(0)), false, 0},
      {tag(9, 1000, "\x27\x01"), false, 0},  // cut short
  };
  for (const Case& c : cases) {
    double milliseconds = 0;
    EXPECT_EQ(c.tag.PictureTime(milliseconds), c.picture) << c.tag.body.size();
    // The time has a meaning only for a picture; the other cases check just the refusal.
    if (c.picture) {
      EXPECT_EQ(milliseconds, c.milliseconds);
    }
  }
}

// A recording appended to by a publisher that reconnected twice: the second session
// starts at a key frame 40 ms after its set-up; the third has only inter pictures until
// 2.5 s later.
TEST(FlvFollowerTest, ResumedSessionsFindWhereAReconnectedPublisherBeganAgain) {
  auto tag = [](std::uint8_t type, std::uint32_t timestamp, const std::string& body) {
    return FlvTag{type, timestamp, std::vector<std::uint8_t>(body.begin(), body.end())};
  };
  // Lengths are explicit here too, because of the zero bytes.
  const std::string aacSetUp("\xAF\x00\x12\x90", 4), avcSetUp("\x17\x00\0\0\0", 5);
  const std::string key("\x17\x01\0\0\0", 5), inter("\x27\x01\0\0\0", 5), sound("\xAF\x01\x21", 3);
  // The set-up tags at indices 5 and 10 begin the second and third sessions; the ones at the front
  // belong to the first.
  const std::vector<FlvTag> tags = {
      tag(8, 0, aacSetUp), tag(9, 0, avcSetUp),  tag(9, 0, key),        tag(8, 20, sound),
      tag(9, 50, inter),   tag(8, 60, aacSetUp), tag(9, 60, avcSetUp),  tag(8, 70, sound),
      tag(9, 100, key),    tag(9, 150, inter),   tag(8, 200, aacSetUp), tag(9, 200, avcSetUp),
      tag(9, 220, inter),  tag(9, 2700, key),
  };
  // The first five tags are the first session alone, whose own set-up must not count as a
  // resumption.
  EXPECT_TRUE(ResumedSessions(std::vector<FlvTag>(tags.begin(), tags.begin() + 5)).empty());
  const std::vector<ResumedSession> sessions = ResumedSessions(tags);
  ASSERT_EQ(sessions.size(), 2u);
  // Resumes at 60 ms, and its first picture is the key frame at 100 ms: 40 ms later. The sound at
  // 70 ms does not count.
  EXPECT_EQ(sessions[0].at, 5u);
  EXPECT_TRUE(sessions[0].startsAtKey);
  EXPECT_EQ(sessions[0].pictureAfterMs, 40);
  // Resumes at 200 ms, and its first picture is the inter picture at 220 ms, so 20 ms; the key
  // frame at 2700 ms comes too late to matter.
  EXPECT_EQ(sessions[1].at, 10u);
  EXPECT_FALSE(sessions[1].startsAtKey);
  EXPECT_EQ(sessions[1].pictureAfterMs, 20);
}

// xdpyinfo's exit code and output for `display`.
std::pair<int, std::string> Xdpyinfo(const std::string& display) {
  TempDir dir;
  auto child = ChildProcess::Start({"xdpyinfo", "-display", display}, {}, dir.Sub("out"));
  if (!child) {
    return {-1, ""};
  }
  // A time-out becomes -1, the same code as a program that did not start.
  const int code = child->WaitFor(20s).value_or(-1);
  return {code, ReadFile(dir.Sub("out"))};
}

TEST(XvfbServerTest, ServesItsDisplayAndStopsOnDestruction) {
  // Both are copied out of the block, to check after the server object is gone.
  std::string display;
  pid_t serverPid;
  {
    auto server = XvfbServer::Start(800, 600);
    ASSERT_TRUE(server);
    display = server->display();
    serverPid = server->serverPid();
    ASSERT_EQ(display[0], ':');
    const auto [code, out] = Xdpyinfo(display);
    EXPECT_EQ(code, 0) << out;
    // The size asked for must reach the X screen itself, not just the helper's object.
    EXPECT_NE(out.find("800x600 pixels"), std::string::npos) << out;
    EXPECT_NE(out.find("depth of root window:    24 planes"), std::string::npos) << out;
  }
  EXPECT_TRUE(ProcessGone(serverPid));
  // The display must be dead as well as the process. The same call succeeded above, so xdpyinfo
  // itself is known to work.
  EXPECT_NE(Xdpyinfo(display).first, 0);
}

// Both servers are alive at once, so the second has to find a number that the first has not taken.
// Asking the second one shows that it really serves it.
TEST(XvfbServerTest, TwoServersGetDifferentDisplays) {
  auto a = XvfbServer::Start();
  auto b = XvfbServer::Start();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->display(), b->display());
  EXPECT_EQ(Xdpyinfo(b->display()).first, 0);
}

TEST(XvfbServerTest, WindowManagerRunsWhenAsked) {
  auto server = XvfbServer::Start(640, 480, /*withWindowManager=*/true);
  ASSERT_TRUE(server);
  TempDir dir;
  // A window manager that follows the EWMH standard puts this property on the root window,
  // pointing to a window of its own.
  auto xprop = ChildProcess::Start({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"},
                                   {server->displayEnv()}, dir.Sub("out"));
  ASSERT_TRUE(xprop);
  ASSERT_EQ(xprop->WaitFor(20s), 0);
  // The exit code alone proves little, as xprop also ends normally when the property is absent;
  // only the printed window id shows that a manager runs.
  EXPECT_NE(ReadFile(dir.Sub("out")).find("window id #"), std::string::npos);
}

}  // namespace
