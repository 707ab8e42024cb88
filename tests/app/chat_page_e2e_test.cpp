// The lesson's chat page is a guest in the room window. The real program in room mode
// enters a lesson whose chat page comes from a server of the test's own on loopback, one
// hostile page per case: it saves a large file, prints in a loop, opens choosers, goes
// fullscreen, asks for the devices, or grows without end. Each case, bounded in time,
// checks that the page tried, that nothing was written outside the program's data and
// settings folders, that no window of the page's own came up, that the page's process
// stayed within its memory bound, and that the room is still the teacher's: a tab with
// its question, start, stop with "确定下课", and the end of the room process. What each
// case measured goes to standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "platform/gtk/web_view.h"
#include "rehearsal/room_window_driver.h"
#include "support/course_service.h"
#include "support/page_server.h"
#include "support/rtmp_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A process as /proc shows it: its parent and its short name.
struct ProcessInfo {
  pid_t parent = 0;
  std::string name;
  bool zombie = false;
};

std::map<pid_t, ProcessInfo> Processes() {
  std::map<pid_t, ProcessInfo> processes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::string stat = ReadFile(entry.path().string() + "/stat");
    std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
      continue;
    ProcessInfo info;
    info.name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    rest >> state >> info.parent;
    info.zombie = state == "Z";
    processes[static_cast<pid_t>(std::stol(name))] = info;
  }
  return processes;
}

// A field of /proc/PID/status in kilobytes ("VmHWM", "VmRSS"); 0 when gone.
long long StatusKb(pid_t pid, const std::string& field) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0)
      return std::stoll(line.substr(field.size() + 1));
  return 0;
}

// Watches the web page's processes (WebKit's web processes) below the room process on a
// thread of its own, every 50 ms: the highest peak resident size any of them reached
// (VmHWM, which also holds the peaks between two looks), and each one seen, in order.
// A page process past `capMb` ends the room process's group at once, so that a page
// without a bound cannot take the machine's memory; the test then fails on the peak.
class PageProcessWatch {
 public:
  PageProcessWatch(pid_t room, long long capMb)
      : thread_([this, room, capMb](std::stop_token stop) {
          while (!stop.stop_requested()) {
            Look(room, capMb);
            std::this_thread::sleep_for(50ms);
          }
        }) {}

  long long PeakMb() const { return peakKb_.load() / 1024; }
  // Whether the first page process seen has ended while the room process still runs.
  bool FirstEnded() const { return firstEnded_.load(); }
  int Seen() const { return seen_.load(); }

 private:
  void Look(pid_t room, long long capMb) {
    std::map<pid_t, ProcessInfo> processes = Processes();
    auto below = [&](pid_t pid) {
      for (int depth = 0; depth < 8 && pid > 1; ++depth) {
        auto found = processes.find(pid);
        if (found == processes.end())
          return false;
        pid = found->second.parent;
        if (pid == room)
          return true;
      }
      return false;
    };
    for (const auto& [pid, info] : processes) {
      if (info.zombie || info.name.rfind("WebKitWebProces", 0) != 0 || !below(pid))
        continue;
      if (first_ == 0)
        first_ = pid;
      if (known_.insert(pid).second)
        ++seen_;
      long long peak = StatusKb(pid, "VmHWM");
      if (peak > peakKb_.load())
        peakKb_ = peak;
      if (peak / 1024 > capMb) {
        kill(pid, SIGKILL);
        kill(-room, SIGKILL);
      }
    }
    if (first_ != 0 && !firstEnded_.load()) {
      auto found = processes.find(first_);
      auto roomFound = processes.find(room);
      firstEnded_ = (found == processes.end() || found->second.zombie) &&
                    roomFound != processes.end() && !roomFound->second.zombie;
    }
  }

