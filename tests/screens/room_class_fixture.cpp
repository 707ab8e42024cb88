/*
 * Runs a class on the real room controller against a private RTMP server and measures what that
 * server recorded. SetUp starts the server and builds the controller; Enter then puts the window
 * on it, StartClass begins publishing and EndClass finishes it, in that order. RecordedSeconds
 * follows the recording's FLV tags while the class runs, whereas Frame and Psnr run ffmpeg and
 * shift their times by StreamStart. Process end and message boxes are kept in lists for tests to
 * check.
 */
#include "room_class_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "base/settings.h"
#include "service/service_setup.h"
#include "uitoolkit/button_control.h"

namespace screens::testing {

using namespace std::chrono_literals;

long RgbBlock::Mean() const {
  if (rgb.empty())
    return -1;
  unsigned long long sum[3] = {0, 0, 0};
  for (std::size_t i = 0; i < rgb.size(); ++i)
    sum[i % 3] += rgb[i];
  const unsigned long long pixels = rgb.size() / 3;
  long mean = 0;
  // Adding half the pixel count rounds to the nearest value: two pixels with reds 10 and 13 sum to
  // 23, and (23 + 1) / 2 gives 12. The first channel ends in the top byte.
  for (unsigned long long channel : sum)
    mean = (mean << 8) | static_cast<long>((channel + pixels / 2) / pixels);
  return mean;
}

double RgbBlock::Difference(const RgbBlock& other) const {
  if (rgb.empty() || rgb.size() != other.rgb.size())
    return -1;
  unsigned long long sum = 0;
  for (std::size_t i = 0; i < rgb.size(); ++i)
    sum += static_cast<unsigned>(std::abs(rgb[i] - other.rgb[i]));
  return static_cast<double>(sum) / static_cast<double>(rgb.size());
}

double RgbBlock::Share(long colour, int tolerance) const {
  // An empty block gives 0, not -1, so a missing frame fails a check such as Share > 0.9.
  if (rgb.empty())
    return 0;
  const int wanted[3] = {static_cast<int>(colour >> 16) & 255, static_cast<int>(colour >> 8) & 255,
                         static_cast<int>(colour) & 255};
  std::size_t near = 0;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    bool close = true;
    // All three channels must be in range, limit included: for magenta with tolerance 60, (195,
    // 60, 255) counts and (194, 0, 255) does not.
    for (int c = 0; c < 3; ++c)
      close = close && std::abs(rgb[i + c] - wanted[c]) <= tolerance;
    near += close ? 1 : 0;
  }
  return static_cast<double>(near) / static_cast<double>(rgb.size() / 3);
}

void RoomClassTest::SetUp() {
  RoomWindowTest::SetUp();
  rtmp_ = RtmpServer::Start(rtmpOptions_);
  ASSERT_TRUE(rtmp_);
  room_client_->SetLessonId("1004");
  drive_ = std::make_unique<AVDataDrive>(
      AVDataDrive::Services{room_client_.get(), roomUser_.get(), ppt_.get(),
                            LoadServiceSetup().addresses},
      ProcessControl{[this](std::chrono::milliseconds wait) {
                       // Neither callback sleeps or exits, so the test process outlives the class
                       // and the two-second wait costs no time.
                       events_.push_back("wait:" + std::to_string(wait.count()));
                     },
                     [this](int code) { events_.push_back("exit:" + std::to_string(code)); }});
}

