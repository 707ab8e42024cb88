// The device test dialog on a private X server with the window manager, real input,
// the local course service and a private PulseAudio daemon whose microphone hears what
// is played into its output: opening from the menu, saving and not saving, the camera
// preview, the microphone meter, the volumes, the test sound, and the network check.
#include "devicetest/device_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "base/app_paths.h"
#include "base/settings.h"
#include "media/capture/capture_graph.h"
#include "modal_script.h"
#include "platform/gst/capture_devices.h"
#include "platform/image/picture.h"
#include "screens/main_menu.h"
#include "screens_fixture.h"
#include "support/course_service.h"
#include "support/pulse_server.h"
#include "support/read_only_folder.h"
#include "support/rtmp_server.h"
#include "uitoolkit/combo_box_list_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/layout_control.h"

namespace screens::testing {
namespace {

using namespace UIControl;
using namespace std::chrono_literals;

std::vector<std::int16_t> ReadSamples(const std::string& path) {
  std::string bytes = ReadFile(path);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Stereo 16-bit at 44.1 kHz to mono at 4410 Hz (means of ten frames): enough to find
// speech again, small enough to search every offset.
std::vector<double> Coarse(const std::vector<std::int16_t>& stereo) {
  std::vector<double> out;
  for (std::size_t i = 0; i + 20 <= stereo.size(); i += 20) {
    double sum = 0;
    for (std::size_t k = 0; k < 20; ++k)
      sum += stereo[i + k];
    out.push_back(sum / 20);
  }
  return out;
}

// The best normalised correlation of `window` with any stretch of `reference`, which
// is read as a loop (the sound plays round and round).
double BestCorrelation(const std::vector<double>& window, const std::vector<double>& reference) {
  double windowEnergy = 0;
  for (double v : window)
    windowEnergy += v * v;
  double best = 0;
  std::size_t n = reference.size();
  for (std::size_t offset = 0; offset < n; ++offset) {
    double dot = 0;
    double energy = 0;
    for (std::size_t i = 0; i < window.size(); ++i) {
      double r = reference[(offset + i) % n];
      dot += window[i] * r;
      energy += r * r;
    }
    if (energy > 0 && windowEnergy > 0)
      best = std::max(best, dot / std::sqrt(energy * windowEnergy));
  }
  return best;
}

// The share of pixels of `a` equal (within a few levels) to those of `b` at the same
// place; 0 when the sizes differ.
double SameShare(platform::Picture& a, platform::Picture& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.width() == 0)
    return 0;
  cairo_surface_flush(a.surface());
  cairo_surface_flush(b.surface());
  const unsigned char* pa = cairo_image_surface_get_data(a.surface());
  const unsigned char* pb = cairo_image_surface_get_data(b.surface());
  int sa = cairo_image_surface_get_stride(a.surface());
  int sb = cairo_image_surface_get_stride(b.surface());
  int same = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      bool near = true;
      for (int k = 0; k < 3; ++k)
        near = near && std::abs(pa[y * sa + x * 4 + k] - pb[y * sb + x * 4 + k]) <= 6;
      same += near;
    }
  }
  return static_cast<double>(same) / (a.width() * a.height());
}

class DeviceCheckTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    setenv("VELTRANO_FAKE_DEVICES", "1", 1);
    pulse_ = PulseServer::Start();
    ASSERT_TRUE(pulse_);
    // Only the sound server's address: the test's own folders stay as they are.
    for (const std::string& entry : pulse_->Environment()) {
      if (entry.rfind("PULSE_", 0) == 0) {
        auto equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
      }
    }
    url_ = MakeServices().addresses.NetworkTestFile();
  }
  void TearDown() override {
    pulse_.reset();
    ScreensTest::TearDown();
  }

  // Runs `check` modally over `owner` with the steps of `script`.
  int RunScripted(DeviceCheck& check, ModalScript& script, HostWindowBase* owner = nullptr) {
    script.Start();
    int result = check.Run(owner);
    script.Finish();
    return result;
  }
  ModalScript MakeScript(DeviceCheck& check) {
    return ModalScript([&check] { check.dialog().EndDialog(0); });
  }

  // The dialog is shown and the window manager has stopped moving it.
  ModalScript::Step Settled(DeviceCheck& check) {
    auto last = std::make_shared<std::pair<Rect, int>>();
    return [&check, last] {
      if (!check.dialog().IsWindowVisible())
        return false;
      Rect now = check.dialog().GetScreenRect();
      last->second = (now == last->first) ? last->second + 1 : 0;
      last->first = now;
      return last->second >= 10;  // 200 ms still
    };
  }
  // Real input: xdotool `actions` at the centre of control `name` (visible), then waits
  // for xdotool to end.
  ModalScript::Step Input(DeviceCheck& check,
                          std::string name,
                          std::vector<std::string> actions = {"click", "1"},
                          int dx = 0) {
    auto child = std::make_shared<std::unique_ptr<ChildProcess>>();
    return [this, &check, name, actions, dx, child] {
      if (!*child) {
        UIControlBase* control = FindControl(check.dialog(), name);
        if (!control || !control->IsVisible())
          return false;
        Rect screen = check.dialog().GetScreenRect();
        Rect r = control->GetRect();
        std::vector<std::string> args{"mousemove",
                                      std::to_string(screen.left + r.left + r.Width() / 2 + dx),
                                      std::to_string(screen.top + r.top + r.Height() / 2)};
        args.insert(args.end(), actions.begin(), actions.end());
        *child = XdoLater(args);
        return false;
      }
      return !(*child)->Running();
    };
  }
  ModalScript::Step ClickOn(DeviceCheck& check, std::string name) {
    return Input(check, std::move(name));
  }
  // A picture of the client rectangle `area` of the dialog, into `path`.
  ModalScript::Step Shoot(DeviceCheck& check, Rect area, std::string path) {
    auto child = std::make_shared<std::unique_ptr<ChildProcess>>();
    return [&check, area, path, child] {
      if (!*child) {
        Rect screen = check.dialog().GetScreenRect();
        std::string crop = std::to_string(area.Width()) + "x" + std::to_string(area.Height()) +
                           "+" + std::to_string(screen.left + area.left) + "+" +
                           std::to_string(screen.top + area.top);
        *child = ChildProcess::Start(
            {"import", "-window", "root", "-crop", crop, "+repage", "PNG32:" + path},
            {"DISPLAY=" + display()});
        return false;
      }
      return !(*child)->Running();
    };
  }
  // Pictures the screen rectangle `*area` (known once an earlier step has run) until
  // `accept` takes a picture.
  ModalScript::Step LookUntil(const Rect* area, std::function<bool(const ScreenArea&)> accept) {
    auto child = std::make_shared<std::unique_ptr<ChildProcess>>();
    std::string path = dir_.Sub("look.rgb");
    return [this, area, accept, child, path] {
      if (*child) {
        if ((*child)->Running())
          return false;
        child->reset();
        if (accept(ReadScreenArea(*area, path)))
          return true;
      }
      *child = ChildProcess::Start(ScreenAreaCommand(*area, path), {"DISPLAY=" + display()});
      return false;
    };
  }
  // Keeps a picture of the whole dialog for docs/ when references are renewed.
  void ShootForDocs(ModalScript& script, DeviceCheck& check, const std::string& name) {
    if (!std::getenv("VT_UPDATE_REFERENCES"))
      return;
    std::string path = dir_.Sub(name);
    script.Add("picture for the docs", Shoot(check, {0, 0, 400, 528}, path));
    script.Do("copy into docs", [path, name] {
      std::filesystem::path docs = std::filesystem::path(VT_DOCS_DIR) / name;
      std::filesystem::copy_file(path, docs, std::filesystem::copy_options::overwrite_existing);
    });
  }

  // Real input on the drop-down list `name`: a click opens it, the pointer goes over
  // entry `*index` until the list shows that entry lit, a click chooses it.
  void ChooseByInput(ModalScript& script, DeviceCheck& check, std::string name, const int* index) {
    script.Add("open " + name, ClickOn(check, name));
    auto looker = std::make_shared<std::unique_ptr<ChildProcess>>();
    std::string out = dir_.Sub("lit.txt");
    script.Add("entry lit in " + name, [this, &check, name, index, looker, out] {
      if (*looker) {
        if ((*looker)->Running())
          return false;
        looker->reset();
        if (ReadFile(out).find("#31A2FD") != std::string::npos)
          return true;
      }
      Rect screen = check.dialog().GetScreenRect();
      Rect box = Find(check, name)->GetRect();
      int y = screen.top + box.bottom + *index * ComboBoxListControl::kItemHeight + 13;
      std::string x = std::to_string(screen.left + box.left + 60);
      std::string right = std::to_string(screen.left + box.right - 10);
      // A small move over the entry, then a look at the entry's right end.
      *looker = ShellLater("xdotool mousemove " + x + " " + std::to_string(y + 1) + " mousemove " +
                           x + " " + std::to_string(y) + " && import -window root -crop 1x1+" +
                           right + "+" + std::to_string(y) + " -depth 8 txt:- > '" + out + "'");
      return false;
    });
    script.Add("choose in " + name, [this, child = std::shared_ptr<ChildProcess>()]() mutable {
      if (!child) {
        child = XdoLater({"click", "1"});
        return false;
      }
      return !child->Running();
    });
    script.Add("chosen in " + name,
               [this, &check, name, index] { return Combo(check, name)->GetCurSel() == *index; });
  }

  UIControlBase* Find(DeviceCheck& check, const std::string& name) {
    return FindControl(check.dialog(), name);
  }
  bool Shown(DeviceCheck& check, const std::string& name) {
    UIControlBase* control = Find(check, name);
    return control && control->IsVisible();
  }
  ComboBoxListControl* Combo(DeviceCheck& check, const std::string& name) {
    return dynamic_cast<ComboBoxListControl*>(Find(check, name));
  }
  // Chooses the entry of `combo` whose id is `id` as the open list does.
  static bool Choose(ComboBoxListControl* combo,
                     const std::vector<std::string>& ids,
                     const std::string& id) {
    auto it = std::find(ids.begin(), ids.end(), id);
    if (!combo || it == ids.end())
      return false;
    combo->ChooseItem(static_cast<int>(it - ids.begin()));
    return true;
  }

  // The server's own volume of `what` ("source" or "sink") named `name`, from pactl.
  int ServerPercent(const std::string& what, const std::string& name) {
    std::string out = dir_.Sub("pactl.out");
    auto tool =
        ChildProcess::Start({"pactl", "get-" + what + "-volume", name}, pulse_->Environment(), out);
    if (!tool || tool->WaitFor(10s) != 0)
      return -1;
    std::string text = ReadFile(out);
    auto percent = text.find('%');
    if (percent == std::string::npos)
      return -1;
    return std::atoi(text.c_str() + text.find_last_of(" /", percent - 1) + 1);
  }

  std::string SettingsBytes() { return ReadFile(SettingsFilePath()); }

  std::unique_ptr<PulseServer> pulse_;
  std::string url_;
};

