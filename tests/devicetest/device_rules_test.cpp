// The device test's rules that need no device: the network verdict and the volume
// slider's mechanics (driven through a router, no display).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devicetest/network_check.h"
#include "devicetest/voice_modify_control.h"
#include "uitoolkit/control_factory.h"
#include "uitoolkit/control_test_window.h"

namespace {

using namespace UIControl;

struct Verdict {
  const char* what;
  bool failed;
  std::uint32_t elapsedMs;
  std::uint32_t bytes;
  bool bad;
};

TEST(NetworkVerdict, TheLineLiesAt12283MillisecondsForTheTestFile) {
  constexpr std::uint32_t kFile = CheckRequest::kTestFileBytes;
  for (const Verdict& c : {
           Verdict{"fast", false, 800, kFile, false},
           Verdict{"just in time", false, 12283, kFile, false},
           Verdict{"just too slow", false, 12284, kFile, true},
           Verdict{"too fast to measure", false, 0, kFile, false},
           Verdict{"failed", true, 0, 0, true},
           Verdict{"failed though timed", true, 500, kFile, true},
           Verdict{"nothing counted", false, 500, 0, true},
           // 32-bit arithmetic would wrap round here and call it good.
           Verdict{"over an hour", false, 4200000, kFile, true},
       }) {
    EXPECT_EQ(NetworkCheck::IsBad(c.failed, c.elapsedMs, c.bytes), c.bad) << c.what;
  }
}

class Recorder : public IVoiceModifyControlEventHandler {
 public:
  void OnVoiceValueChanged(UIVoiceModifyControl*, int value) override { values.push_back(value); }
  std::vector<int> values;
};

class SliderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterToolkitControls();
    area_ = window_.Add<LayoutControl>(window_.root(), "absolute", {15, 20, 15 + 208, 20 + 18});
    slider_ = MakeRef<UIVoiceModifyControl>();
    slider_->Build(area_.get());
    slider_->SetSink(&recorder_);
    window_.Start();
  }
  Rect Fill() const { return slider_->fill()->GetRect(); }
  Rect Thumb() const { return slider_->thumb()->GetRect(); }
  void Mouse(std::uint32_t message, int x, int y) {
    window_.Send(message, message == kWmMouseMove ? 0 : kMkLButton, MakeLParam(x, y));
  }

  UIControl::testing::ControlTestWindow window_{41, 300, 80};
  RefPtr<LayoutControl> area_;
  RefPtr<UIVoiceModifyControl> slider_;
  Recorder recorder_;
};

TEST_F(SliderTest, ValuesSetByCodeFillUpTo198Pixels) {
  slider_->SetValue(100);
  EXPECT_EQ(Fill(), (Rect{15, 20, 15 + 198, 38}));
  EXPECT_EQ(Thumb(), (Rect{15 + 198, 20, 15 + 214, 38}));
  slider_->SetValue(50);
  EXPECT_EQ(Fill().Width(), 99);
  slider_->SetValue(250);  // clamped
  EXPECT_EQ(slider_->GetValue(), 100);
  EXPECT_EQ(recorder_.values, (std::vector<int>{100, 50, 100}));
  // The page's initial values are shown without telling anyone.
  slider_->SetValue(30, false);
  EXPECT_EQ(Fill().Width(), 59);
  EXPECT_EQ(recorder_.values.size(), 3u);
}

TEST_F(SliderTest, ADragFollowsTheMouseAndReachesAtMost96) {
  slider_->SetValue(0, false);
  Rect thumb = Thumb();
  int y = thumb.top + 9;
  Mouse(kWmLButtonDown, thumb.left + 8, y);
  ASSERT_TRUE(slider_->IsDragging());
  Mouse(kWmMouseMove, thumb.left + 8 + 99, y);  // 99 pixels right: half of 198
  EXPECT_EQ(slider_->GetValue(), 50);
  EXPECT_EQ(Fill().Width(), 99);
  Mouse(kWmMouseMove, thumb.left + 8 + 500, y);  // far beyond the end
  EXPECT_EQ(slider_->GetValue(), 96);
  EXPECT_EQ(Thumb().right, area_->GetRect().right);
  EXPECT_EQ(Fill().Width(), 192);
  // Back past the start: the steps count from where the mouse is, the thumb stops at 0.
  Mouse(kWmMouseMove, thumb.left + 8 - 300, y);
  EXPECT_EQ(slider_->GetValue(), 0);
  EXPECT_EQ(Thumb().left, area_->GetRect().left);
  Mouse(kWmLButtonUp, thumb.left + 8 - 300, y);
  EXPECT_FALSE(slider_->IsDragging());
  std::size_t told = recorder_.values.size();
  Mouse(kWmMouseMove, thumb.left + 100, y);  // no button: nothing moves
  EXPECT_EQ(slider_->GetValue(), 0);
  EXPECT_EQ(recorder_.values.size(), told);
  EXPECT_EQ(recorder_.values.back(), 0);
}

}  // namespace