void RoomClassTest::TearDown() {
  room_.reset();  // the window before the controller whose views it feeds
  // The controller was given raw pointers to the client, user and presentation objects, so it goes
  // before the base TearDown.
  drive_.reset();
  RoomWindowTest::TearDown();
  // The controller's capture is gone; now its sound server, and later tests of this
  // program use the test microphone, not a server that is gone.
  pulse_.reset();
  // A variable that was not set before is removed again, because an empty value is not the same
  // state.
  for (const auto& [name, value] : savedSoundEnvironment_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  savedSoundEnvironment_.clear();
}

void RoomClassTest::UseOwnSoundServer() {
  // Saved before the server starts, so TearDown can restore the environment even when an assertion
  // below ends this method early.
  for (const char* name : {"HOME", "PULSE_SERVER", "PULSE_RUNTIME_PATH"}) {
    const char* value = std::getenv(name);
    savedSoundEnvironment_.emplace_back(name,
                                        value ? std::optional<std::string>(value) : std::nullopt);
  }
  pulse_ = PulseServer::Start();
  ASSERT_TRUE(pulse_);
  pulse_->UseInThisProcess();
  ASSERT_TRUE(WriteSetting("Device", "AudioID", pulse_->MicrophoneId()));
}

int WatchedBox::Show(const std::string& title,
                     const std::string& text,
                     int buttonCount,
                     const std::string& button1,
                     const std::string& button2,
                     const std::string& button3) {
  // Recorded before the window's Show runs, so the text can be checked while the box is still
  // open; the answer is added only once Show returns.
  shown.push_back(title + "|" + text + "|" + std::to_string(buttonCount) + "|" + button1);
  shownAt.push_back(std::chrono::steady_clock::now());
  int answer = window_()->Show(title, text, buttonCount, button1, button2, button3);
  answers.push_back(answer);
  return answer;
}

std::string RoomClassTest::EntranceBody(const std::vector<std::string>& pictures,
                                        const std::string& chat) {
  long long startMs = (clock_.now - 600) * 1000;
  std::string list;
  // Pictures and chat go into the JSON unescaped, so they must hold no quotes or backslashes.
  for (const std::string& picture : pictures)
    list += (list.empty() ? "\"" : ",\"") + picture + "\"";
  return R"({"retCode":"0","retMsg":"ok","videoPushUrl":")" + rtmp_->StreamUrl("class") +
         R"(","videoChatUrl":")" + chat + R"(","lessonPictures":[)" + list +
         R"(],"lessonInfo":{"lessonId":"1004",)"
         R"("lessonTitle":"有理数的乘法","lessonStartTimeNum":")" +
         std::to_string(startMs) + R"("}})";
}

void RoomClassTest::Enter(const std::string& entranceBody, IRoomMessageBox* box) {
  RoomScreenServices services = MakeRoomServices(drive_.get());
  // The level meter follows the real microphone on the real clock.
  services.tickMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  room_ = std::make_unique<UIRoomMain>(services);
  drive_->SetRoomUi(room_.get(), box ? box : room_.get());
  drive_->Init();
  // The reply has to be in place before EnterRoom asks for it.
  ASSERT_TRUE(service().SetScenario("entrance", "body", entranceBody));
  ASSERT_TRUE(drive_->EnterRoom("1004", "201"));
  ASSERT_TRUE(RunUntil([&] { return room_->window().IsWindowVisible(); }, 15s));
  WaitSettled();
}

void RoomClassTest::StartClass() {
  ASSERT_TRUE(RunUntil([&] { return room_->bottom().startButton()->IsEnabled(); }));
  ASSERT_TRUE(Clicked("roombottom_start"));
  ASSERT_TRUE(RunUntil([&] { return drive_->classStarted(); }, 15s));
  ASSERT_TRUE(room_->bottom().stopButton()->IsVisible());
}

bool RoomClassTest::WaitRecorded(double seconds) {
  // RecordedSeconds gives -1 until a picture arrives, so even a wait for 0 seconds needs one.
  return RunUntil([&] { return RecordedSeconds() >= seconds; }, 60s);
}

void RoomClassTest::EndClass() {
  drive_->EndClass();
  ASSERT_TRUE(RunUntil([&] { return !events_.empty(); }, 15s));
  EXPECT_EQ(events_, (std::vector<std::string>{"wait:2000", "exit:1"}));
  rtmp_->Stop();
}

bool RoomClassTest::Logged(const std::string& message) {
  auto lines = service().LoggerLines();
  // The whole message must match, and only lines received so far are searched, so callers poll
  // with RunUntil for one still on its way.
  return std::any_of(lines.begin(), lines.end(),
                     [&](const auto& line) { return line.message == message; });
}

std::string RoomClassTest::Output(std::vector<std::string> argv) {
  std::string out = dir_.Sub("tool.out");
  EXPECT_TRUE(RunTool(std::move(argv), out)) << ReadFile(out);
  return ReadFile(out);
}

namespace {

// The first and the last media time of the recording's video packets; -1 without any.
std::pair<double, double> VideoSpan(const std::string& packetTimes) {
  std::istringstream lines(packetTimes);
  double first = -1, last = -1;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line == "N/A")
      continue;
    double time = std::atof(line.c_str());
    // Packets may be stored in decoding order, with display times out of sequence, hence minimum
    // and maximum: 0.04, 0.12, 0.08 gives 0.04 to 0.12.
    first = first < 0 ? time : std::min(first, time);
    last = std::max(last, time);
  }
  return {first, last};
}

}  // namespace