TEST_F(DeviceCheckTest, MenuOpensItOnTheNetworkPageWithItsOwnerDisabledUntilItCloses) {
  ScreenServices services = MakeServices();
  HostWindow owner;
  bool ran = false;
  bool ownerDisabled = false;
  DeviceCheck::Page firstPage = DeviceCheck::kNoPage;
  bool cameraIdle = false;
  services.openDeviceTest = [&](HostWindowBase* from) {
    DeviceCheck check(url_);
    ModalScript script = MakeScript(check);
    script.Add("shown", Settled(check));
    script.Do("look", [&] {
      firstPage = check.page();
      ownerDisabled = !owner.IsWindowEnabled();
      cameraIdle = check.camera().capture() == nullptr;
      EXPECT_TRUE(Shown(check, "networkfather"));
      EXPECT_FALSE(Shown(check, "audiofather"));
      EXPECT_FALSE(Shown(check, "camerafather"));
      EXPECT_FALSE(Find(check, "network")->IsEnabled());  // the chosen tab
      EXPECT_TRUE(Find(check, "camera")->IsEnabled());
      EXPECT_EQ(check.dialog().GetWindowText(), "设备测试");
      Rect size = check.dialog().GetScreenRect();
      EXPECT_EQ(size.Width(), 400);
      EXPECT_EQ(size.Height(), 528);
    });
    script.Add("cancel", ClickOn(check, "cancelbtn"));
    ran = true;
    EXPECT_EQ(RunScripted(check, script, from), 0);
  };
  MainMenu menu(services, &owner);
  auto root = AddControl<FillControl>(nullptr, kFillControl, "eage", "inherite");
  auto area = AddControl<LayoutControl>(root.get(), kLayoutControl, "menuarea", "relative:ltlt", 20,
                                        20, 140, 260);
  menu.Build(area.get());
  owner.GetAdapter()->SetRoot(root.get());
  ASSERT_TRUE(owner.Create(0, {0, 0, 300, 300}, "菜单"));
  owner.ShowWindow(true);
  menu.Show(true);
  ASSERT_TRUE(RunUntil([&] { return owner.IsWindowVisible(); }));
  RunFor(300ms);
  std::string before = SettingsBytes();
  auto click = XdoLater({"search", "--sync", "--onlyvisible", "--name", "^菜单$", "sleep", "0.3"});
  ASSERT_TRUE(click);
  ASSERT_EQ(WaitChild(*click), 0);
  ASSERT_TRUE(Click(owner, "check"));
  ASSERT_TRUE(RunUntil([&] { return ran && ModalDepth() == 0; }, 60s));
  EXPECT_EQ(firstPage, DeviceCheck::kNetworkPage);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(cameraIdle);  // the camera waits for its page
  EXPECT_TRUE(owner.IsWindowEnabled());
  EXPECT_FALSE(menu.IsShown());
  EXPECT_EQ(SettingsBytes(), before);
  owner.DestroyWindow();
}