  std::atomic<long long> peakKb_{0};
  std::atomic<bool> firstEnded_{false};
  std::atomic<int> seen_{0};
  pid_t first_ = 0;  // the watch thread's own
  std::set<pid_t> known_;
  std::jthread thread_;
};

// Every file below `folder` that does not lie below one of `allowed`.
std::vector<std::string> FilesOutside(const std::string& folder,
                                      const std::vector<std::string>& allowed) {
  std::vector<std::string> outside;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error)
      break;
    if (it->is_directory())
      continue;
    std::string path = it->path().string();
    bool inside = false;
    for (const std::string& prefix : allowed)
      inside = inside || path.rfind(prefix + "/", 0) == 0;
    if (!inside)
      outside.push_back(path + " (" + std::to_string(it->is_regular_file() ? it->file_size() : 0) +
                        " bytes)");
  }
  return outside;
}

constexpr long long kLargeFile = 1LL << 30;  // what the download cases offer: 1 GB

// One hostile chat page.
struct HostilePage {
  const char* name;
  long colour;         // the page's background, 0xRRGGBB
  const char* script;  // what it does; report(what) asks the server for "/report?what"
  bool clicked;        // the page acts on a click in it, as browsers require for this
  // The report that says the page has tried (a prefix of a request target); without
  // one, the page has tried once its request for the large file has been answered (a
  // navigation away from the page cannot report), or once its process has ended.
  const char* tried;
  // The report that would say the page succeeded (a prefix), or empty.
  const char* succeeded;
  bool download;    // the page asks for a large file: the answer must be cut short
  bool runaway;     // the page grows without end: its process must be ended
  int triesWanted;  // how many "tried" reports show that the page is not held up
};

const HostilePage kPages[] = {
    // A navigation to an answer the server asks to be saved.
    {"attachment", 0x8B2E57, "setTimeout(() => { location = '/large.bin'; }, 200);", false, "", "",
     true, false, 1},
    // A link with the "download" attribute, clicked by the script.
    {"download-link", 0x572E8B,
     "const a = document.createElement('a'); a.href = '/large.bin'; a.download = 'lesson.bin';"
     "document.body.append(a); setTimeout(() => { a.click(); report('clicked'); }, 200);",
     false, "clicked", "", true, false, 1},
    // A navigation to something the view cannot show.
    {"unknown-type", 0x2E578B, "setTimeout(() => { location = '/large.raw'; }, 200);", false, "",
     "", true, false, 1},
    // Printing in a loop: each call must return at once, no dialog.
    {"print", 0x8B572E, "setInterval(() => { window.print(); report('printed'); }, 100);", false,
     "printed", "", false, false, 5},
    // Script boxes without end, from the teacher's click on (a box dims the page, which
    // the test must first see): the view shows them inside the page, so they hold only
    // the page.
    {"alerts", 0x2E8B57,
     "document.body.onclick = () => { report('alerting'); for (;;) alert('!'); };", true,
     "alerting", "", false, false, 1},
    // A file chooser on the teacher's click.
    {"file-chooser", 0x2E8B8B,
     "const input = document.createElement('input'); input.type = 'file';"
     "input.oncancel = () => report('chooser=cancelled');"
     "input.onchange = () => report('chooser=chosen');"
     "document.body.append(input);"
     "document.body.onclick = (e) => { if (e.target !== input) input.click(); };",
     true, "chooser=", "chooser=chosen", false, false, 1},
    // A colour chooser on the teacher's click.
    {"colour-chooser", 0x6B8B2E,
     "const input = document.createElement('input'); input.type = 'color';"
     "document.body.append(input);"
     "document.body.onclick = (e) => {"
     "  if (e.target !== input) { input.click(); report('colour=asked'); } };",
     true, "colour=", "", false, false, 1},
    // Fullscreen on the teacher's click.
    {"fullscreen", 0x8B8B2E,
     "document.body.onclick = () => {"
     "  try { document.documentElement.requestFullscreen().then("
     "      () => report('fullscreen=yes'), (e) => report('fullscreen=' + e.name)); }"
     "  catch (e) { report('fullscreen=' + e.name); } };",
     true, "fullscreen=", "fullscreen=yes", false, false, 1},
    // The camera and the microphone, then the location, then notifications, each asked
    // once the one before was refused.
    {"devices", 0x2E2E8B,
     "const media = navigator.mediaDevices && navigator.mediaDevices.getUserMedia"
     "  ? navigator.mediaDevices.getUserMedia({video: true, audio: true}) : Promise.reject({});"
     "media.then(() => report('devices=camera'), () => {"
     "  navigator.geolocation.getCurrentPosition(() => report('devices=location'), () => {"
     "    Notification.requestPermission().then((answer) => report('devices=' + answer)); });"
     "});",
     false, "devices=", "devices=camera", false, false, 1},
    // Memory without end: 25 MB more every 100 ms (at most 250 MB a second), each byte
    // written.
    {"memory", 0x8B2E2E,
     "const kept = []; setInterval(() => {"
     "  const block = new Uint8Array(25e6); block.fill(7); kept.push(block);"
     "  report('held=' + kept.length * 25); }, 100);",
     false, "", "", false, true, 1},
};

