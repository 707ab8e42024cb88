// CursorPageSelect: the bar above the lesson list: "共有 n 次课", a refresh button that
// asks the course list client again, and previous/next buttons that page through the
// lessons four at a time (at most five pages). It tells its sink which page to show.
// UI thread; its controls belong to the course list window's tree.
#pragma once

#include "screens/screen_kit.h"

class CourseManager;
class CursorPageSelect;

namespace UIControl {
class ButtonControl;
class TextControl;
}  // namespace UIControl

class ICursorPageSelectEvent {
 public:
  virtual ~ICursorPageSelectEvent() = default;
  virtual void OnPageSelected(CursorPageSelect* selector, int page) = 0;
};

class CursorPageSelect {
 public:
  static constexpr int kPageSize = 4;
  static constexpr int kPageLimit = 5;

  // `courses` (borrowed) is asked for a new list by the refresh button.
  explicit CursorPageSelect(CourseManager& courses);
  ~CursorPageSelect();
  CursorPageSelect(const CursorPageSelect&) = delete;
  CursorPageSelect& operator=(const CursorPageSelect&) = delete;

  void Build(UIControl::UIControlBase* parent);
  // Borrowed; may be null.
  void SetEventSink(ICursorPageSelectEvent* sink) { sink_ = sink; }
  void SetCount(int count);
  int GetCount() const { return count_; }
  int GetPageCount() const { return pages_; }
  int GetCurrentPage() const { return current_; }
  void SelectPage(int page);
  // The refresh button's action (also the course list window's "mycourse" tab).
  void Refresh();

 private:
  int OnClick(UIControl::UIControlBase* control);

  CourseManager& courses_;
  RefPtr<screens::ControlEvents> events_;
  RefPtr<UIControl::TextControl> countText_;
  RefPtr<UIControl::ButtonControl> refresh_;
  RefPtr<UIControl::ButtonControl> next_;
  RefPtr<UIControl::ButtonControl> previous_;
  int count_ = 0;
  int pages_ = 0;
  int current_ = 0;
  ICursorPageSelectEvent* sink_ = nullptr;
};