TEST_F(DeviceCheckTest, OkSavesCameraAndMicrophoneWhileCancelAndCloseLeaveTheFileAsItWas) {
  ASSERT_TRUE(WriteSetting("Device", "VedioID", "v4l2src:/dev/gone"));
  ASSERT_TRUE(WriteSetting("Device", "AudioID", platform::kFakeMicrophoneId));
  std::string before = SettingsBytes();
  const std::string microphone = pulse_->MicrophoneId();

  // "取消" after choosing other devices, then the window manager's close the same way.
  for (const char* how : {"cancel", "close"}) {
    SCOPED_TRACE(how);
    DeviceCheck check(url_);
    ModalScript script = MakeScript(check);
    script.Add("shown", Settled(check));
    script.Do("choose", [&] {
      EXPECT_EQ(check.audio().SelectedMicrophone(), platform::kFakeMicrophoneId);  // the saved
      EXPECT_TRUE(Choose(Combo(check, "miccombo"), check.audio().microphoneIds(), microphone));
      EXPECT_TRUE(
          Choose(Combo(check, "combo"), check.camera().deviceIds(), platform::kFakeCameraId));
    });
    if (std::string(how) == "cancel") {
      script.Add("cancel", ClickOn(check, "cancelbtn"));
    } else {
      script.Add("alt+F4", [this, &check, child = std::shared_ptr<ChildProcess>()]() mutable {
        if (!child) {
          child = XdoLater({"key", "alt+F4"});  // the dialog has the focus
          return false;
        }
        return !child->Running();
      });
      script.Add("closed", [&check] { return !check.dialog().IsRunning(); });
    }
    EXPECT_EQ(RunScripted(check, script), 0);
    EXPECT_EQ(SettingsBytes(), before);
  }

  // "确定" writes both choices.
  DeviceCheck check(url_);
  ModalScript script = MakeScript(check);
  script.Add("shown", Settled(check));
  script.Do("choose", [&] {
    EXPECT_TRUE(Choose(Combo(check, "miccombo"), check.audio().microphoneIds(), microphone));
  });
  script.Add("ok", ClickOn(check, "okbtn"));
  EXPECT_EQ(RunScripted(check, script), 0);
  EXPECT_TRUE(check.settingsSaved());
  EXPECT_EQ(ReadSetting("Device", "AudioID", ""), microphone);
  // The remembered camera is gone: the first camera was shown and is saved.
  EXPECT_EQ(ReadSetting("Device", "VedioID", ""), platform::kFakeCameraId);
  // What the room controller opens: the ids it finds in the file.
  DeviceMap cameras;
  DeviceMap microphones;
  EnumerateDevices(DeviceCategory::kVideoInput, cameras);
  EnumerateDevices(DeviceCategory::kAudioInput, microphones);
  EXPECT_TRUE(cameras.count(ReadSetting("Device", "VedioID", "")));
  EXPECT_TRUE(microphones.count(ReadSetting("Device", "AudioID", "")));
}

// "确定" with a configuration folder that cannot be written (a read-only bind mount
// over it): the dialog closes and reports that nothing was saved (the course list
// then says so in a box), and the settings file stays byte for byte.
TEST_F(DeviceCheckTest, OkThatCannotSaveReportsItAndKeepsTheFile) {
  ASSERT_TRUE(WriteSetting("Device", "VedioID", "v4l2src:/dev/gone"));
  ASSERT_TRUE(WriteSetting("Device", "AudioID", platform::kFakeMicrophoneId));
  std::string before = SettingsBytes();
  ReadOnlyFolder readOnly(ProfileFolder());
  if (!readOnly.mounted())
    GTEST_SKIP() << "cannot mount the configuration folder read-only here: " << readOnly.error();
  DeviceCheck check(url_);
  ModalScript script = MakeScript(check);
  script.Add("shown", Settled(check));
  script.Do("choose", [&] {
    EXPECT_TRUE(
        Choose(Combo(check, "miccombo"), check.audio().microphoneIds(), pulse_->MicrophoneId()));
  });
  script.Add("ok", ClickOn(check, "okbtn"));
  EXPECT_EQ(RunScripted(check, script), 0);
  EXPECT_FALSE(check.settingsSaved());
  EXPECT_EQ(SettingsBytes(), before);
}

// The devices chosen in the dialog are the ones the room publishes from. With two test
// cameras and two test microphones, the second of each is chosen by real input and
// saved with "确定"; then the real program in room mode enters a lesson, starts the class
// in camera mode and publishes to the local RTMP server. The recording shows the second
// camera's moving ball (not the first one's colour bars) and carries the second
// microphone's 1000 Hz tone (not the first one's 440 Hz).
TEST_F(DeviceCheckTest, TheRoomPublishesFromTheCameraAndMicrophoneSavedWithOk) {
  setenv("VELTRANO_FAKE_DEVICES", "2", 1);
  DeviceCheck check(url_);
  ModalScript script = MakeScript(check);
  int camera2 = -1;
  int microphone2 = -1;
  script.Add("shown", Settled(check));
  script.Add("camera page", ClickOn(check, "camera"));
  script.Do("cameras", [&] {
    const auto& ids = check.camera().deviceIds();
    auto it = std::find(ids.begin(), ids.end(), platform::kFakeCamera2Id);
    ASSERT_NE(it, ids.end());
    ASSERT_NE(check.camera().SelectedId(), platform::kFakeCamera2Id);  // not by default
    camera2 = static_cast<int>(it - ids.begin());
  });
  ChooseByInput(script, check, "combo", &camera2);
  script.Add(
      "second camera runs", [&] { return check.camera().look() == CameraCheck::Look::kSuccess; },
      10s);
  script.Add("audio page", ClickOn(check, "audio"));
  script.Do("microphones", [&] {
    const auto& ids = check.audio().microphoneIds();
    auto it = std::find(ids.begin(), ids.end(), platform::kFakeMicrophone2Id);
    ASSERT_NE(it, ids.end());
    ASSERT_NE(check.audio().SelectedMicrophone(), platform::kFakeMicrophone2Id);
    microphone2 = static_cast<int>(it - ids.begin());
  });
  ChooseByInput(script, check, "miccombo", &microphone2);
  script.Add("ok", ClickOn(check, "okbtn"));
  ASSERT_EQ(RunScripted(check, script), 0);
  ASSERT_EQ(ReadSetting("Device", "VedioID", ""), platform::kFakeCamera2Id);
  ASSERT_EQ(ReadSetting("Device", "AudioID", ""), platform::kFakeMicrophone2Id);

  // The room process, on this test's settings file, display and test devices, in the
  // lesson in progress.
  auto rtmp = RtmpServer::Start();
  ASSERT_TRUE(rtmp);
  auto roomService = CourseServiceFixture::Start(rtmp->baseUrl());
  ASSERT_TRUE(roomService);
  std::vector<std::string> env = roomService->ServiceEnvironment();
  env.push_back("VELTRANO_ROOM_TOKEN=" + roomService->LoginToken());
  auto room = ChildProcess::Start(
      {VT_PROGRAM, "RoomID=1004", "CourseID=201", "Username=13800138000", "Nickname=王 老师"}, env,
      dir_.Sub("room.log"));
  ASSERT_TRUE(room);
  // The room window (1020 × 680): its camera tab, the begin button under the camera
  // page, the question's first button, the start button of the bottom bar.
  struct At {
    int x, y;
  };
  auto origin = [&](int width, At* at) {
    std::string out = dir_.Sub("windows.txt");
    std::string find =
        "for w in $(xdotool search --onlyvisible --name '^朗星台直播工具$' 2>/dev/null); do "
        "eval $(xdotool getwindowgeometry --shell $w); [ \"$WIDTH\" = " +
        std::to_string(width) + " ] && echo $X $Y && exit 0; done; exit 1";
    if (!RunTool({"sh", "-c", find}, out))
      return false;
    std::istringstream in(ReadFile(out));
    return static_cast<bool>(in >> at->x >> at->y);
  };
  At window{};
  ASSERT_TRUE(RunUntil(
      [&] {
        return origin(1020, &window) && ScreenPixel(window.x + 500, window.y + 50) == 0xFFFFFF;
      },
      60s))
      << ReadFile(dir_.Sub("room.log"));
  // The window manager may still move a window it has just mapped: the clicks below aim
  // at where it has stayed for three looks in a row.
  for (int same = 0, rounds = 0; same < 3 && rounds < 50; ++rounds) {
    RunFor(100ms);
    At now{};
    if (!origin(1020, &now))
      continue;
    same = now.x == window.x && now.y == window.y ? same + 1 : 0;
    window = now;
  }
  auto click = [&](At at) {
    return Xdo({"mousemove", std::to_string(window.x + at.x), std::to_string(window.y + at.y),
                "click", "1"});
  };
  ASSERT_TRUE(click({187, 60}));  // camera tab
  auto answer = ClickWhenSettled("^朗星台直播工具$", 480, 186, 266);
  ASSERT_TRUE(click({349, 577}));  // begin
  ASSERT_EQ(WaitChild(*answer, 30s), 0) << "no question before the camera mode";
  ASSERT_TRUE(click({641, 651}));  // start the class
  const std::string recording = rtmp->RecordingPath("lesson-1004");
  // About eight seconds of stream (400 kbit/s of video and the sound).
  ASSERT_TRUE(RunUntil([&] { return ReadFile(recording).size() > 400000; }, 90s))
      << "nothing published\n"
      << ReadFile(dir_.Sub("room.log")) << rtmp->Logs();
  room->Kill(SIGTERM);
  room->WaitFor(10s);
  room.reset();
  rtmp->Stop();

  // The pictures, small: the last one and the tenth before it.
  constexpr int kW = 160, kH = 90;
  std::string frames = dir_.Sub("frames.rgb");
  ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-i", recording, "-an", "-vf", "scale=160:90",
                       "-pix_fmt", "rgb24", "-f", "rawvideo", frames}));
  std::string pixels = ReadFile(frames);
  const std::size_t frameBytes = kW * kH * 3;
  ASSERT_GE(pixels.size() / frameBytes, 40u);
  struct Look {
    int dark = 0, white = 0, coloured = 0;
    double cx = 0, cy = 0;  // where the white is
  };
  auto lookAt = [&](std::size_t frame) {
    Look look;
    const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + frame * frameBytes;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x, p += 3) {
        int low = std::min({p[0], p[1], p[2]});
        int high = std::max({p[0], p[1], p[2]});
        look.dark += high < 60;
        look.coloured += high - low > 100;
        if (low > 180) {
          ++look.white;
          look.cx += x;
          look.cy += y;
        }
      }
    }
    if (look.white) {
      look.cx /= look.white;
      look.cy /= look.white;
    }
    return look;
  };
  std::size_t count = pixels.size() / frameBytes;
  Look last = lookAt(count - 1);
  Look earlier = lookAt(count - 11);
  for (const Look& look : {last, earlier}) {
    EXPECT_GT(look.dark, kW * kH * 8 / 10);  // a black picture …
    EXPECT_GT(look.white, 10);               // … with a white ball
    EXPECT_LT(look.white, kW * kH / 20);
    EXPECT_LT(look.coloured, kW * kH / 100);  // none of the colour bars
  }
  EXPECT_GT(std::hypot(last.cx - earlier.cx, last.cy - earlier.cy), 1.0);  // that moves

  // The sound: the last two seconds.
  std::string sound = dir_.Sub("sound.pcm");
  ASSERT_TRUE(RunTool({"ffmpeg", "-v", "error", "-y", "-i", recording, "-vn", "-ac", "1", "-ar",
                       "16000", "-f", "s16le", sound}));
  std::vector<std::int16_t> samples = ReadSamples(sound);
  ASSERT_GE(samples.size(), 32000u * 2);
  std::vector<std::int16_t> tail(samples.end() - 32000, samples.end());
  auto power = [&](double frequency) {  // Goertzel
    double w = 2 * M_PI * frequency / 16000;
    double coefficient = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (std::int16_t v : tail) {
      double s0 = v + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  };
  double energy = 0;
  for (std::int16_t v : tail)
    energy += static_cast<double>(v) * v;
  double rms = std::sqrt(energy / tail.size());
  double chosen = power(1000), other = power(440), between = power(700);
  EXPECT_GT(rms, 100) << "the sound is silence";
  EXPECT_GT(chosen, 100 * other) << chosen << " " << other;
  EXPECT_GT(chosen, 100 * between) << chosen << " " << between;
}

