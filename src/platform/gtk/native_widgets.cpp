/*
 * Wraps a GTK entry and a scrolled text view so that they can be created, styled and filled before
 * a host window exists. Bounds and visibility are remembered beside the widget, and Attach applies
 * them when it puts the widget into the host's fixed container. WidgetRef keeps the widget alive
 * while it has no parent or changes from one container to another. The entry's GTK signals run
 * through static handlers to the public callbacks, so the handlers must be disconnected before the
 * object goes.
 */
#include "platform/gtk/native_widgets.h"

#include <cstdio>

#include "platform/gtk/host_surface_impl.h"

namespace platform::gtk {
namespace {

// Holds one reference on a widget that may live outside any container.
struct WidgetRef {
  // Turns the floating reference of a new widget into an owned one. Without it the first container
  // would own the widget, and gtk_container_remove could free it during a move.
  GtkWidget* widget = nullptr;
  explicit WidgetRef(GtkWidget* w) : widget(GTK_WIDGET(g_object_ref_sink(w))) {}
  ~WidgetRef() {
    // Leaving the container drops the parent's reference; ours keeps the pointer valid for the
    // destroy call, and the final unref gives it up.
    if (GtkWidget* parent = gtk_widget_get_parent(widget))
      gtk_container_remove(GTK_CONTAINER(parent), widget);
    gtk_widget_destroy(widget);
    g_object_unref(widget);
  }
};

// Splits at commas and drops empty names, so "A,,serif" gives "A", serif. The three generic names
// stay unquoted because CSS would take a quoted one for the name of a real font.
std::string CssQuote(const std::string& families) {
  // "A,B,sans-serif" -> "A", "B", sans-serif
  std::string out;
  std::size_t start = 0;
  // The <= lets an empty string, or one ending in a comma, run through a last empty name, which is
  // skipped. When nothing is left, the result is sans-serif.
  while (start <= families.size()) {
    std::size_t end = families.find(',', start);
    if (end == std::string::npos)
      end = families.size();
    std::string name = families.substr(start, end - start);
    if (!name.empty()) {
      if (!out.empty())
        out += ", ";
      bool generic = name == "sans-serif" || name == "serif" || name == "monospace";
      out += generic ? name : "\"" + name + "\"";
    }
    start = end + 1;
  }
  return out.empty() ? "sans-serif" : out;
}

// Replaces the widget's own style provider. The old one is removed first, so repeated style
// changes don't pile up on the context. *provider keeps one reference for the caller to release.
void ApplyCss(GtkWidget* widget, GtkCssProvider** provider, const std::string& css) {
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  if (*provider) {
    gtk_style_context_remove_provider(context, GTK_STYLE_PROVIDER(*provider));
    g_object_unref(*provider);
  }
  *provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(*provider, css.c_str(), -1, nullptr);
  // One step above application priority, so these rules win over a style sheet installed for the
  // whole application.
  gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(*provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// Puts the widget into the host's container, or returns false and leaves it where it was when the
// host has none. x and y count only for a new placement; a widget already in this container is not
// moved.
bool PlaceInto(GtkWidget* widget, WindowHandle host, int x, int y) {
  GtkWidget* container = SurfaceContainer(host);
  if (!container)
    return false;
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent == container)
    return true;
  if (parent)
    gtk_container_remove(GTK_CONTAINER(parent), widget);
  gtk_fixed_put(GTK_FIXED(container), widget, x, y);
  return true;
}

// Without a parent only the size request takes effect; the callers keep x and y for PlaceInto.
// Sizes below 1 become 1, since GTK reads -1 as "use the natural size".
void MoveWidget(GtkWidget* widget, int x, int y, int width, int height) {
  if (GtkWidget* parent = gtk_widget_get_parent(widget))
    gtk_fixed_move(GTK_FIXED(parent), widget, x, y);
  gtk_widget_set_size_request(widget, width > 0 ? width : 1, height > 0 ? height : 1);
}

}  // namespace

// State behind NativeEntry. Its address is the data pointer of the signal handlers, so it must
// stay put while they are connected.
struct NativeEntry::Impl {
  NativeEntry* self;
  WidgetRef entry{gtk_entry_new()};
  GtkCssProvider* css = nullptr;
  int x = 0, y = 0;
  bool visible = true;
  bool masked = false;

