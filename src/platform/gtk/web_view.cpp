#include "platform/gtk/web_view.h"

#include <webkit2/webkit2.h>

#include <cstdlib>

#include "platform/gtk/host_surface_impl.h"

namespace platform::gtk {
namespace {

// Settings the web process needs under Xvfb and as root (CI machines): no GPU and no
// DMA-BUF sharing there, so pictures are rendered in software and shared by memory.
// The environment must be set before WebKit starts its first process; a value the user
// set stays.
void PrepareWebKitEnvironment() {
  static bool done = false;
  if (done)
    return;
  done = true;
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
}

}  // namespace

struct NativeWebView::Impl {
  GtkWidget* view = nullptr;  // owned by one reference of ours
  bool visible = true;
  int refused = 0;

  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer data) {
    // A page may not open windows of its own; the request is refused.
    ++static_cast<Impl*>(data)->refused;
    return nullptr;
  }

  bool Make() {
    if (view)
      return true;
    PrepareWebKitEnvironment();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    GtkWidget* created = webkit_web_view_new_with_settings(settings);
    g_object_unref(settings);
    if (!created)
      return false;
    view = GTK_WIDGET(g_object_ref_sink(created));
    g_signal_connect(view, "create", G_CALLBACK(OnCreate), this);
    return true;
  }

  ~Impl() {
    if (!view)
      return;
    g_signal_handlers_disconnect_by_data(view, this);
    if (GtkWidget* parent = gtk_widget_get_parent(view))
      gtk_container_remove(GTK_CONTAINER(parent), view);
    gtk_widget_destroy(view);
    g_object_unref(view);
  }
};

NativeWebView::NativeWebView() : impl_(std::make_unique<Impl>()) {}
NativeWebView::~NativeWebView() = default;

bool NativeWebView::Attach(WindowHandle host, int x, int y, int width, int height) {
  GtkWidget* container = SurfaceContainer(host);
  if (!container || !impl_->Make())
    return false;
  GtkWidget* parent = gtk_widget_get_parent(impl_->view);
  if (parent != container) {
    if (parent)
      gtk_container_remove(GTK_CONTAINER(parent), impl_->view);
    gtk_fixed_put(GTK_FIXED(container), impl_->view, x, y);
  }
  SetBounds(x, y, width, height);
  gtk_widget_set_visible(impl_->view, impl_->visible);
  return true;
}

bool NativeWebView::attached() const {
  return impl_->view && gtk_widget_get_parent(impl_->view);
}

void NativeWebView::SetBounds(int x, int y, int width, int height) {
  if (!impl_->view)
    return;
  if (GtkWidget* parent = gtk_widget_get_parent(impl_->view))
    gtk_fixed_move(GTK_FIXED(parent), impl_->view, x, y);
  gtk_widget_set_size_request(impl_->view, width > 0 ? width : 1, height > 0 ? height : 1);
}

void NativeWebView::SetVisible(bool visible) {
  impl_->visible = visible;
  if (impl_->view)
    gtk_widget_set_visible(impl_->view, visible);
}

bool NativeWebView::Load(const std::string& address) {
  if (!impl_->view)
    return false;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(impl_->view), address.c_str());
  return true;
}

std::string NativeWebView::Address() const {
  if (!impl_->view)
    return {};
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(impl_->view));
  return uri ? uri : "";
}

bool NativeWebView::IsLoading() const {
  return impl_->view && webkit_web_view_is_loading(WEBKIT_WEB_VIEW(impl_->view));
}

int NativeWebView::RefusedWindows() const {
  return impl_->refused;
}

}  // namespace platform::gtk
