#include "uitoolkit/drawable_control.h"

#include "platform/message_window.h"
#include "uitoolkit/edit_drawable.h"
#include "uitoolkit/host_registry.h"
#include "uitoolkit/host_window.h"
#include "uitoolkit/kept_surface.h"
#include "uitoolkit/window_system.h"

namespace UIControl {
namespace {

// The surface's own handler: strokes follow the mouse; the tool's cursor.
class DrawableDefaultUIEventHandler final : public DefaultUIEventHandler {
 public:
  int OnMouseMove(UIControlBase* control, WParam keys, int x, int y) override {
    static_cast<DrawableControl*>(control)->MoveStroke(x, y);
    return DefaultUIEventHandler::OnMouseMove(control, keys, x, y);
  }
  int OnLButtonDown(UIControlBase* control, WParam, int x, int y) override {
    static_cast<DrawableControl*>(control)->BeginStroke(x, y);
    return 0;
  }
  int OnLButtonUp(UIControlBase* control, WParam, int x, int y) override {
    static_cast<DrawableControl*>(control)->EndStroke(x, y);
    return 0;
  }
  int OnSetCursor(UIControlBase* control, int, int) override {
    return static_cast<DrawableControl*>(control)->ApplyToolCursor();
  }
};

}  // namespace

DrawableControl::DrawableControl() = default;

DrawableControl::~DrawableControl() {
  DropTextBox();
  StopFiltering();
}

int DrawableControl::OnCreate() {
  AddEventHandler(MakeRef<DrawableDefaultUIEventHandler>().get());
  return 1;
}

int DrawableControl::Detach() {
  DropTextBox();
  StopFiltering();
  return UIControlBase::Detach();
}

void DrawableControl::DrawLayer(cairo_surface_t* layer) const {
  CairoPtr dc(cairo_create(layer));
  // Shapes keep their exact pixels; text turns its own antialiasing back on.
  cairo_set_antialias(dc.get(), CAIRO_ANTIALIAS_NONE);
  for (const auto& drawable : drawables_)
    drawable->Draw(dc.get());
  cairo_surface_flush(layer);
}

void DrawableControl::Paint(cairo_t* dc) {
  if (!CanPaint())
    return;
  const int width = rect_.Width();
  const int height = rect_.Height();
  if (drawables_.empty() || width <= 0 || height <= 0) {
    layer_.reset();
  } else if (cairo_surface_t* layer = KeepImageSurface(layer_, width, height, OnReuse::kClear)) {
    // Kept while the control keeps its size: a new layer on every paint piles up in the
    // allocator's heap while annotations stay on a page.
    DrawLayer(layer);
    cairo_save(dc);
    cairo_set_source_surface(dc, layer, rect_.left, rect_.top);
    cairo_rectangle(dc, rect_.left, rect_.top, width, height);
    cairo_fill(dc);
    cairo_restore(dc);
  }
  PaintChildren(dc);
}

void DrawableControl::SetTool(std::string_view name) {
  if (name != tool_)
    EndStroke(0, 0);
  tool_ = name;
}

std::unique_ptr<DrawableObjBase> DrawableControl::MakeDrawable() {
  if (tool_ == "pencil")
    return std::make_unique<PencilDrawable>();
  if (tool_ == "arrow")
    return std::make_unique<ArrowDrawable>();
  if (tool_ == "rectangle")
    return std::make_unique<RectangleDrawable>();
  if (tool_ == "ellipse")
    return std::make_unique<EllipseDrawable>();
  if (tool_ == "eraser") {
    auto eraser = std::make_unique<EraserDrawable>();
    eraser->SetColor(0, 255, 0);
    return eraser;
  }
  if (tool_ == "text")
    return std::make_unique<EditDrawable>(this, textColor_, textSize_);
  return nullptr;
}

int DrawableControl::BeginStroke(int x, int y) {
  if (strokeInProgress_ || tool_.empty()) {
    TakeHostFocus();
    return 0;
  }
  std::unique_ptr<DrawableObjBase> drawable = MakeDrawable();
  if (!drawable) {
    tool_.clear();
    return 0;
  }
  if (UIHostWindowAdapter* host = GetHost())
    host->SetCaptureControl(this);
  strokeInProgress_ = true;
  drawables_.push_back(std::move(drawable));
  if (!drawables_.back()->Begin(Relative(x, y))) {
    // No text box fits at the bottom of the page: nothing was drawn, nothing waits
    // for an end; the stroke is over.
    drawables_.pop_back();
    strokeInProgress_ = false;
    ReleaseCapture();
    return 0;
  }
  return 1;
}

int DrawableControl::MoveStroke(int x, int y) {
  if (strokeInProgress_ && !tool_.empty() && !drawables_.empty()) {
    drawables_.back()->Move(Relative(x, y));
    Invalidate();
  }
  return 1;
}

int DrawableControl::EndStroke(int x, int y) {
  if (!strokeInProgress_)
    return 0;
  ReleaseCapture();
  if (tool_.empty() || drawables_.empty()) {
    strokeInProgress_ = false;
    return 1;
  }
  if (!drawables_.back()->End(Relative(x, y)))
    return 1;  // the text box is still open
  strokeInProgress_ = false;
  endPending_ = false;
  StopFiltering();
  if (discardLast_) {
    discardLast_ = false;
    drawables_.pop_back();
  }
  Invalidate();
  return 1;
}

void DrawableControl::Clear() {
  DropTextBox();
  if (strokeInProgress_) {
    // The drawable of the stroke in progress goes with the others.
    strokeInProgress_ = false;
    ReleaseCapture();
  }
  endPending_ = false;
  discardLast_ = false;
  StopFiltering();
  drawables_.clear();
  Invalidate();
}

int DrawableControl::SetToolCursor(std::string_view tool, const std::string& path) {
  int cursor = LoadCursorFile(path);
  if (cursor == 0)
    return 0;
  cursors_.emplace(std::string(tool), cursor);
  return 1;
}

int DrawableControl::ApplyToolCursor() {
  if (tool_.empty())
    return 0;
  auto it = cursors_.find(tool_);
  if (it == cursors_.end())
    return 0;
  WindowSystem().SetFileCursor(GetHwnd(), it->second);
  return 1;
}

void DrawableControl::ReleaseCapture() {
  if (UIHostWindowAdapter* host = GetHost())
    host->SetCaptureControl(nullptr);
}

void DrawableControl::TakeHostFocus() {
  if (HostWindowBase* window = FindHost(GetHwnd())) {
    window->SetFocus();
    return;
  }
  if (UIHostWindowAdapter* host = GetHost())
    host->SetKeyboardClient(nullptr);
  else if (openBox_)
    CommitTextBox();
}

void DrawableControl::OnTextBoxOpened(EditDrawable* box) {
  ReleaseCapture();
  openBox_ = box;
  if (UIHostWindowAdapter* host = GetHost()) {
    if (filteredHost_ != host) {
      StopFiltering();
      host->AddMessageFilter(this);
      filteredHost_ = host;
    }
    host->SetKeyboardClient(this);
  }
  UpdateTextInput();
  Invalidate();
}

void DrawableControl::UpdateTextInput() {
  if (!openBox_ || !GetHwnd())
    return;
  // The candidate window of the input method goes under the caret.
  SurfacePtr scratch(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  CairoPtr measure(cairo_create(scratch.get()));
  Rect caret = openBox_->box().CaretRect(measure.get());
  Rect box = openBox_->placement().box;
  caret = {box.left + caret.left, box.top + caret.top, box.left + caret.right,
           box.top + caret.bottom};
  WindowSystem().SetTextInput(GetHwnd(), true, caret);
}

void DrawableControl::CommitTextBox() {
  EditDrawable* box = openBox_;
  if (!box)
    return;
  openBox_ = nullptr;
  box->Commit();
  if (box->box().text().empty())
    discardLast_ = true;
  if (GetHwnd())
    WindowSystem().SetTextInput(GetHwnd(), false, {});
  Invalidate();
  // The stroke ends on a posted message, after whatever took the focus (a press on the
  // surface only closes the box; it does not open the next one).
  endPending_ = true;
  WindowHandle window = GetHwnd();
  if (!window || !filteredHost_ ||
      !platform::PostMessage(window, kWmEndTextStroke, static_cast<WParam>(GetId()), 0)) {
    endPending_ = false;
    EndStroke(rect_.left, rect_.top);
  }
}

void DrawableControl::DropTextBox() {
  if (!openBox_)
    return;
  openBox_->Commit();
  openBox_ = nullptr;
  if (UIHostWindowAdapter* host = GetHost())
    host->ReleaseKeyboardClient(this);
  if (GetHwnd())
    WindowSystem().SetTextInput(GetHwnd(), false, {});
}

void DrawableControl::StopFiltering() {
  if (UIHostWindowAdapter* host = filteredHost_) {
    filteredHost_ = nullptr;
    host->RemoveMessageFilter(this);
  }
}

int DrawableControl::OnClientKeyDown(WParam key) {
  if (!openBox_)
    return 0;
  if (key == kVkReturn)
    openBox_->box().NewLine();
  else if (key == kVkBack)
    openBox_->box().Backspace();
  // Every other key (the arrows above all) stays in the box and does nothing.
  UpdateTextInput();
  Invalidate();
  return 1;
}

int DrawableControl::OnClientTextInput(const char* text) {
  if (!openBox_ || !text)
    return 0;
  openBox_->box().Insert(text);
  UpdateTextInput();
  Invalidate();
  return 1;
}

int DrawableControl::OnClientPreedit(const char* text, int cursorByte) {
  if (!openBox_ || !text)
    return 0;
  openBox_->box().SetPreedit(text, cursorByte);
  UpdateTextInput();
  Invalidate();
  return 1;
}

void DrawableControl::OnClientKillFocus() {
  CommitTextBox();
}

int DrawableControl::FilterMessage(WindowHandle,
                                   std::uint32_t message,
                                   WParam wparam,
                                   LParam lparam) {
  if (openBox_ && (message == kWmLButtonDown || message == kWmLButtonUp)) {
    // A press inside the open box stays in it, as in an edit: the teacher goes on
    // typing instead of losing the box.
    Point at{SignedLowWord(lparam), SignedHighWord(lparam)};
    return openBox_->placement().box.Contains(at) ? 1 : 0;
  }
  if (message != kWmEndTextStroke || wparam != static_cast<WParam>(GetId()))
    return 0;
  if (endPending_) {
    endPending_ = false;
    RefPtr<UIControlBase> keep(this);
    EndStroke(rect_.left, rect_.top);
  }
  return 1;
}

}  // namespace UIControl
