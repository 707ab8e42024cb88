// UICourseItem: one lesson view of the course list window: course and lesson titles,
// start time, the live countdown and status, the presentation button and the enter
// button (usable from 20 minutes before the start). UI thread; its controls belong to
// the course list window's tree.
#pragma once

#include <functional>
#include <string>

#include "screens/screen_kit.h"
#include "service/lesson_info.h"

class CourseManager;
class UICourseItem;

namespace UIControl {
class ButtonControl;
class LayoutControl;
class TextControl;
}  // namespace UIControl

class IUICourseItemEvent {
 public:
  virtual ~IUICourseItemEvent() = default;
  virtual void OnEnterClicked(UICourseItem* item, const std::string& lessonKey) = 0;
};

class UICourseItem {
 public:
  // The enter button is usable once fewer than this many seconds remain.
  static constexpr long long kEnterWindowSeconds = 1201;

  // `courses` (borrowed) answers lesson lookups; `now` gives seconds since 1970.
  UICourseItem(CourseManager& courses, std::function<long long()> now);
  ~UICourseItem();
  UICourseItem(const UICourseItem&) = delete;
  UICourseItem& operator=(const UICourseItem&) = delete;

  // Builds the view into `parent` with the root name `name`; hidden until SetShown.
  void Build(UIControl::UIControlBase* parent, const std::string& name);
  // Borrowed; may be null.
  void SetEventSink(IUICourseItemEvent* sink) { sink_ = sink; }
  // Shows the lesson with `key` (null: none).
  void SetLesson(const std::string* key);
  void SetShown(bool shown);
  bool IsShown() const { return shown_; }
  // Brings the countdown, status and enter button up to date.
  void Tick();
  // While its room process is being started or runs, the enter button stays disabled
  // with the "entering" picture (the countdown must not enable it again).
  void SetEntering(bool entering);
  bool IsEntering() const { return entering_; }

  const std::string& lessonKey() const { return key_; }
  const LessonInfo& lesson() const { return lesson_; }
  UIControl::ButtonControl* enterButton() const { return enter_.get(); }
  UIControl::UIControlBase* root() const;

  // "%d天%d小时%d分%d秒" of a number of seconds.
  static std::string FormatRemaining(long long seconds);

 private:
  int OnClick(UIControl::UIControlBase* control);

  CourseManager& courses_;
  std::function<long long()> now_;
  RefPtr<screens::ControlEvents> events_;
  RefPtr<UIControl::LayoutControl> root_;
  RefPtr<UIControl::TextControl> lessonTitle_;
  RefPtr<UIControl::TextControl> courseTitle_;
  RefPtr<UIControl::TextControl> courseTime_;
  RefPtr<UIControl::ButtonControl> ppt_;
  RefPtr<UIControl::ButtonControl> enter_;
  RefPtr<UIControl::TextControl> offsetLabel_;
  RefPtr<UIControl::TextControl> status_;
  bool shown_ = true;
  bool entering_ = false;
  std::string key_;
  LessonInfo lesson_;
  IUICourseItemEvent* sink_ = nullptr;
};