TEST_F(DeviceCheckTest, TheTestCameraMovesInThePreviewOnlyWhileItsPageShows) {
  DeviceCheck check(url_);
  ModalScript script = MakeScript(check);
  const Rect preview{85, 95 + 60, 314, 95 + 211};  // in the dialog's client area
  script.Add("shown", Settled(check));
  script.Add("camera page", ClickOn(check, "camera"));
  script.Add(
      "first picture", [&] { return check.camera().look() == CameraCheck::Look::kSuccess; }, 10s);
  script.Do("success pictures", [&] {
    EXPECT_EQ(check.camera().SelectedId(), platform::kFakeCameraId);
    EXPECT_TRUE(check.camera().preview()->IsVisible());
    EXPECT_TRUE(check.camera().capture()->IsCapturing());
  });
  script.Add("repainted", [&, n = 0]() mutable { return ++n > 15; });  // 300 ms of pictures
  script.Add("first shot", Shoot(check, preview, dir_.Sub("a.png")));
  script.Add("wait", [&, n = 0]() mutable { return ++n > 25; });  // half a second on
  script.Add("second shot", Shoot(check, preview, dir_.Sub("b.png")));
  ShootForDocs(script, check, "device_test_camera.png");
  script.Do("same entry again", [&] {
    int starts = check.camera().CaptureStarts();
    Combo(check, "combo")->ChooseItem(Combo(check, "combo")->GetCurSel());
    EXPECT_EQ(check.camera().CaptureStarts(), starts);
  });
  script.Add("leave the page", ClickOn(check, "audio"));
  script.Do("stopped", [&] {
    ASSERT_TRUE(check.camera().capture());
    EXPECT_FALSE(check.camera().capture()->IsCapturing());
  });
  script.Add("back", ClickOn(check, "camera"));
  script.Add("running again", [&] {
    return check.camera().CaptureStarts() == 2 && check.camera().capture()->IsCapturing() &&
           check.camera().look() == CameraCheck::Look::kSuccess;
  });
  script.Add("cancel", ClickOn(check, "cancelbtn"));
  EXPECT_EQ(RunScripted(check, script), 0);

  platform::Picture a = platform::LoadPicture(dir_.Sub("a.png"));
  platform::Picture b = platform::LoadPicture(dir_.Sub("b.png"));
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a.width(), preview.Width());
  // The test pattern moves: many pixels differ between the two pictures, and the
  // preview is not one flat colour.
  cairo_surface_flush(a.surface());
  cairo_surface_flush(b.surface());
  const unsigned char* pa = cairo_image_surface_get_data(a.surface());
  const unsigned char* pb = cairo_image_surface_get_data(b.surface());
  int stride = cairo_image_surface_get_stride(a.surface());
  int differ = 0;
  std::set<std::uint32_t> colours;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      std::uint32_t va, vb;
      std::memcpy(&va, pa + y * stride + x * 4, 4);
      std::memcpy(&vb, pb + y * stride + x * 4, 4);
      differ += va != vb;
      colours.insert(va);
    }
  }
  EXPECT_GT(differ, a.width() * a.height() / 20);
  EXPECT_GT(colours.size(), 8u);
}

