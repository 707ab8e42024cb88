/*
 * Opens a drop-down list in a popup window of its own, paints it and reports the entry the user
 * picks. A single static pointer holds the open list, and PopupList closes an earlier one, turns
 * client coordinates into screen coordinates and asks the new list to place itself and grab the
 * input. Pointer and key events then move the lit entry or the scroll position, or end the list
 * through Finish. Finish deletes the list before it calls back, so an event handler must not touch
 * its object afterwards.
 */
#include "platform/gtk/popup_list.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/gtk/host_surface_impl.h"

namespace platform::gtk {
namespace {

constexpr int kFrame = 1;           // the frame's width, around the entries
constexpr int kMostRows = 30;       // a longer list scrolls
constexpr int kScrollBarWidth = 6;  // shown only when the list scrolls
constexpr int kWheelRows = 3;

// Channels run from 0 to 255; SetColour scales them to cairo's 0 to 1.
struct Rgb {
  int r, g, b;
};
constexpr Rgb kFrameColour{204, 204, 204};
constexpr Rgb kEntryColour{255, 255, 255};
constexpr Rgb kEntryText{41, 41, 41};
constexpr Rgb kLitColour{49, 162, 253};
constexpr Rgb kLitText{255, 255, 255};
constexpr Rgb kTrackColour{240, 240, 240};
constexpr Rgb kThumbColour{192, 192, 192};

void SetColour(cairo_t* cr, Rgb c) {
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

void Fill(cairo_t* cr, int x, int y, int width, int height, Rgb c) {
  SetColour(cr, c);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
}

class OpenList {
 public:
  // A `current` outside the items gives -1, which means no entry is lit.
  OpenList(std::vector<std::string> items,
           int current,
           PopupListStyle style,
           std::function<void(int)> chosen)
      : items_(std::move(items)),
        lit_(current >= 0 && current < static_cast<int>(items_.size()) ? current : -1),
        style_(std::move(style)),
        chosen_(std::move(chosen)) {}

  // Also cleans up after a Show that stopped at the grab, so each resource is tested before it is
  // released. Handlers are disconnected before the window is destroyed, so that its teardown
  // signals don't come back here.
  ~OpenList() {
    if (grabbed_)
      gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(window_)));
    if (host_) {
      g_signal_handlers_disconnect_by_data(host_, this);
      g_object_unref(host_);
    }
    if (window_) {
      g_signal_handlers_disconnect_by_data(window_, this);
      gtk_grab_remove(window_);
      gtk_widget_destroy(window_);
    }
  }
  OpenList(const OpenList&) = delete;
  OpenList& operator=(const OpenList&) = delete;

  // Places the list under (or, when it fits only there, over) the box at (boxX, boxY),
  // boxWidth × boxHeight on the screen, shows it and takes the pointer and keyboard.
  bool Show(GtkWidget* host, int boxX, int boxY, int boxWidth, int boxHeight) {
    host_ = GTK_WIDGET(g_object_ref(host));
    width_ = boxWidth;
    GdkDisplay* display = gtk_widget_get_display(host);
    // Stands in when no monitor is found: it starts at the box and reaches far down, which leaves
    // no room above and makes the list open downwards.
    GdkRectangle work{boxX, boxY, boxWidth, 32767};
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, boxX + boxWidth / 2, boxY))
      gdk_monitor_get_workarea(monitor, &work);
    const int count = static_cast<int>(items_.size());
    const int wanted = std::min(count, kMostRows);
    // Whole entries that fit on either side. With a work area from 0 to 1040, a box at y 900 of
    // height 24 and entries of 20, below is 114 / 20 = 5 and above is 898 / 20 = 44. Twelve items
    // then open upwards with 12 rows, a height of 242 and a top at 658.
    const int below = (work.y + work.height - (boxY + boxHeight) - 2 * kFrame) / style_.itemHeight;
    const int above = (boxY - work.y - 2 * kFrame) / style_.itemHeight;
    // Downwards is preferred: the list goes up only when it doesn't fit below and there is more
    // room above.
    const bool upwards = below < wanted && above > below;
    // At least one row is kept, even when neither side has room for one.
    rows_ = std::max(1, std::min(wanted, upwards ? above : below));
    height_ = rows_ * style_.itemHeight + 2 * kFrame;
    // Needs rows_, so it comes after the sizing. With 50 items, 30 rows and entry 40 lit, first_
    // becomes 11 and the lit entry is the bottom row.
    ShowEntry(lit_);