  ~Impl() {
    // This body runs before the entry member is destroyed, so a focus or change signal sent while
    // the widget is torn down can't reach a dying object.
    g_signal_handlers_disconnect_by_data(entry.widget, this);
    if (css)
      g_object_unref(css);
  }

  static gboolean FocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->self->onFocusChanged)
      impl->self->onFocusChanged(true);
    // FALSE lets GTK's own focus handling run as well; TRUE would stop it.
    return FALSE;
  }
  static gboolean FocusOut(GtkWidget*, GdkEvent*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->self->onFocusChanged)
      impl->self->onFocusChanged(false);
    return FALSE;
  }
  static void Changed(GtkEditable*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->self->onChanged)
      impl->self->onChanged();
  }
};

NativeEntry::NativeEntry() : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  GtkWidget* entry = impl_->entry.widget;
  gtk_entry_set_has_frame(GTK_ENTRY(entry), FALSE);
  // An entry asks for room for many characters by default. Asking for one lets SetBounds make it
  // narrow, because a size request can't go below the widget's own minimum.
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
  g_signal_connect(entry, "focus-in-event", G_CALLBACK(&Impl::FocusIn), impl_.get());
  g_signal_connect(entry, "focus-out-event", G_CALLBACK(&Impl::FocusOut), impl_.get());
  g_signal_connect(entry, "changed", G_CALLBACK(&Impl::Changed), impl_.get());
  SetStyle(WidgetStyle{"sans-serif", 14, 0, 0, 0});
}

NativeEntry::~NativeEntry() = default;

bool NativeEntry::Attach(WindowHandle host) {
  if (!PlaceInto(impl_->entry.widget, host, impl_->x, impl_->y))
    return false;
  // A new GTK widget starts hidden, so this is where the remembered visibility first takes effect.
  gtk_widget_set_visible(impl_->entry.widget, impl_->visible);
  return true;
}

void NativeEntry::SetBounds(int x, int y, int width, int height) {
  impl_->x = x;
  impl_->y = y;
  MoveWidget(impl_->entry.widget, x, y, width, height);
}

void NativeEntry::SetVisible(bool visible) {
  impl_->visible = visible;
  // Before Attach only the flag is stored.
  if (gtk_widget_get_parent(impl_->entry.widget))
    gtk_widget_set_visible(impl_->entry.widget, visible);
}

// Setting a different text emits "changed", so onChanged runs for program changes as well as for
// typing.
void NativeEntry::SetText(const std::string& text) {
  gtk_entry_set_text(GTK_ENTRY(impl_->entry.widget), text.c_str());
}

std::string NativeEntry::Text() const {
  // The pointer belongs to the entry, so the text is copied. It is the real text, even while the
  // entry shows mask characters.
  const char* text = gtk_entry_get_text(GTK_ENTRY(impl_->entry.widget));
  return text ? text : "";
}

void NativeEntry::SetMaskChar(std::uint32_t codePoint) {
  GtkEntry* entry = GTK_ENTRY(impl_->entry.widget);
  impl_->masked = codePoint != 0;
  // With 0 the old mask character stays in the entry but is not shown. MaskChar therefore asks for
  // the visibility first: after SetMaskChar(42) it gives 42, after SetMaskChar(0) it gives 0.
  if (codePoint)
    gtk_entry_set_invisible_char(entry, codePoint);
  gtk_entry_set_visibility(entry, codePoint == 0);
}

bool NativeEntry::IsMasked() const {
  return impl_->masked;
}

