/*
 * Turns mouse events on the annotation bar into page turns and sink events. Build creates the
 * controls and gives the clickable ones a shared handler, whose callbacks lead to Click; Click
 * decides by control name alone whether it has a colour, a page turn or a tool. ShowCounter brings
 * the counter and the page buttons up to date after a turn and after a load. SetColor and the size
 * list both end in OnStyleChanged, so colour and size travel together. Click, SetColor and
 * ShowCounter use the controls unchecked, so Build has to run before them.
 */
#include "screens/ppt_tool.h"

#include <cstdio>
#include <functional>

#include "uitoolkit/button_control.h"
#include "uitoolkit/fill_control.h"
#include "uitoolkit/host_registry.h"
#include "uitoolkit/host_window.h"
#include "uitoolkit/image_control.h"
#include "uitoolkit/layout_control.h"
#include "uitoolkit/text_control.h"
#include "uitoolkit/window_system.h"

using namespace UIControl;
using screens::AddControl;
using screens::Skin;

namespace {

struct ToolEntry {
  const char* name;
  const char* tip;
  int left;
};
// The name is at once the control's name, the middle of its picture file names and the word given
// to the sink. "text" must stay first, because Click opens the style panel for index 0. The lefts
// are 28 apart, which leaves 10 pixels between the 18-pixel buttons.
constexpr ToolEntry kTools[6] = {
    {"text", "文本", 12},        {"pencil", "画线条", 40},   {"arrow", "画箭头", 68},
    {"rectangle", "画方形", 96}, {"ellipse", "画圆形", 124}, {"eraser", "橡皮檫", 152},
};

struct ColourEntry {
  const char* name;
  int r, g, b;
};
// Click recognises a colour by a seven-character name beginning with "color", so a new entry has
// to keep that form. The order decides the place in the panel: "color24" has index 11, so it
// stands at left 133 (11 % 8 = 3) and, being past the first eight, at top 17.
constexpr ColourEntry kColours[16] = {
    {"color11", 255, 255, 255}, {"color12", 204, 204, 204}, {"color13", 255, 153, 0},
    {"color14", 255, 255, 0},   {"color15", 0, 255, 0},     {"color16", 0, 255, 255},
    {"color17", 74, 134, 232},  {"color18", 0, 0, 255},     {"color21", 0, 0, 0},
    {"color22", 67, 67, 67},    {"color23", 152, 0, 0},     {"color24", 255, 0, 0},
    {"color25", 153, 0, 255},   {"color26", 255, 0, 255},   {"color27", 234, 153, 153},
    {"color28", 255, 242, 204},
};
constexpr int kSwatchLefts[8] = {94, 107, 120, 133, 146, 159, 172, 185};

// Red goes into the lowest byte: "color13" (255, 153, 0) gives 0x000099FF. The channels are not
// masked, so each has to lie within 0..255.
constexpr std::uint32_t ColorRef(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
         (static_cast<std::uint32_t>(b) << 16);
}

void Show(UIControlBase* control, bool show) {
  control->SetVisible(show);
  control->ShowChildren(show);
}

// The toolbar's handler on its own controls. Counted; the toolbar forgets its callbacks
// (Reset) before it goes away.
class PptToolEvents final : public DefaultUIEventHandler {
 public:
  using Callback = std::function<int(UIControlBase*)>;
  Callback onClick, onPress, onEnter, onLeave;
  std::function<bool(UIControlBase*)> wantsArrow;

  // The callbacks capture the toolbar's `this`. Once they are empty, Call and OnSetCursor return
  // 0, so a control that still holds the handler no longer reaches the toolbar.
  void Reset() {
    onClick = onPress = onEnter = onLeave = nullptr;
    wantsArrow = nullptr;
  }
  int OnLButtonUp(UIControlBase* c, WParam, int, int) override { return Call(onClick, c); }
  int OnLButtonDown(UIControlBase* c, WParam, int, int) override { return Call(onPress, c); }
  int OnMouseEnter(UIControlBase* c) override { return Call(onEnter, c); }
  int OnMouseLeave(UIControlBase* c) override { return Call(onLeave, c); }
  int OnSetCursor(UIControlBase* c, int, int) override {
    if (!wantsArrow || !wantsArrow(c))
      return 0;
    WindowSystem().SetCursor(c->GetHwnd(), CursorKind::kArrow);
    return 1;
  }

 private:
  static int Call(const Callback& callback, UIControlBase* c) {
    if (!callback)
      return 0;
    // The copy keeps the callable and its captures alive for the whole call, even if the callback
    // leads to Reset, which empties the member that `callback` refers to.
    Callback keep = callback;
    return keep(c);
  }
};

// The cast holds because the constructor fills events_ with a PptToolEvents and nothing replaces
// it; the header knows just the base class.
PptToolEvents* Events(const RefPtr<DefaultUIEventHandler>& events) {
  return static_cast<PptToolEvents*>(events.get());
}

}  // namespace