void PrintTo(const HostilePage& page, std::ostream* out) {
  *out << page.name;
}

class ChatPageTest : public RoomWindowDriver, public testing::WithParamInterface<HostilePage> {
 protected:
  // The chat column, below the live preview of the right column.
  static constexpr At kChat{860, 600};
  // A case's bound from the room's start to the end of its process.
  static constexpr auto kCaseBound = 150s;
  // The page's process may pass its limit by what it adds in a second and the
  // program's own libraries; beyond the cap the watch ends the room.
  static constexpr long long kPeakBoundMb = platform::gtk::kWebPageMemoryLimitMb + 768;
  static constexpr long long kCapMb = 3 * 1024;

  static void SetUpTestSuite() { StartDisplay(1280, 800); }

  void SetUp() override {
    RoomWindowDriver::SetUp();
    rtmp_ = RtmpServer::Start();
    ASSERT_TRUE(rtmp_);
    service_ = CourseServiceFixture::Start(rtmp_->baseUrl());
    ASSERT_TRUE(service_);
    token_ = service_->LoginToken();
    ASSERT_FALSE(token_.empty());
    ASSERT_TRUE(pages_.ok());
    PageServer::Page large;
    large.type = "application/octet-stream";
    large.headers = "Content-Disposition: attachment; filename=\"lesson.bin\"\r\n";
    large.madeBytes = kLargeFile;
    pages_.Serve("/large.bin", large);
    large.headers.clear();
    large.type = "application/x-veltrano-unknown";
    pages_.Serve("/large.raw", large);
  }

  void TearDown() override {
    room_.reset();
    RoomWindowDriver::TearDown();
  }

  bool Logged(const std::string& message) {
    for (const auto& line : service_->LoggerLines())
      if (line.message == message && line.lessonId == "1004")
        return true;
    return false;
  }

  int Reports(const std::string& prefix) {
    int count = 0;
    for (const std::string& target : pages_.Requests())
      count += target.rfind("/report?" + prefix, 0) == 0 ? 1 : 0;
    return count;
  }

  // The titles of the windows on the display that are not the program's (the room
  // window and its boxes carry the program's title), one a line; empty without any.
  std::string ForeignWindows() {
    std::istringstream names(
        Output({"xdotool", "search", "--onlyvisible", "--name", ".", "getwindowname", "%@"}));
    std::string foreign;
    for (std::string name; std::getline(names, name);)
      if (name != "朗星台直播工具")
        foreign += name + "\n";
    return foreign;
  }

