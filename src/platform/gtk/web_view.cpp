#include "platform/gtk/web_view.h"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <utility>

#include "platform/debug_log.h"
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

constexpr char kLog[] = "platform/gtk";

const char* DownloadAddress(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// Every download is cancelled as it starts, before anything is written: a page saved
// by a link's "download" attribute, a script or the context menu alike.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  DebugLog(kLog, "web page: download of %s refused", DownloadAddress(download));
  webkit_download_cancel(download);
}

// The context every view of the process shares, made with the first view and kept
// until the process ends (the browser's processes belong to it). The page's process is
// watched every second and killed past the memory limit; the storage goes below
// `storageFolder`, or stays in memory without one.
WebKitWebContext* SharedContext(const std::string& storageFolder) {
  static WebKitWebContext* const context = [&] {
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, kWebPageMemoryLimitMb);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(memory, 1.0);
    WebKitWebsiteDataManager* data =
        storageFolder.empty()
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new(
                  "base-data-directory", (storageFolder + "/data").c_str(), "base-cache-directory",
                  (storageFolder + "/cache").c_str(), nullptr);
    auto* made =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                        "memory-pressure-settings", memory, nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(memory);
    g_signal_connect(made, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
    return made;
  }();
  return context;
}

// True for a response the server asks to be saved ("Content-Disposition: attachment").
bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition =
      headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (!disposition)
    return false;
  while (*disposition == ' ' || *disposition == '\t')
    ++disposition;
  return g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

}  // namespace

struct NativeWebView::Impl {
  std::string storageFolder;
  GtkWidget* view = nullptr;  // owned by one reference of ours
  bool visible = true;
  int refused = 0;

  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer data) {
    // A page may not open windows of its own; the request is refused.
    ++static_cast<Impl*>(data)->refused;
    return nullptr;
  }

  // A response that would be saved instead of shown (an attachment, a type the view
  // cannot show) is dropped: the page stays as it was and nothing reaches the disk.
  static gboolean OnDecidePolicy(WebKitWebView*,
                                 WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type,
                                 gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
      return FALSE;
    auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
    if (IsAttachment(response) ||
        !webkit_response_policy_decision_is_mime_type_supported(responseDecision)) {
      const char* uri = webkit_uri_response_get_uri(response);
      DebugLog(kLog, "web page: %s is not shown (it would be saved)", uri ? uri : "");
      webkit_policy_decision_ignore(decision);
    } else {
      webkit_policy_decision_use(decision);
    }
    return TRUE;
  }

  // The dialogs a page could open over the window (printing, choosing a file or a
  // colour) are refused at once: a modal one would lock the window the page is in.
  static gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) {
    DebugLog(kLog, "web page: printing refused");
    return TRUE;
  }
  static gboolean OnFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    DebugLog(kLog, "web page: file chooser refused");
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  static gboolean OnColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
    DebugLog(kLog, "web page: colour chooser refused");
    webkit_color_chooser_request_cancel(request);
    return TRUE;
  }
  // Camera, microphone, location, notifications and the rest: the program owns the
  // devices, and the page gets its answer without a question to the teacher.
  static gboolean OnPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    DebugLog(kLog, "web page: %s refused", G_OBJECT_TYPE_NAME(request));
    webkit_permission_request_deny(request);
    return TRUE;
  }
  static gboolean OnFullscreen(WebKitWebView*, gpointer) {
    DebugLog(kLog, "web page: fullscreen refused");
    return TRUE;
  }
  // The page's process ended under the view: killed past the memory limit, or crashed.
  // The view shows an empty page; the page is not loaded again, for a page that grows
  // without end would only be killed again.
  static void OnProcessEnded(WebKitWebView* view,
                             WebKitWebProcessTerminationReason reason,
                             gpointer) {
    DebugLog(kLog, "web page: its process ended (%s); the view is left empty",
             reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "past the memory limit"
             : reason == WEBKIT_WEB_PROCESS_CRASHED             ? "crashed"
                                                                : "ended by the program");
    const char* uri = webkit_web_view_get_uri(view);
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && g_strcmp0(uri, "about:blank") != 0)
      webkit_web_view_load_uri(view, "about:blank");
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
    webkit_settings_set_enable_fullscreen(settings, FALSE);
    GtkWidget* created =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedContext(storageFolder),
                                "settings", settings, nullptr));
    g_object_unref(settings);
    if (!created)
      return false;
    view = GTK_WIDGET(g_object_ref_sink(created));
    g_signal_connect(view, "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view, "print", G_CALLBACK(OnPrint), this);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(OnFileChooser), this);
    g_signal_connect(view, "run-color-chooser", G_CALLBACK(OnColorChooser), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(OnPermission), this);
    g_signal_connect(view, "enter-fullscreen", G_CALLBACK(OnFullscreen), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnProcessEnded), this);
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

NativeWebView::NativeWebView(std::string storageFolder) : impl_(std::make_unique<Impl>()) {
  impl_->storageFolder = std::move(storageFolder);
}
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