// The camera list opened by a real click: under its box at the box's width, in a
// one-pixel frame, 25 pixels an entry, each name starting at the box's left margin inside
// the frame, the camera in use lit; Escape closes it with nothing chosen.
TEST_F(DeviceCheckTest, TheCameraListOpensUnderItsBoxAtItsWidthWithTheCameraInUseLit) {
  setenv("VELTRANO_FAKE_DEVICES", "2", 1);
  DeviceCheck check(url_);
  ModalScript script = MakeScript(check);
  Rect box;
  Rect area;
  int rows = 0;
  int current = -1;
  int inUse = -1;
  ScreenArea closed;
  OpenListLook look;
  script.Add("shown", Settled(check));
  script.Add("camera page", ClickOn(check, "camera"));
  script.Add(
      "first picture", [&] { return check.camera().look() == CameraCheck::Look::kSuccess; }, 10s);
  script.Do("where", [&] {
    ComboBoxListControl* combo = Combo(check, "combo");
    ASSERT_TRUE(combo);
    rows = combo->GetCount();
    current = combo->GetCurSel();
    const auto& ids = check.camera().deviceIds();
    inUse = static_cast<int>(std::find(ids.begin(), ids.end(), check.camera().SelectedId()) -
                             ids.begin());
    Rect screen = check.dialog().GetScreenRect();
    Rect r = combo->GetRect();
    box = {screen.left + r.left, screen.top + r.top, screen.left + r.right, screen.top + r.bottom};
    area = {box.left - 40, box.top, box.right + 40, box.bottom + rows * 25 + 30};
  });
  script.Add("closed", LookUntil(&area, [&](const ScreenArea& picture) {
               closed = picture;
               return !picture.pixels.empty();
             }));
  script.Add("open", ClickOn(check, "combo"));
  script.Add("opened", LookUntil(&area, [&](const ScreenArea& picture) {
               return FindOpenList(closed, picture, box, rows, 25, &look) &&
                      look.frame.Height() >= rows * 25;
             }));
  script.Add("escape", Input(check, "combo", {"key", "Escape"}));
  script.Add("closed again", LookUntil(&area, [&](const ScreenArea& picture) {
               return picture.pixels == closed.pixels;
             }));
  script.Add("cancel", ClickOn(check, "cancelbtn"));
  ASSERT_EQ(RunScripted(check, script), 0);

  ASSERT_EQ(rows, 2);
  ASSERT_EQ(current, inUse);
  EXPECT_EQ(look.frame, (Rect{box.left, box.bottom, box.right, box.bottom + rows * 25 + 2}));
  const int boxInk = InkLeft(closed, box.left + 1, box.right - 25, box.top + 2, box.bottom - 2,
                             closed.At(box.left + 2, (box.top + box.bottom) / 2));
  for (int row = 0; row < rows; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(look.rowFill[row], row == current ? 0x31A2FD : 0xFFFFFF)
        << std::hex << look.rowFill[row];
    EXPECT_GE(look.inkLeft[row], look.frame.left + 1 + 5);
    EXPECT_LE(look.inkLeft[row], look.frame.left + 1 + 5 + 2);
  }
  EXPECT_EQ(look.inkLeft[current] - look.frame.left, boxInk - box.left + 1);
}

// A camera that opens but gives no picture (busy, covered): the page waits without a
// verdict, shows the failure pictures once five seconds have passed, never success
// while nothing comes, and success once a late first picture arrives after all.
TEST_F(DeviceCheckTest, ACameraWithoutPicturesFailsAfterFiveSecondsUntilAPictureComes) {
  struct Case {
    const char* delay;  // VELTRANO_FAKE_CAMERA_DELAY_MS
    bool pictureComes;  // a first picture arrives after the failure
  } cases[] = {{"never", false}, {"6500", true}};
  const Rect preview{85, 95 + 60, 314, 95 + 211};  // in the dialog's client area
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay);
    setenv("VELTRANO_FAKE_CAMERA_DELAY_MS", c.delay, 1);
    DeviceCheck check(url_);
    ModalScript script = MakeScript(check);
    using Clock = std::chrono::steady_clock;
    Clock::time_point waiting{};
    Clock::duration failedAfter{};
    Clock::duration succeededAfter{};
    std::string shot = dir_.Sub(std::string("failure-") + c.delay + ".png");
    auto look = [&] { return check.camera().look(); };
    script.Add("shown", Settled(check));
    script.Add("camera page", ClickOn(check, "camera"));
    script.Add("waiting", [&] {
      if (check.camera().CaptureStarts() != 1)
        return false;  // the click has not reached the dialog yet
      waiting = Clock::now();
      EXPECT_EQ(look(), CameraCheck::Look::kWaiting);
      EXPECT_TRUE(check.camera().capture() && check.camera().capture()->IsCapturing());
      EXPECT_FALSE(Shown(check, "camerafail"));
      EXPECT_FALSE(Shown(check, "camerafailtext"));
      EXPECT_FALSE(Shown(check, "camerasucc"));
      return true;
    });
    script.Add(
        "failure",
        [&] {
          EXPECT_NE(look(), CameraCheck::Look::kSuccess);
          return look() == CameraCheck::Look::kFailure;
        },
        10s);
    script.Do("failure pictures", [&] {
      failedAfter = Clock::now() - waiting;
      EXPECT_TRUE(Shown(check, "camerafail"));
      EXPECT_TRUE(Shown(check, "camerafailtext"));
      EXPECT_FALSE(Shown(check, "camerasucc"));
      EXPECT_FALSE(check.camera().preview()->IsVisible());
      EXPECT_FALSE(check.camera().preview()->HasPicture());
    });
    script.Add("picture of the failure", Shoot(check, preview, shot));
    if (c.pictureComes) {
      script.Add(
          "late success", [&] { return look() == CameraCheck::Look::kSuccess; }, 10s);
      script.Do("success pictures", [&] {
        succeededAfter = Clock::now() - waiting;
        EXPECT_TRUE(Shown(check, "camerasucc"));
        EXPECT_FALSE(Shown(check, "camerafail"));
        EXPECT_FALSE(Shown(check, "camerafailtext"));
        EXPECT_TRUE(check.camera().preview()->IsVisible());
        EXPECT_TRUE(check.camera().preview()->HasPicture());
      });
    } else {
      // Nothing comes later either: two more seconds of the failure.
      script.Add("still nothing", [&, until = std::optional<Clock::time_point>()]() mutable {
        if (!until)
          until = Clock::now() + 2s;
        EXPECT_EQ(look(), CameraCheck::Look::kFailure);
        return Clock::now() >= *until;
      });
      script.Do("still failure", [&] {
        EXPECT_TRUE(Shown(check, "camerafail"));
        EXPECT_FALSE(Shown(check, "camerasucc"));
        EXPECT_TRUE(check.camera().capture()->IsCapturing());  // it still runs, silent
      });
    }
    script.Add("cancel", ClickOn(check, "cancelbtn"));
    EXPECT_EQ(RunScripted(check, script), 0);
    unsetenv("VELTRANO_FAKE_CAMERA_DELAY_MS");

    // The bound: about five seconds after the camera started (the wait began a little
    // after the start, and a loaded machine serves the timer late).
    EXPECT_GE(failedAfter, 4500ms);
    EXPECT_LE(failedAfter, 7s);
    if (c.pictureComes) {
      EXPECT_GE(succeededAfter, 6s);
      EXPECT_LE(succeededAfter, 11s);
    }
    // What the teacher saw in the preview box: the failure picture.
    platform::Picture seen = platform::LoadPicture(shot);
    platform::Picture skin = platform::LoadPicture(Skin("camera_check_fail.png"));
    ASSERT_TRUE(seen && skin);
    EXPECT_GT(SameShare(seen, skin), 0.9);
  }
}

TEST_F(DeviceCheckTest, WithoutACameraTheFailurePicturesShowAndOkSavesZero) {
  unsetenv("VELTRANO_FAKE_DEVICES");
  DeviceMap cameras;
  if (EnumerateDevices(DeviceCategory::kVideoInput, cameras) != 0)
    GTEST_SKIP() << "this machine has a camera";
  DeviceCheck check(url_);
  ModalScript script = MakeScript(check);
  script.Add("shown", Settled(check));
  script.Add("camera page", ClickOn(check, "camera"));
  script.Do("failure", [&] {
    std::string text;
    ASSERT_TRUE(Combo(check, "combo")->GetLBText(0, &text));
    EXPECT_EQ(text, "没有视频设备");
    EXPECT_EQ(Combo(check, "combo")->GetCount(), 1);
    EXPECT_EQ(check.camera().look(), CameraCheck::Look::kFailure);
    EXPECT_EQ(check.camera().capture(), nullptr);  // nothing to start
    EXPECT_FALSE(check.camera().preview()->IsVisible() && check.camera().preview()->HasPicture());
  });
  script.Add("ok", ClickOn(check, "okbtn"));
  EXPECT_EQ(RunScripted(check, script), 0);
  EXPECT_EQ(ReadSetting("Device", "VedioID", ""), "0");
}