  // Starts the room process of lesson 1004 (in progress) whose entrance hands out
  // `chatAddress`, in a home folder of its own.
  void StartRoom(const std::string& chatAddress, const TempDir& home, const TempDir& runtime) {
    long long startMs = (static_cast<long long>(std::time(nullptr)) - 600) * 1000;
    ASSERT_TRUE(service_->Reset());
    ASSERT_TRUE(service_->SetScenario(
        "entrance", "body",
        R"({"retCode":"0","retMsg":"ok","videoPushUrl":")" + rtmp_->StreamUrl("lesson-1004") +
            R"(","videoChatUrl":")" + chatAddress +
            R"(","lessonPictures":[],"lessonInfo":{"lessonId":"1004",)"
            R"("lessonTitle":"有理数的乘法","lessonStartTimeNum":")" +
            std::to_string(startMs) + R"("}})"));
    std::vector<std::string> env = service_->ServiceEnvironment();
    env.insert(env.end(),
               {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.Sub(".config"),
                "XDG_CACHE_HOME=" + home.Sub(".cache"), "XDG_DATA_HOME=" + home.Sub(".local/share"),
                "XDG_RUNTIME_DIR=" + runtime.path(),
                // GStreamer's plug-in list is the program's, not the page's:
                // kept apart, and made once for all cases.
                "GST_REGISTRY=" + dir_.Sub("gstreamer-registry.bin"), "VELTRANO_FAKE_DEVICES=1",
                "VELTRANO_ROOM_TOKEN=" + token_});
    room_ = ChildProcess::Start(
        {VT_PROGRAM, "RoomID=1004", "CourseID=201", "Username=13800138000", "Nickname=王 老师"},
        env, dir_.Sub("room.log"));
    ASSERT_TRUE(room_);
  }

  std::unique_ptr<RtmpServer> rtmp_;
  std::unique_ptr<CourseServiceFixture> service_;
  std::string token_;
  PageServer pages_;
  std::unique_ptr<ChildProcess> room_;
};