PptTool::PptTool(PptManager* presentations)
    : presentations_(presentations), events_(MakeRef<PptToolEvents>()) {
  PptToolEvents* events = Events(events_);
  events->onClick = [this](UIControlBase* c) {
    // Disabled buttons are turned away here and not in Click, because direct callers of Click may
    // name a disabled button and still expect it to act.
    if (!c->IsEnabled())
      return 0;
    return Click(c->GetName());
  };
  events->onPress = [this](UIControlBase* c) { return OnPress(c); };
  // All controls share one handler, so the tool buttons are picked out by pointer; entering the
  // page buttons, the colours or the backgrounds shows no tip.
  events->onEnter = [this](UIControlBase* c) {
    for (auto& tool : tools_) {
      if (c == tool.get())
        ShowTip(c);
    }
    return 0;
  };
  events->onLeave = [this](UIControlBase*) {
    HideTip();
    return 0;
  };
  events->wantsArrow = [this](UIControlBase* c) { return c == bkg_.get() || c == panel_.get(); };
}

// Both borrowed links back to this object are cut before it goes. Without Build, listening_ is
// false and sizes_ is null, so just the callbacks are dropped.
PptTool::~PptTool() {
  if (listening_)
    presentations_->RemoveHandler(kHandlerName);
  if (sizes_)
    sizes_->SetEventSink(nullptr);
  Events(events_)->Reset();
}

void PptTool::Build(UIControlBase* parent) {
  PptToolEvents* events = Events(events_);
  auto edge =
      AddControl<FillControl>(parent, kFillControl, "tooledge", "relative:lbrb", 0, -32, 0, 0);
  edge->SetColor(137, 137, 137, 255);
  edge_ = RefPtr<UIControlBase>(edge.get());
  auto bkg =
      AddControl<FillControl>(edge.get(), kFillControl, "bkg", "relative:ltrb", 1, 1, -1, -1);
  bkg->SetColor(242, 242, 242);
  bkg->AddEventHandler(events);
  bkg_ = RefPtr<UIControlBase>(bkg.get());
  for (int i = 0; i < 6; ++i) {
    const ToolEntry& t = kTools[i];
    tools_[i] = AddControl<ButtonControl>(bkg.get(), kButtonControl, t.name, "relative:ltlt",
                                          t.left, 6, t.left + 18, 24);
    std::string normal = Skin(std::string("tool_") + t.name + "_normal.png");
    std::string hover = Skin(std::string("tool_") + t.name + "_hover.png");
    // The hover picture fills the three other states too. SelectTool depends on this: it takes the
    // highlighted look from the kDisabled slot.
    tools_[i]->SetImages(normal, hover, hover, hover);
    tools_[i]->AddEventHandler(events);
  }
  auto line = AddControl<ImageControl>(bkg.get(), kImageControl, "toolline", "relative:ltlt", 170,
                                       6, 208, 24);
  line->SetImage(Skin("tool_line.png"));
  prev_ = AddControl<ButtonControl>(bkg.get(), kButtonControl, "prev", "relative:ltlt", 208, 6, 226,
                                    24);
  prev_->SetImages(Skin("tool_prev_normal.png"), Skin("tool_prev_hover.png"),
                   Skin("tool_prev_hover.png"), Skin("tool_prev_normal.png"));
  prev_->AddEventHandler(events);
  pageInfo_ =
      AddControl<TextControl>(bkg.get(), kTextControl, "pageinfo", "relative:ltlb", 226, 2, 286, 0);
  pageInfo_->SetText("1/1");
  pageInfo_->AddAlignment(kAlignCenter | kAlignVCenter);
  pageInfo_->SetTextColor(0, 0, 0);
  pageInfo_->SetFontHeight(12);
  next_ = AddControl<ButtonControl>(bkg.get(), kButtonControl, "next", "relative:ltlt", 286, 6, 304,
                                    24);
  next_->SetImages(Skin("tool_next_normal.png"), Skin("tool_next_hover.png"),
                   Skin("tool_next_hover.png"), Skin("tool_next_normal.png"));
  next_->AddEventHandler(events);
  tip_ = AddControl<ImageControl>(bkg.get(), kImageControl, "promptbkg", "relative:ltlt", 0, 0, 66,
                                  35);
  tip_->SetImage(Skin("tool_prompt_bkg.png"));
  tipText_ =
      AddControl<TextControl>(tip_.get(), kTextControl, "prompttxt", "relative:ltrt", 0, 5, 0, 25);
  tipText_->AddAlignment(kAlignCenter | kAlignVCenter);
  tipText_->SetTextColor(255, 255, 255);
  tipText_->SetFontHeight(12);
  Show(tip_.get(), false);

  // The text style panel sits in the owner's area above the bar.
  panel_ =
      AddControl<ImageControl>(parent, kImageControl, "textbkg", "relative:ltlt", 0, 0, 201, 43);
  panel_->SetImage(Skin("toolbar_textinfo_bkg.png"));
  panel_->AddEventHandler(events);
  sizes_ = AddControl<ComboBoxListControl>(panel_.get(), kComboBoxListControl, "textsize",
                                           "relative:ltlt", 6, 4, 50, 26);
  sizes_->SetBackgroundImage(Skin("textinfo_size_combo.png"));
  sizes_->SetMargins(5, 0, 25, 0);
  for (int size : kSizes)
    sizes_->AddString(std::to_string(size));
  sizes_->SetCurSel(1);
  // Attached after the list is filled and preselected, so nothing done to the list during set-up
  // can reach OnSelectionChanged.
  sizes_->SetEventSink(this);
  auto frame =
      AddControl<FillControl>(panel_.get(), kFillControl, "", "relative:ltlt", 65, 4, 89, 28);
  frame->SetColor(121, 121, 121);
  swatch_ = AddControl<FillControl>(frame.get(), kFillControl, "", "relative:ltrb", 1, 1, -1, -1);
  for (int i = 0; i < 16; ++i) {
    const ColourEntry& c = kColours[i];
    int left = kSwatchLefts[i % 8];
    int top = i < 8 ? 4 : 17;
    auto colour = AddControl<ImageControl>(panel_.get(), kImageControl, c.name, "relative:ltlt",
                                           left, top, left + 11, top + 11);
    colour->SetImage(Skin(std::string(c.name) + ".png"));
    colour->AddEventHandler(events);
  }

  // Needs swatch_ and sizes_ to exist. A sink set before Build hears of the starting style here:
  // 0x000000FF and 20 pixels (kSizes[1]).
  SetColor("color24");
  // Hidden from the start, whatever ShowTextPanel thinks the state was.
  Show(panel_.get(), false);
  // Comes after the controls are built, because OnPptLoadFinish goes straight to ShowCounter,
  // which uses prev_, next_ and pageInfo_ without a null check.
  listening_ = presentations_->AddHandler(kHandlerName, this);
  ShowCounter(1);
}