double RoomClassTest::RecordedSeconds() {
  // Tests look at this again and again while the class runs: only the tags written since
  // the last look are read (ffprobe started for each look would cost a fifth of a second
  // of processor time, which a loaded machine takes from the class under test).
  if (!recording_ || recording_->path() != Recording())
    recording_ = std::make_unique<FlvFollower>(Recording());
  bool fromStart = false;
  std::vector<FlvTag> tags = recording_->ReadNew(fromStart);
  // The tags now come from the beginning of the file again, so the span must be built afresh.
  if (fromStart)
    videoSpan_ = {-1, -1};
  // Bound by reference, so the span grows in the member from call to call, and a call that finds
  // no new tags still returns the length so far.
  auto& [first, last] = videoSpan_;
  for (const FlvTag& tag : tags) {
    double milliseconds = 0;
    if (!tag.PictureTime(milliseconds))
      continue;
    first = first < 0 ? milliseconds / 1000 : std::min(first, milliseconds / 1000);
    last = std::max(last, milliseconds / 1000);
  }
  return first < 0 ? -1 : last - first;
}

double RoomClassTest::StreamStart() {
  std::string out = dir_.Sub("packets.txt");
  if (!RunTool({"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-show_entries",
                "packet=pts_time", "-of", "csv=p=0", Recording()},
               out)) {
    return -1;
  }
  // Taken out now, because the second ffprobe run writes to the same file.
  double first = VideoSpan(ReadFile(out)).first;
  // ffmpeg counts from the earliest packet of any stream (the sound may begin first).
  if (first < 0 || !RunTool({"ffprobe", "-v", "quiet", "-show_entries", "format=start_time", "-of",
                             "csv=p=0", Recording()},
                            out)) {
    return -1;
  }
  // With the first video packet at 5.3 and the earliest packet of all at 5.1, the result is 0.2.
  return first - std::atof(ReadFile(out).c_str());
}

RgbBlock RoomClassTest::Frame(double seconds, int x, int y, int w, int h) {
  std::string raw = dir_.Sub("frame.rgb");
  // A picture left by an earlier call could have the right size and pass for this one.
  std::remove(raw.c_str());
  char crop[64];
  std::snprintf(crop, sizeof crop, "crop=%d:%d:%d:%d", w, h, x, y);
  RgbBlock block;
  const double start = StreamStart();
  if (start < 0)
    return block;
  // Placed after the input, -ss makes ffmpeg decode and drop frames up to the time instead of
  // jumping to a keyframe.
  if (!RunTool({"ffmpeg", "-v", "error", "-y", "-i", Recording(), "-ss",
                std::to_string(start + seconds), "-frames:v", "1", "-vf", crop, "-f", "rawvideo",
                "-pix_fmt", "rgb24", raw})) {
    return block;
  }
  std::string bytes = ReadFile(raw);
  // ffmpeg can succeed without a frame when the time lies past the end, so anything but the full
  // byte count, 43200 for 160 × 90, gives an empty block.
  if (bytes.size() != static_cast<std::size_t>(w) * h * 3)
    return block;
  block.width = w;
  block.height = h;
  block.rgb.assign(bytes.begin(), bytes.end());
  return block;
}

double RoomClassTest::Psnr(double seconds, const std::string& picture) {
  std::string out = dir_.Sub("psnr.txt");
  // Both sides as the stream carries pictures (4:2:0), the page scaled to the stream.
  const double start = StreamStart();
  if (start < 0)
    return -1;
  // trim drops what comes before the wanted time and setpts restarts the rest at zero, so its
  // first frame is paired with the page.
  std::string graph = "[0:v]trim=start=" + std::to_string(start + seconds) +
                      ",setpts=PTS-STARTPTS,format=yuv420p[stream];"
                      "[1:v]scale=640:360,format=yuv420p[page];[stream][page]psnr";
  // The psnr filter prints its result at info level; a quieter setting would leave nothing to
  // parse.
  bool ran = RunTool({"ffmpeg", "-v", "info", "-nostats", "-i", Recording(), "-i", picture,
                      "-filter_complex", graph, "-frames:v", "1", "-f", "null", "-"},
                     out);
  std::string text = ReadFile(out);
  std::size_t at = text.find("average:");
  if (!ran || at == std::string::npos) {
    ADD_FAILURE() << "no PSNR from ffmpeg:\n" << text;
    return -1;
  }
  std::string value = text.substr(at + 8, text.find(' ', at) - at - 8);
  // Identical pictures have an infinite PSNR, returned as a finite 100 dB.
  return value == "inf" ? 100.0 : std::atof(value.c_str());
}

}  // namespace screens::testing