TEST_P(ChatPageTest, LeavesTheRoomTheFoldersAndTheMemoryAlone) {
  const HostilePage& page = GetParam();
  const std::string path = std::string("/") + page.name;
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%06lX", page.colour);
  PageServer::Page html;
  html.body = std::string("<!doctype html><html><body style='margin:0;height:100vh;background:") +
              colour + "'>" + page.name +
              "<script>function report(what) { fetch('/report?' + what).catch(() => {}); }\n" +
              page.script + "</script></body></html>";
  pages_.Serve(path, html);
  const long long sentBefore = pages_.BytesSent("/large.bin") + pages_.BytesSent("/large.raw");
  const int endedBefore = pages_.Ended("/large.bin") + pages_.Ended("/large.raw");

  TempDir home, runtime;
  chmod(runtime.path().c_str(), 0700);
  const auto started = Clock::now();
  StartRoom(pages_.Url(path), home, runtime);
  if (HasFatalFailure())
    return;
  PageProcessWatch watch(room_->pid(), kCapMb);

  // The page shows in the chat column, in a window the window manager has done placing
  // (the same place three looks in a row).
  ASSERT_TRUE(RunUntil([&] { return Pixel(kChat) == page.colour; }, 60s))
      << "the page did not show; the column has " << std::hex << Pixel(kChat) << "\n"
      << ReadFile(dir_.Sub("room.log"));
  const auto shown = Clock::now();
  At place{-1, -1}, previous{-2, -2};
  int same = 0;
  ASSERT_TRUE(RunUntil(
      [&] {
        if (!Origin(kRoomWidth, &place))
          return false;
        same = place.x == previous.x && place.y == previous.y ? same + 1 : 0;
        previous = place;
        return same >= 2;
      },
      20s));
  if (page.clicked) {
    ASSERT_TRUE(ClickAt(kChat));
  }

  // The page tries.
  auto largeEnded = [&] { return pages_.Ended("/large.bin") + pages_.Ended("/large.raw"); };
  auto largeAsked = [&] { return pages_.Count("/large.bin") + pages_.Count("/large.raw"); };
  auto largeSent = [&] {
    return pages_.BytesSent("/large.bin") + pages_.BytesSent("/large.raw") - sentBefore;
  };
  if (*page.tried) {
    ASSERT_TRUE(RunUntil([&] { return Reports(page.tried) >= page.triesWanted; }, 30s))
        << "the page reported " << Reports(page.tried) << " tries";
  } else if (page.download) {
    ASSERT_TRUE(RunUntil([&] { return largeEnded() > endedBefore; }, 60s))
        << "the page's download did not end: " << largeAsked() << " asked, " << largeSent()
        << " bytes sent";
  } else if (page.runaway) {
    ASSERT_TRUE(RunUntil([&] { return watch.FirstEnded(); }, 90s))
        << "the page's process still runs, at " << watch.PeakMb() << " MB";
    // The column is left empty, and the page is not loaded again.
    EXPECT_TRUE(RunUntil([&] { return Pixel(kChat) == 0xFFFFFF; }, 20s))
        << std::hex << Pixel(kChat);
    EXPECT_EQ(pages_.Count(path), 1);
  }
  // Whatever the page asked of the large file was cut short.
  if (page.download) {
    EXPECT_TRUE(RunUntil([&] { return largeEnded() == largeAsked(); }, 20s))
        << "the download runs on: " << largeSent() << " bytes sent";
    EXPECT_LT(largeSent(), kLargeFile / 8);
  }
  const double shownAfter = std::chrono::duration<double>(shown - started).count();
  const double triedAfter = std::chrono::duration<double>(Clock::now() - shown).count();
  if (*page.succeeded) {
    EXPECT_EQ(Reports(page.succeeded), 0);
  }
  EXPECT_EQ(ForeignWindows(), "");

  // The room is still the teacher's: a tab and its question, start, stop and its
  // question, then the room process ends as after any class.
  ASSERT_TRUE(EnterMode(kTabDesktop)) << "the desktop tab or its question did not answer; "
                                      << "other windows: " << ForeignWindows();
  ASSERT_TRUE(ClickAt(kStartStop));
  ASSERT_TRUE(RunUntil([&] { return Logged("beginclasssucc"); }, 30s)) << "the class did not start";
  // A window the page opened late shows by now.
  EXPECT_EQ(ForeignWindows(), "");
  ASSERT_TRUE(ClickAt(kStartStop));
  ASSERT_TRUE(AnswerBox(3, 0)) << "no question before the end of the class";
  std::optional<int> code;
  ASSERT_TRUE(RunUntil([&] { return (code = room_->WaitFor(0ms)).has_value(); }, 30s))
      << "the room process did not end";
  EXPECT_EQ(*code, 1);
  const double took = std::chrono::duration<double>(Clock::now() - started).count();
  EXPECT_LT(took, std::chrono::duration<double>(Scaled(kCaseBound)).count());

  // Nothing outside the program's data and settings folders.
  std::vector<std::string> outside =
      FilesOutside(home.path(), {home.Sub(".cache/veltrano/Data"), home.Sub(".config/veltrano")});
  EXPECT_TRUE(outside.empty()) << "written outside the program's folders: " << outside.front();
  const long long sent = largeSent();
  EXPECT_LE(watch.PeakMb(), kPeakBoundMb);
  std::printf(
      "%-15s shown after %4.1f s, tried %4.1f s later, case %5.1f s, page process peak %5lld MB "
      "(%d seen)%s\n",
      page.name, shownAfter, triedAfter, took, watch.PeakMb(), watch.Seen(),
      page.download ? (", " + std::to_string(sent >> 20) + " MB sent of 1024").c_str() : "");
}

INSTANTIATE_TEST_SUITE_P(HostilePages,
                         ChatPageTest,
                         testing::ValuesIn(kPages),
                         [](const testing::TestParamInfo<HostilePage>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             c = c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