std::uint32_t NativeEntry::MaskChar() const {
  GtkEntry* entry = GTK_ENTRY(impl_->entry.widget);
  return gtk_entry_get_visibility(entry) ? 0 : gtk_entry_get_invisible_char(entry);
}

// Rebuilds the whole rule from `style`. Clearing the theme's background, border, padding and
// minimum height lets the picture behind show through and keeps the theme from making the entry
// larger than its bounds.
void NativeEntry::SetStyle(const WidgetStyle& style) {
  char css[1024];
  std::snprintf(css, sizeof css,
                "entry { background: transparent; background-image: none; border: none; "
                "box-shadow: none; outline: none; padding: 0; margin: 0; min-height: 0; "
                "color: rgb(%d,%d,%d); font-family: %s; font-size: %dpx; "
                "font-weight: normal; }",
                style.r, style.g, style.b, CssQuote(style.fontFamily).c_str(), style.pixelHeight);
  ApplyCss(impl_->entry.widget, &impl_->css, css);
}

void NativeEntry::SelectAll() {
  // An end of -1 means the end of the text.
  gtk_editable_select_region(GTK_EDITABLE(impl_->entry.widget), 0, -1);
}

void NativeEntry::Focus() {
  gtk_widget_grab_focus(impl_->entry.widget);
}

bool NativeEntry::HasFocus() const {
  // True only while the window has the keyboard too; being the focus widget of an inactive window
  // is not enough.
  return gtk_widget_has_focus(impl_->entry.widget);
}

int NativeEntry::CaretPosition() const {
  // Counts characters, not bytes: after a single "é" it is 1, although Text() holds two bytes.
  return gtk_editable_get_position(GTK_EDITABLE(impl_->entry.widget));
}

bool NativeEntry::Allocation(int* x, int* y, int* width, int* height) const {
  GtkWidget* entry = impl_->entry.widget;
  // An unmapped widget has no useful allocation, so the outputs are left untouched and the caller
  // must check the result.
  if (!gtk_widget_get_mapped(entry))
    return false;
  GtkAllocation allocation;
  gtk_widget_get_allocation(entry, &allocation);
  *x = allocation.x;
  *y = allocation.y;
  *width = allocation.width;
  *height = allocation.height;
  return true;
}

// `view` is a plain pointer: the scroller owns it once it is added, and destroying the scroller
// destroys it too. Placement and visibility act on the scroller.
struct NativeTextView::Impl {
  WidgetRef scroller{gtk_scrolled_window_new(nullptr, nullptr)};
  GtkWidget* view = gtk_text_view_new();
  int x = 0, y = 0;
  bool visible = true;
};

NativeTextView::NativeTextView() : impl_(std::make_unique<Impl>()) {
  gtk_container_add(GTK_CONTAINER(impl_->scroller.widget), impl_->view);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(impl_->view), GTK_WRAP_WORD_CHAR);
  // Shown once here, so that showing or hiding the scroller alone decides whether the text is
  // seen.
  gtk_widget_show(impl_->view);
}

NativeTextView::~NativeTextView() = default;

bool NativeTextView::Attach(WindowHandle host) {
  if (!PlaceInto(impl_->scroller.widget, host, impl_->x, impl_->y))
    return false;
  gtk_widget_set_visible(impl_->scroller.widget, impl_->visible);
  return true;
}

void NativeTextView::SetBounds(int x, int y, int width, int height) {
  impl_->x = x;
  impl_->y = y;
  MoveWidget(impl_->scroller.widget, x, y, width, height);
}

void NativeTextView::SetVisible(bool visible) {
  impl_->visible = visible;
  if (gtk_widget_get_parent(impl_->scroller.widget))
    gtk_widget_set_visible(impl_->scroller.widget, visible);
}

void NativeTextView::SetText(const std::string& text) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(impl_->view));
  gtk_text_buffer_set_text(buffer, text.c_str(), -1);
}

std::string NativeTextView::Text() const {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(impl_->view));
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // Returns a new copy that the caller owns, so it is freed once the string has taken its content.
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

}  // namespace platform::gtk