void PptTool::ShowTextPanel(bool show) {
  if (!panel_ || panel_->IsVisible() == show)
    return;
  Show(panel_.get(), show);
  Show(sizes_.get(), show);
  // Hidden, it leaves the page under it to be painted again.
  panel_->Invalidate();
}

bool PptTool::textPanelShown() const {
  return panel_ && panel_->IsVisible();
}

// Returns 1 when the name was taken and 0 for an unknown one. A colour returns before the panel is
// closed, so several colours can be tried in a row; any other name closes the panel first.
int PptTool::Click(std::string_view name) {
  if (name.size() == 7 && name.substr(0, 5) == "color") {
    SetColor(name);
    return 1;
  }
  ShowTextPanel(false);
  if (name == "prev" || name == "next") {
    int page = name == "prev" ? presentations_->PrevPage() : presentations_->NextPage();
    ShowCounter(page);
    bkg_->Invalidate();
    return 1;
  }
  for (int i = 0; i < 6; ++i) {
    if (name != kTools[i].name)
      continue;
    // The sink hears of the tool after selectedTool() has changed. The text tool's panel was
    // closed above and opens again here, also when that tool was already selected.
    SelectTool(tools_[i].get());
    if (sink_)
      sink_->OnToolChosen(this, kTools[i].name);
    if (i == 0)
      ShowTextPanel(true);
    return 1;
  }
  return 0;
}

// Moves the highlight by swapping pictures. With "pencil" selected, a click on "arrow" gives arrow
// its hover picture as the normal one, gives pencil back tool_pencil_normal.png from savedNormal_,
// and then keeps tool_arrow_normal.png there for the next change.
void PptTool::SelectTool(ButtonControl* button) {
  // A second pass over the selected button would save its highlighted picture as the normal one,
  // and the highlight would then stay after another tool is chosen.
  if (button == selected_)
    return;
  // The selected tool keeps its highlight: its normal picture becomes the hover one.
  std::string saved = button->GetImagePath(ButtonControl::kNormal);
  button->SetNormalImage(button->GetImagePath(ButtonControl::kDisabled));
  button->Invalidate();
  if (selected_) {
    selected_->SetNormalImage(savedNormal_);
    selected_->Invalidate();
  }
  // Overwritten only now, since the lines above still needed the previous button's picture.
  savedNormal_ = saved;
  selected_ = button;
}