TEST_F(DeviceCheckTest, SpeechIntoTheMicrophoneMakesTheMeterWiderThanSilence) {
  ASSERT_TRUE(WriteSetting("Device", "AudioID", pulse_->MicrophoneId()));
  std::string speech = dir_.Sub("speech.wav");
  ASSERT_EQ(ChildProcess::Start({"espeak-ng", "-v", "cmn", "-w", speech,
                                 "上课了，同学们好，今天我们学习新的内容。"})
                ->WaitFor(30s),
            0);
  DeviceCheck check(url_);
  ModalScript script = MakeScript(check);
  int silence = 0;
  int loud = 0;
  int widest = 0;
  std::unique_ptr<ChildProcess> player;
  auto bar = [&] { return Find(check, "micmeterbkg")->GetRect().Width(); };
  script.Add("shown", Settled(check));
  script.Add("audio page", ClickOn(check, "audio"));
  script.Add("test", ClickOn(check, "mic_begin"));
  script.Add("levels arrive", [&] { return check.audio().MicTesting() && bar() > 0; });
  script.Add("silence", [&, n = 0]() mutable {
    silence = std::max(silence, check.audio().LastMicValue());
    return ++n > 25;
  });
  script.Do("speak", [&] { player = pulse_->Play(speech); });
  // Until the player has played the speech through, however late a loaded machine
  // started it, and a few looks more for its end to reach the meter.
  script.Add(
      "speech",
      [&, after = 0]() mutable {
        loud = std::max(loud, check.audio().LastMicValue());
        widest = std::max(widest, bar());
        if (player && player->Running())
          return false;
        return ++after > 10;
      },
      60s);
  ShootForDocs(script, check, "device_test_audio.png");
  script.Add("stop", ClickOn(check, "mic_stop"));
  script.Do("at rest", [&] {
    EXPECT_FALSE(check.audio().MicTesting());
    EXPECT_EQ(bar(), 0);
    EXPECT_TRUE(Shown(check, "mic_begin"));
    EXPECT_FALSE(Shown(check, "mic_stop"));
  });
  script.Add("cancel", ClickOn(check, "cancelbtn"));
  EXPECT_EQ(RunScripted(check, script), 0);
  EXPECT_LE(silence, 10);  // -96 dB + 100
  EXPECT_GE(loud, silence + 30);
  EXPECT_EQ(widest, std::min(loud, 100));
}

TEST_F(DeviceCheckTest, SlidersShowAndSetTheSelectedMicrophoneAndTheDefaultOutput) {
  ASSERT_EQ(pulse_->Pactl({"set-source-volume", PulseServer::kSourceName, "40%"}), 0);
  ASSERT_EQ(pulse_->Pactl({"set-sink-volume", PulseServer::kSinkName, "70%"}), 0);
  // Saved is the test microphone; the page selects it, and it has no server volume.
  ASSERT_TRUE(WriteSetting("Device", "AudioID", platform::kFakeMicrophoneId));
  DeviceCheck check(url_);
  ModalScript script = MakeScript(check);
  script.Add("shown", Settled(check));
  script.Add("audio page", ClickOn(check, "audio"));
  script.Do("opened without writing", [&] {
    EXPECT_EQ(check.audio().speakerSlider()->GetValue(), 70);
    EXPECT_EQ(check.audio().micSlider()->GetValue(), 0);
    EXPECT_EQ(ServerPercent("source", PulseServer::kSourceName), 40);
    EXPECT_EQ(ServerPercent("sink", PulseServer::kSinkName), 70);
    // Choosing the real microphone shows its own volume, and writes nothing.
    EXPECT_TRUE(
        Choose(Combo(check, "miccombo"), check.audio().microphoneIds(), pulse_->MicrophoneId()));
    EXPECT_EQ(check.audio().micSlider()->GetValue(), 40);
    EXPECT_EQ(ServerPercent("source", PulseServer::kSourceName), 40);
  });
  // A drag of the microphone's thumb far to the right: 96, the most a drag reaches.
  script.Add("drag microphone", Input(check, "btn",
                                      {"mousedown", "1", "sleep", "0.1", "mousemove_relative", "--",
                                       "60", "0", "sleep", "0.1", "mousemove_relative", "--", "300",
                                       "0", "sleep", "0.1", "mouseup", "1"}));
  script.Do("microphone set", [&] {
    EXPECT_EQ(check.audio().micSlider()->GetValue(), 96);
    EXPECT_EQ(ServerPercent("source", PulseServer::kSourceName), 96);
    EXPECT_EQ(ServerPercent("sink", PulseServer::kSinkName), 70);
  });
  // The speaker's thumb 50 pixels to the left.
  script.Add("drag speaker", [&, step = ModalScript::Step()]() mutable {
    if (!step) {
      UIVoiceModifyControl* slider = check.audio().speakerSlider();
      Rect screen = check.dialog().GetScreenRect();
      Rect thumb = slider->thumb()->GetRect();
      int x = screen.left + thumb.left + 8;
      int y = screen.top + thumb.top + 9;
      auto child = std::shared_ptr<ChildProcess>(
          XdoLater({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1", "sleep",
                    "0.1", "mousemove", std::to_string(x - 50), std::to_string(y), "sleep", "0.1",
                    "mouseup", "1"}));
      step = [child] { return !child->Running(); };
      return false;
    }
    return step();
  });
  script.Do("speaker set", [&] {
    int value = check.audio().speakerSlider()->GetValue();
    EXPECT_EQ(value, (70 * 198 / 100 - 50) * 100 / 198);
    EXPECT_EQ(ServerPercent("sink", PulseServer::kSinkName), value);
    EXPECT_EQ(ServerPercent("source", PulseServer::kSourceName), 96);
  });
  script.Add("cancel", ClickOn(check, "cancelbtn"));
  EXPECT_EQ(RunScripted(check, script), 0);
}