    // A popup window is not managed by the window manager, so its place must be worked out here,
    // and its keys come through the grab below.
    window_ = gtk_window_new(GTK_WINDOW_POPUP);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_COMBO);
    gtk_window_set_resizable(window, FALSE);
    if (GtkWidget* toplevel = gtk_widget_get_toplevel(host); GTK_IS_WINDOW(toplevel))
      gtk_window_set_transient_for(window, GTK_WINDOW(toplevel));
    gtk_widget_set_app_paintable(window_, TRUE);
    gtk_widget_set_size_request(window_, width_, height_);
    // A widget gets only the events it asks for. With the smooth mask a wheel may report deltas
    // instead of steps, and OnScroll takes both.
    gtk_widget_add_events(window_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                       GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                       GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(window_, "draw", G_CALLBACK(&OpenList::OnDraw), this);
    g_signal_connect(window_, "motion-notify-event", G_CALLBACK(&OpenList::OnMotion), this);
    g_signal_connect(window_, "button-press-event", G_CALLBACK(&OpenList::OnPress), this);
    g_signal_connect(window_, "button-release-event", G_CALLBACK(&OpenList::OnRelease), this);
    g_signal_connect(window_, "scroll-event", G_CALLBACK(&OpenList::OnScroll), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&OpenList::OnKey), this);
    g_signal_connect(window_, "grab-broken-event", G_CALLBACK(&OpenList::OnGrabBroken), this);
    // The list goes with the window it belongs to.
    g_signal_connect(host_, "unmap", G_CALLBACK(&OpenList::OnHostGone), this);
    g_signal_connect(host_, "destroy", G_CALLBACK(&OpenList::OnHostGone), this);
    gtk_window_move(window, boxX, upwards ? boxY - height_ : boxY + boxHeight);
    // The grab needs a window that exists and is on screen, so showing comes first.
    gtk_widget_show(window_);

    // Every click goes to the list while it is open: one outside closes it, and none
    // reaches the window under it. GTK's own grab puts the list above a running modal
    // dialog's, which would otherwise take its events.
    GdkGrabStatus status =
        gdk_seat_grab(gdk_display_get_default_seat(display), gtk_widget_get_window(window_),
                      GDK_SEAT_CAPABILITY_ALL, FALSE, nullptr, nullptr, nullptr, nullptr);
    // On failure the half-open list is left to the caller, whose reset runs the destructor.
    // grabbed_ is still false then, so nothing is ungrabbed.
    if (status != GDK_GRAB_SUCCESS)
      return false;
    grabbed_ = true;
    gtk_grab_add(window_);
    return true;
  }

 private:
  // Closes the list (this object goes) and then tells the choice, if any.
  static void Finish(OpenList* list, int choice);

  // The scroll bar takes its room only when items are hidden: a width of 200 leaves 198 for the
  // entries without it and 192 with it.
  int EntryWidth() const {
    return width_ - 2 * kFrame - (static_cast<int>(items_.size()) > rows_ ? kScrollBarWidth : 0);
  }
  // The entry at a point of the list; -1 for the frame, the scroll bar or outside.
  int EntryAt(double x, double y) const {
    // y is tested before the division because a small negative value would be cut to row 0 and
    // make the top frame count as the first entry.
    if (x < kFrame || x >= kFrame + EntryWidth() || y < kFrame)
      return -1;
    // With entries of 20 and first_ at 5, a y of 45 gives 44 / 20 = row 2, which is entry 7.
    int row = static_cast<int>((y - kFrame) / style_.itemHeight);
    if (row >= rows_)
      return -1;
    int index = first_ + row;
    return index < static_cast<int>(items_.size()) ? index : -1;
  }
  // Scrolls just far enough to bring `index` into view, then keeps first_ within the list. An
  // index of -1 does only the second part, which is how OnScroll uses it.
  void ShowEntry(int index) {
    const int count = static_cast<int>(items_.size());
    if (index >= 0) {
      if (index < first_)
        first_ = index;
      else if (index >= first_ + rows_)
        first_ = index - rows_ + 1;
    }
    // The upper bound is 0 when everything fits, so a short list can't scroll.
    first_ = std::clamp(first_, 0, std::max(0, count - rows_));
  }
  void Light(int index) {
    // Pointer motion inside one entry arrives many times; without this test each event would cause
    // a redraw.
    if (index == lit_)
      return;
    lit_ = index;
    ShowEntry(index);
    gtk_widget_queue_draw(window_);
  }

  void Paint(cairo_t* cr) const {
    // The frame colour covers the whole list first; the entries and scroll bar painted over it
    // leave just the edge visible.
    Fill(cr, 0, 0, width_, height_, kFrameColour);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, style_.fontFamily.c_str());
    pango_font_description_set_weight(font, PANGO_WEIGHT_NORMAL);
    // An absolute size is in pixels, in Pango units, so the screen's resolution setting doesn't
    // change the text size.
    pango_font_description_set_absolute_size(font, style_.pixelHeight * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // Keeps an item that contains line breaks on one line.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    const int entryWidth = EntryWidth();
    for (int row = 0; row < rows_ && first_ + row < static_cast<int>(items_.size()); ++row) {
      const int index = first_ + row;
      const bool lit = index == lit_;
      const int top = kFrame + row * style_.itemHeight;
      Fill(cr, kFrame, top, entryWidth, style_.itemHeight, lit ? kLitColour : kEntryColour);
      const std::string& text = items_[index];
      // An empty item still has its background painted, and can be lit and chosen.
      if (text.empty())
        continue;
      pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
      int textWidth = 0;
      int textHeight = 0;
      pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
      // The clip keeps long text out of the scroll bar and the frame. Save and restore undo it for
      // each row; clips only ever shrink, so otherwise the next row would be invisible.
      cairo_save(cr);
      cairo_rectangle(cr, kFrame, top, entryWidth, style_.itemHeight);
      cairo_clip(cr);
      SetColour(cr, lit ? kLitText : kEntryText);
      // Centres the text in its row: a height of 16 in an entry of 20 starts 2 pixels down.
      cairo_move_to(cr, kFrame + style_.textLeft, top + (style_.itemHeight - textHeight) / 2);
      pango_cairo_show_layout(cr, layout);
      cairo_restore(cr);
    }
    g_object_unref(layout);
    const int count = static_cast<int>(items_.size());
    if (count > rows_) {
      const int track = rows_ * style_.itemHeight;
      const int left = width_ - kFrame - kScrollBarWidth;
      Fill(cr, left, kFrame, kScrollBarWidth, track, kTrackColour);
      // The thumb's share of the track is the share of entries shown, but at least 10 pixels so
      // that it stays visible. With 60 items, 30 rows and entries of 20, the track is 600 and the
      // thumb 300. At the last position, first_ = 30, its top is 1 + 300 * 30 / 30 = 301, so it
      // ends exactly at the track's end.
      const int thumb = std::max(10, track * rows_ / count);
      const int top = kFrame + (track - thumb) * first_ / (count - rows_);
      Fill(cr, left + 1, top, kScrollBarWidth - 2, thumb, kThumbColour);
    }
  }

  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<OpenList*>(data);
    // Drawn as the windows of the toolkit are, into a picture first, so the text looks
    // the same as the closed box's.
    cairo_surface_t* picture =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, self->width_, self->height_);
    cairo_t* dc = cairo_create(picture);
    self->Paint(dc);
    cairo_destroy(dc);
    cairo_surface_flush(picture);
    // Replaces what the window holds instead of blending with it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(picture);
    return TRUE;
  }
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<OpenList*>(data);
    int index = self->EntryAt(event->x, event->y);
    // Over the frame, the scroll bar or outside, the last lit entry stays lit, so Return can still
    // pick it.
    if (index >= 0)
      self->Light(index);
    return TRUE;
  }
  static gboolean OnPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<OpenList*>(data);
    // The grab reports clicks elsewhere relative to this window, so an outside click shows up as
    // coordinates beyond its edges. A press inside does nothing yet; the choice is made on
    // release.
    const bool inside =
        event->x >= 0 && event->y >= 0 && event->x < self->width_ && event->y < self->height_;
    if (!inside)
      Finish(self, -1);
    return TRUE;
  }
  static gboolean OnRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<OpenList*>(data);
    if (event->button != 1)
      return TRUE;
    // A release that is not on an entry leaves the list open, so the button press that opened it
    // can be let go over the box. Pressing, dragging to an entry and releasing picks that entry.
    int index = self->EntryAt(event->x, event->y);
    if (index >= 0)
      Finish(self, index);
    return TRUE;
  }
  static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* self = static_cast<OpenList*>(data);
    int rows = 0;
    if (event->direction == GDK_SCROLL_UP)
      rows = -kWheelRows;
    else if (event->direction == GDK_SCROLL_DOWN)
      rows = kWheelRows;
    else if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0)
      rows = event->delta_y < 0 ? -kWheelRows : kWheelRows;
    if (rows != 0) {
      // May step past either end for a moment; ShowEntry(-1) brings it back, so 1 - 3 = -2 becomes
      // 0. The lit entry is unchanged and may scroll out of view.
      self->first_ += rows;
      self->ShowEntry(-1);
      gtk_widget_queue_draw(self->window_);
    }
    return TRUE;
  }
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<OpenList*>(data);
    const int last = static_cast<int>(self->items_.size()) - 1;
    switch (event->keyval) {
      case GDK_KEY_Escape:
        Finish(self, -1);
        break;
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
        // With nothing lit this passes -1, which closes the list without a choice.
        Finish(self, self->lit_);
        break;
      case GDK_KEY_Up:
      case GDK_KEY_KP_Up:
        // Stops at the ends without wrapping. From -1, both Up and Down light entry 0.
        self->Light(std::max(0, self->lit_ - 1));
        break;
      case GDK_KEY_Down:
      case GDK_KEY_KP_Down:
        self->Light(std::min(last, self->lit_ + 1));
        break;
      default:
        break;
    }
    // Unknown keys are swallowed too, so they have no effect elsewhere while the list is open.
    return TRUE;
  }
  static gboolean OnGrabBroken(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<OpenList*>(data);
    // The grab is already lost; clearing the flag keeps the destructor from ungrabbing the seat
    // again.
    self->grabbed_ = false;
    Finish(self, -1);
    return TRUE;
  }
  static void OnHostGone(GtkWidget*, gpointer data) { Finish(static_cast<OpenList*>(data), -1); }

  // Declared before lit_, because members are initialised in this order and lit_ is checked
  // against the size of items_.
  std::vector<std::string> items_;
  int lit_;
  PopupListStyle style_;
  std::function<void(int)> chosen_;
  GtkWidget* host_ = nullptr;    // a reference held while the list is open
  GtkWidget* window_ = nullptr;  // owned
  int width_ = 0;
  int height_ = 0;
  int rows_ = 1;   // entries shown at once
  int first_ = 0;  // the first entry shown
  bool grabbed_ = false;
};