std::string PptTool::selectedTool() const {
  return selected_ ? selected_->GetName() : std::string();
}

// A name that is not in the table changes nothing and reports nothing. color_ is stored before the
// sink is called, so colorRef() already agrees with the event.
void PptTool::SetColor(std::string_view name) {
  for (const ColourEntry& c : kColours) {
    if (name != c.name)
      continue;
    color_ = ColorRef(c.r, c.g, c.b);
    swatch_->SetColor(c.r, c.g, c.b);
    swatch_->Invalidate();
    if (sink_)
      sink_->OnStyleChanged(this, color_, SelectedSize());
    return;
  }
}

int PptTool::SelectedSize() const {
  int index = sizes_ ? sizes_->GetCurSel() : 1;
  // No selection (a negative index) or one beyond the table falls back to index 1, 20 pixels; the
  // same size is given before Build.
  if (index < 0 || index >= 6)
    index = 1;
  return kSizes[index];
}

void PptTool::OnSelectionChanged(ComboBoxListControl*) {
  if (sink_)
    sink_->OnStyleChanged(this, color_, SelectedSize());
}

// Of five pages, page 1 disables "prev", page 5 disables "next", and page 3 leaves both enabled
// under "3/5". Both are enabled first, so a button disabled at one end comes back on the next
// turn.
void PptTool::ShowCounter(int page) {
  int count = presentations_->GetPageCount();
  // Without pages `page` is ignored and the sink is not called, so it never receives a page number
  // that does not exist.
  if (count == 0) {
    prev_->SetEnabled(false);
    next_->SetEnabled(false);
    pageInfo_->SetText("0/0");
    pageInfo_->Invalidate();
    return;
  }
  prev_->SetEnabled(true);
  next_->SetEnabled(true);
  // With a single page "next" stays enabled; turning then does nothing.
  if (page == 1)
    prev_->SetEnabled(false);
  else if (page == count)
    next_->SetEnabled(false);
  // Two 32-bit numbers take at most 11 characters each; with the slash and the final zero that is
  // 24, so 32 are enough.
  char text[32];
  std::snprintf(text, sizeof text, "%d/%d", page, count);
  pageInfo_->SetText(text);
  pageInfo_->Invalidate();
  if (sink_)
    sink_->OnPageShown(this, page);
}

std::string PptTool::counterText() const {
  return pageInfo_ ? pageInfo_->GetText() : std::string();
}

void PptTool::OnPptLoadFinish(PptManager*) {
  ShowCounter(1);
}

int PptTool::OnPress(UIControlBase* control) {
  // The window takes the keyboard focus (an open text box is committed).
  if (HostWindowBase* host = FindHost(control->GetHwnd()))
    host->SetFocus();
  control->InvalidateWindow();
  // The bar lies over the bottom of the page: the press must not go on to begin a
  // stroke under it (the release would end that stroke instead of clicking).
  return 1;
}

// Centres the 66 by 35 bubble over the button, its lower edge 5 pixels above it. For "pencil"
// (left 40, right 58, top 6) the middle is 49, so the bubble spans 16 to 82 across and -34 to 1
// down, reaching above the bar.
void PptTool::ShowTip(UIControlBase* button) {
  std::string name = button->GetName();
  for (const ToolEntry& t : kTools) {
    if (name == t.name)
      tipText_->SetText(t.tip);
  }
  Rect b = button->GetRect();
  Rect area = bkg_->GetRect();
  int middle = (b.left + b.right) / 2 - area.left;
  int bottom = b.top - area.top - 5;
  tip_->SetLayout("relative:ltlt", middle - 33, bottom - 35, middle + 33, bottom);
  Show(tip_.get(), true);
  // The offsets were made relative to bkg_, the bubble's parent, so Layout gets that same
  // rectangle.
  tip_->Layout(area);
  tip_->Invalidate();
}

// Leaving any control that has the shared handler ends here, so a tip that is not showing, or not
// built yet, is a normal case.
void PptTool::HideTip() {
  if (!tip_ || !tip_->IsVisible())
    return;
  tip_->Invalidate();
  Show(tip_.get(), false);
}

// Searches from the parent given to Build, not from the bar: the style panel is a sibling of
// edge_, and a search below edge_ would miss it and its colours. Null before Build.
UIControlBase* PptTool::Find(std::string_view name) const {
  UIControlBase* root = edge_ ? edge_->GetParent() : nullptr;
  return root ? root->FindChildByName(name) : nullptr;
}

UIControlBase* PptTool::tipBubble() const {
  return tip_.get();
}