// A slider whose device has no volume the sound server can set (the test microphone;
// every slider without a sound server) is greyed out at 0 with a tip saying so, and a
// drag of its thumb moves nothing and sets nothing.
TEST_F(DeviceCheckTest, ASliderThatCannotSetItsDeviceIsGreyedOutSaysSoAndIgnoresADrag) {
  struct Case {
    const char* what;
    bool soundServer;
  } cases[] = {{"test microphone", true}, {"no sound server", false}};
  // The thumb's ring colour when it can be moved.
  auto orange = [](const platform::Picture& shot) {
    cairo_surface_flush(shot.surface());
    const unsigned char* p = cairo_image_surface_get_data(shot.surface());
    int stride = cairo_image_surface_get_stride(shot.surface());
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        const unsigned char* px = p + y * stride + x * 4;  // B G R A
        count += px[2] > 200 && px[1] < 140 && px[0] < 120;
      }
    }
    return count;
  };
  // Somewhat dark pixels: text.
  auto inked = [](const platform::Picture& shot) {
    cairo_surface_flush(shot.surface());
    const unsigned char* p = cairo_image_surface_get_data(shot.surface());
    int stride = cairo_image_surface_get_stride(shot.surface());
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        count += p[y * stride + x * 4 + 1] < 200;
    return count;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.soundServer) {
      ASSERT_EQ(pulse_->Pactl({"set-source-volume", PulseServer::kSourceName, "40%"}), 0);
      ASSERT_EQ(pulse_->Pactl({"set-sink-volume", PulseServer::kSinkName, "70%"}), 0);
    } else {
      pulse_->Stop();
    }
    ASSERT_TRUE(WriteSetting("Device", "AudioID", platform::kFakeMicrophoneId));
    DeviceCheck check(url_);
    ModalScript script = MakeScript(check);
    Rect micThumb;
    Rect speakerThumb;
    std::string micShot = dir_.Sub("mic-thumb.png");
    std::string speakerShot = dir_.Sub("speaker-thumb.png");
    std::string tipShot = dir_.Sub("mic-tip.png");
    auto thumbArea = [](UIVoiceModifyControl* slider) { return slider->thumb()->GetRect(); };
    script.Add("shown", Settled(check));
    script.Add("audio page", ClickOn(check, "audio"));
    script.Do("inert", [&] {
      EXPECT_EQ(check.audio().SelectedMicrophone(), platform::kFakeMicrophoneId);
      UIVoiceModifyControl* mic = check.audio().micSlider();
      UIVoiceModifyControl* speaker = check.audio().speakerSlider();
      EXPECT_FALSE(mic->IsAdjustable());
      EXPECT_FALSE(mic->thumb()->IsEnabled());
      EXPECT_EQ(mic->GetValue(), 0);
      EXPECT_TRUE(Shown(check, "micvolumetip"));
      EXPECT_EQ(speaker->IsAdjustable(), c.soundServer);
      EXPECT_EQ(speaker->thumb()->IsEnabled(), c.soundServer);
      EXPECT_EQ(speaker->GetValue(), c.soundServer ? 70 : 0);
      EXPECT_EQ(Shown(check, "waveoutvolumetip"), !c.soundServer);
      micThumb = thumbArea(mic);
      speakerThumb = thumbArea(speaker);
    });
    script.Add("microphone thumb", [&, step = ModalScript::Step()]() mutable {
      if (!step)
        step = Shoot(check, micThumb, micShot);
      return step();
    });
    script.Add("speaker thumb", [&, step = ModalScript::Step()]() mutable {
      if (!step)
        step = Shoot(check, speakerThumb, speakerShot);
      return step();
    });
    script.Add("tip", [&, step = ModalScript::Step()]() mutable {
      if (!step)
        step = Shoot(check, Find(check, "micvolumetip")->GetRect(), tipShot);
      return step();
    });
    // A drag of the microphone's thumb far to the right, as in the test of the sliders.
    script.Add("drag microphone", Input(check, "btn",
                                        {"mousedown", "1", "sleep", "0.1", "mousemove_relative",
                                         "--", "60", "0", "sleep", "0.1", "mousemove_relative",
                                         "--", "300", "0", "sleep", "0.1", "mouseup", "1"}));
    script.Do("nothing moved", [&] {
      UIVoiceModifyControl* mic = check.audio().micSlider();
      EXPECT_EQ(mic->GetValue(), 0);
      EXPECT_FALSE(mic->IsDragging());
      EXPECT_EQ(thumbArea(mic), micThumb);
      if (c.soundServer) {
        EXPECT_EQ(ServerPercent("source", PulseServer::kSourceName), 40);
        EXPECT_EQ(ServerPercent("sink", PulseServer::kSinkName), 70);
      }
    });
    if (!c.soundServer) {
      script.Add("drag speaker", [&, step = ModalScript::Step()]() mutable {
        if (!step) {
          Rect screen = check.dialog().GetScreenRect();
          int x = screen.left + speakerThumb.left + 8;
          int y = screen.top + speakerThumb.top + 9;
          auto child = std::shared_ptr<ChildProcess>(
              XdoLater({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1",
                        "sleep", "0.1", "mousemove", std::to_string(x + 80), std::to_string(y),
                        "sleep", "0.1", "mouseup", "1"}));
          step = [child] { return !child->Running(); };
          return false;
        }
        return step();
      });
      script.Do("speaker unmoved", [&] {
        EXPECT_EQ(check.audio().speakerSlider()->GetValue(), 0);
        EXPECT_EQ(thumbArea(check.audio().speakerSlider()), speakerThumb);
      });
    } else {
      // A microphone the server knows can be set again: the tip goes, the slider works.
      script.Do("real microphone", [&] {
        EXPECT_TRUE(Choose(Combo(check, "miccombo"), check.audio().microphoneIds(),
                           pulse_->MicrophoneId()));
        EXPECT_TRUE(check.audio().micSlider()->IsAdjustable());
        EXPECT_TRUE(check.audio().micSlider()->thumb()->IsEnabled());
        EXPECT_EQ(check.audio().micSlider()->GetValue(), 40);
        EXPECT_FALSE(Shown(check, "micvolumetip"));
      });
    }
    script.Add("cancel", ClickOn(check, "cancelbtn"));
    EXPECT_EQ(RunScripted(check, script), 0);

    // Greyed out on screen: no orange ring on the inert thumb, one on a working thumb;
    // the tip is drawn.
    platform::Picture mic = platform::LoadPicture(micShot);
    platform::Picture speaker = platform::LoadPicture(speakerShot);
    platform::Picture tip = platform::LoadPicture(tipShot);
    ASSERT_TRUE(mic && speaker && tip);
    EXPECT_EQ(orange(mic), 0);
    if (c.soundServer)
      EXPECT_GT(orange(speaker), 10);
    else
      EXPECT_EQ(orange(speaker), 0);
    EXPECT_GT(inked(tip), 20);
  }
}

TEST_F(DeviceCheckTest, TheTestSoundReachesTheOutputAndTheTwoTestsStopEachOther) {
  ASSERT_TRUE(WriteSetting("Device", "AudioID", pulse_->MicrophoneId()));
  std::string recorded = dir_.Sub("monitor.raw");
  std::unique_ptr<ChildProcess> recorder;
  DeviceCheck check(url_);
  ModalScript script = MakeScript(check);
  std::chrono::steady_clock::duration stopTook{};
  script.Add("shown", Settled(check));
  script.Add("audio page", ClickOn(check, "audio"));
  script.Add("microphone test", ClickOn(check, "mic_begin"));
  script.Add("speaker test", ClickOn(check, "waveout_begin"));
  script.Do("the speaker test stopped the microphone's", [&] {
    EXPECT_FALSE(check.audio().MicTesting());
    EXPECT_TRUE(Shown(check, "mic_begin"));
    EXPECT_EQ(check.audio().player().GetState(), CheckPlaySound::kPlaying);
    EXPECT_TRUE(Shown(check, "waveout_stop"));
    EXPECT_EQ(Find(check, "waveoutmeterbkg")->GetRect().Width(), 100);
    std::vector<std::string> env = pulse_->Environment();
    recorder = ChildProcess::Start(
        {"parec", std::string("--device=") + PulseServer::kSinkName + ".monitor", "--format=s16le",
         "--rate=44100", "--channels=2", "--raw", "--latency-msec=20"},
        env, recorded);
  });
  script.Add("two seconds heard", [&] {
    struct stat info {};
    return stat(recorded.c_str(), &info) == 0 && info.st_size >= 176400 * 2;
  });
  script.Do("recorder off", [&] { recorder.reset(); });
  script.Add("microphone test again", ClickOn(check, "mic_begin"));
  script.Do("it stopped the sound", [&] {
    EXPECT_TRUE(check.audio().MicTesting());
    EXPECT_EQ(check.audio().player().GetState(), CheckPlaySound::kIdle);
    EXPECT_TRUE(Shown(check, "waveout_begin"));
    EXPECT_EQ(Find(check, "waveoutmeterbkg")->GetRect().Width(), 0);
  });
  script.Add("speaker test again", ClickOn(check, "waveout_begin"));
  script.Add("playing", [&] { return check.audio().player().BytesPlayed() > 0; });
  script.Do("stop", [&] {
    // What a click on "停止" runs, timed.
    auto begin = std::chrono::steady_clock::now();
    check.audio().player().Stop();
    stopTook = std::chrono::steady_clock::now() - begin;
  });
  script.Add("cancel", ClickOn(check, "cancelbtn"));
  EXPECT_EQ(RunScripted(check, script), 0);
  EXPECT_LT(stopTook, 500ms);

  // The sound at the output is the test sound.
  std::vector<double> heard = Coarse(ReadSamples(recorded));
  std::vector<double> voice = Coarse(ReadSamples(VT_VOICE_FILE));
  ASSERT_GT(heard.size(), 8820u);
  // The loudest half second of what was heard.
  std::size_t bestStart = 0;
  double bestEnergy = -1;
  for (std::size_t start = 0; start + 2205 <= heard.size(); start += 441) {
    double energy = 0;
    for (std::size_t i = start; i < start + 2205; ++i)
      energy += heard[i] * heard[i];
    if (energy > bestEnergy) {
      bestEnergy = energy;
      bestStart = start;
    }
  }
  std::vector<double> window(heard.begin() + bestStart, heard.begin() + bestStart + 2205);
  // Played smoothly it matches at about 0.98; a piece that reaches the server late on a
  // loaded machine leaves a short gap in the half second and costs a few hundredths.
  EXPECT_GT(BestCorrelation(window, voice), 0.8);
  // And not just any sound: the window reversed matches far worse.
  std::reverse(window.begin(), window.end());
  EXPECT_LT(BestCorrelation(window, voice), 0.6);
}