// At most one list is open at a time, and this pointer owns it; null means none is open.
std::unique_ptr<OpenList>& TheOpenList() {
  static std::unique_ptr<OpenList> list;
  return list;
}

void OpenList::Finish(OpenList* list, int choice) {
  // reset() empties the pointer before it deletes, so a signal that arrives during the destruction
  // fails this test and can't delete the list twice.
  if (TheOpenList().get() != list)
    return;
  // Moved out first because the next line destroys the list that holds it. Calling it last lets
  // the callback open a new list or close the host.
  std::function<void(int)> chosen = std::move(list->chosen_);
  TheOpenList().reset();
  if (choice >= 0 && chosen)
    chosen(choice);
}

}  // namespace

// Returns true once the list is open; the choice comes later through `chosen`, which is not called
// when the list is dismissed. An earlier list is closed even when this call then fails.
bool PopupList(WindowHandle host,
               int x,
               int y,
               int width,
               int height,
               const std::vector<std::string>& items,
               int current,
               const PopupListStyle& style,
               std::function<void(int index)> chosen) {
  ClosePopupList();
  HostSurface* surface = FindSurface(host);
  // An item height of 0 would divide by zero in Show, and a width of 2 or less would leave no room
  // between the frame's sides.
  if (!surface || items.empty() || width <= 2 * kFrame || style.itemHeight <= 0)
    return false;
  GtkWidget* area = surface->impl()->area;
  GdkWindow* gdkWindow = area ? gtk_widget_get_window(area) : nullptr;
  // An unmapped area has no place on the screen to hang the list from.
  if (!gdkWindow || !gtk_widget_get_mapped(area))
    return false;
  int originX = 0;
  int originY = 0;
  gdk_window_get_origin(gdkWindow, &originX, &originY);
  // Stored before Show connects any signals, since Finish acts only on the list held here.
  TheOpenList() = std::make_unique<OpenList>(items, current, style, std::move(chosen));
  if (!TheOpenList()->Show(area, originX + x, originY + y, width, height)) {
    // The callback goes with the list and is not called.
    TheOpenList().reset();
    return false;
  }
  return true;
}

// Closes without reporting a choice, and does nothing when no list is open.
void ClosePopupList() {
  TheOpenList().reset();
}

bool IsPopupListOpen() {
  return TheOpenList() != nullptr;
}

}  // namespace platform::gtk