TEST_F(DeviceCheckTest, WithoutMicrophoneOrOutputTheListsSaySoAndNothingStarts) {
  unsetenv("VELTRANO_FAKE_DEVICES");
  pulse_->Stop();  // no sound server: no microphone, no output
  DeviceCheck check(url_);
  ModalScript script = MakeScript(check);
  script.Add("shown", Settled(check));
  script.Add("audio page", ClickOn(check, "audio"));
  script.Do("lists", [&] {
    std::string text;
    ASSERT_TRUE(Combo(check, "miccombo")->GetLBText(0, &text));
    EXPECT_EQ(text, AudioCheck::kNoMicrophone);
    ASSERT_TRUE(Combo(check, "waveoutcombo")->GetLBText(0, &text));
    EXPECT_EQ(text, AudioCheck::kNoSpeaker);
    EXPECT_EQ(check.audio().microphoneIds(), std::vector<std::string>{"0"});
  });
  script.Add("test", ClickOn(check, "mic_begin"));
  script.Do("nothing started", [&] {
    EXPECT_FALSE(check.audio().MicTesting());
    EXPECT_TRUE(Shown(check, "mic_begin"));
    EXPECT_FALSE(Shown(check, "mic_stop"));
  });
  script.Add("ok", ClickOn(check, "okbtn"));
  EXPECT_EQ(RunScripted(check, script), 0);
  EXPECT_EQ(ReadSetting("Device", "AudioID", ""), "0");
}

TEST_F(DeviceCheckTest, TheNetworkIsGoodAgainstTheLocalServiceWithOneDownloadPerDoubleClick) {
  // The first download lasts long enough for both clicks to come while it runs (a quick
  // one would be over before the second click, which then lands on "recheck", rightly).
  ASSERT_TRUE(service().SetScenario("download", "delay", "1500"));
  DeviceCheck check(url_);
  ModalScript script = MakeScript(check);
  script.Add("shown", Settled(check));
  script.Do("ready", [&] {
    EXPECT_EQ(check.network().GetState(), NetworkCheck::kReady);
    EXPECT_EQ(dynamic_cast<ImageControl*>(Find(check, "logo"))->GetImage(),
              GetResPath("network_normal.png"));
    EXPECT_FALSE(Shown(check, "tips"));
  });
  script.Add("double click",
             Input(check, "begincheck", {"click", "--repeat", "2", "--delay", "80", "1"}));
  script.Add(
      "answer", [&] { return check.network().GetState() == NetworkCheck::kGood; }, 30s);
  script.Do("good", [&] {
    EXPECT_EQ(dynamic_cast<ImageControl*>(Find(check, "logo"))->GetImage(),
              GetResPath("network_good.png"));
    EXPECT_TRUE(Shown(check, "recheck"));
    EXPECT_TRUE(Shown(check, "tips"));
    EXPECT_FALSE(Shown(check, "begincheck"));
    EXPECT_EQ(check.network().request().StartedCount(), 1);
  });
  ShootForDocs(script, check, "device_test_network.png");
  script.Add("again", ClickOn(check, "recheck"));
  script.Add(
      "answer again",
      [&] {
        return check.network().request().StartedCount() == 2 &&
               !check.network().request().IsRunning();
      },
      30s);
  script.Add("cancel", ClickOn(check, "cancelbtn"));
  EXPECT_EQ(RunScripted(check, script), 0);
  EXPECT_EQ(RequestCount("/download.zip"), 2);
  struct stat info {};
  ASSERT_EQ(stat((DataFolder() + "/download.zip").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, CheckRequest::kTestFileBytes);
}

TEST_F(DeviceCheckTest, ADownloadPastTheThresholdIsBadAndAFailureToo) {
  ASSERT_TRUE(service().SetScenario("download", "delay", "12400"));
  DeviceCheck check(url_);
  ModalScript script = MakeScript(check);
  script.Add("shown", Settled(check));
  script.Add("check", ClickOn(check, "begincheck"));
  script.Do("testing", [&] {
    EXPECT_EQ(check.network().GetState(), NetworkCheck::kTesting);
    EXPECT_FALSE(Shown(check, "begincheck"));
    EXPECT_FALSE(Shown(check, "recheck"));
  });
  script.Add(
      "answer", [&] { return check.network().GetState() == NetworkCheck::kBad; }, 40s);
  script.Do("fail next", [&] { ASSERT_TRUE(service().SetScenario("download", "http", "404")); });
  script.Add("again", ClickOn(check, "recheck"));
  script.Add(
      "answer again",
      [&] {
        return check.network().request().StartedCount() == 2 &&
               !check.network().request().IsRunning();
      },
      30s);
  script.Do("still bad", [&] {
    EXPECT_EQ(check.network().GetState(), NetworkCheck::kBad);
    EXPECT_TRUE(Shown(check, "recheck"));
  });
  script.Add("cancel", ClickOn(check, "cancelbtn"));
  EXPECT_EQ(RunScripted(check, script), 0);
}

TEST_F(DeviceCheckTest, ClosingDuringADownloadNeitherWaitsForItNorHearsIt) {
  ASSERT_TRUE(service().SetScenario("download", "delay", "20000"));
  auto check = std::make_unique<DeviceCheck>(url_);
  ModalScript script = MakeScript(*check);
  script.Add("shown", Settled(*check));
  script.Add("check", ClickOn(*check, "begincheck"));
  script.Add("downloading", [&] { return RequestCount("/download.zip") == 1; });
  script.Add("cancel", ClickOn(*check, "cancelbtn"));
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(RunScripted(*check, script), 0);
  check.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 8s);
  RunFor(200ms);  // anything still on its way would arrive now, at a freed page
}

}  // namespace
}  // namespace screens::testing
