/*
 * Captures one monitor through the desktop portal's ScreenCast interface and keeps its newest
 * picture for the caller. A thread of its own runs a GLib main loop in which each D-Bus answer
 * starts the next step: properties, CreateSession, SelectSources, Start, OpenPipeWireRemote, then
 * a GStreamer pipeline on the returned descriptor. GStreamer's streaming thread copies pictures
 * into incoming_, and the caller's reads swap that with lent_ under frameLock_. Fail records the
 * first reason a capture ended; the loop then idles until the destructor quits it and Finish takes
 * everything down.
 */
#include "platform/portal/portal_screen_capture.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/debug_log.h"
#include "platform/portal/pipewire_node_watch.h"
#include "platform/thread_name.h"

namespace platform {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kScreenCastInterface[] = "org.freedesktop.portal.ScreenCast";
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";
constexpr guint32 kSourceMonitor = 1;
constexpr guint32 kCursorHidden = 1;
constexpr guint32 kCursorEmbedded = 2;
constexpr guint32 kPersistUntilRevoked = 2;
// Restore tokens and persist modes came with version 4 of the interface.
constexpr guint32 kFirstVersionWithTokens = 4;

// A picture as the compositor sent it, converted: top row first, width × 4 bytes a row.
struct Picture {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  bool empty() const { return pixels.empty(); }
};

// Takes the error over and frees it, so a caller must not clear it again. Null gives "unknown
// error".
std::string ErrorText(GError* error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

class PortalScreenCapture : public ScreenCapture {
 public:
  explicit PortalScreenCapture(PortalCaptureOptions options)
      : options_(std::move(options)),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)),
        cancellable_(g_cancellable_new()) {
    // Started in the body, not in the initializer list: Run uses members declared after thread_,
    // and those have their initial values only by now.
    thread_ = std::thread([this] { Run(); });
  }

  // Blocks until Run has returned, which includes Finish's Close call to the portal. It must not
  // run on the capture's own thread, for example from within onRestoreToken, because that thread
  // would then join itself.
  ~PortalScreenCapture() override {
    // Set before the cancellation, so the callbacks it sets off find the flag and drop their error
    // instead of reporting a failure.
    stopping_.store(true);
    g_cancellable_cancel(cancellable_);
    // Through the context: a quit posted before the loop runs would be lost.
    g_main_context_invoke_full(
        context_, G_PRIORITY_HIGH,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    thread_.join();
    g_object_unref(cancellable_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // The size of the newest picture, even one not taken yet, so a caller can learn of a new size
  // and then ask for it. It is 0 × 0 until the first picture arrives.
  ScreenArea DesktopArea() const override {
    std::lock_guard guard(frameLock_);
    const Picture& next = fresh_ ? incoming_ : lent_;
    return ScreenArea{0, 0, next.width, next.height};
  }

  Status CurrentStatus() const override {
    std::lock_guard guard(stateLock_);
    return status_;
  }
  std::string FailureReason() const override {
    std::lock_guard guard(stateLock_);
    return failure_;
  }
  bool SizedByItself() const override { return true; }
  bool UsesSharedMemory() const override { return false; }

  // Fills the target bottom row first from the newest picture of whatever size (0, 0 accepts any).
  // What the picture does not cover becomes zero: 1920 × 1080 asked of a 1280 × 720 picture copies
  // 1280 pixels into each of 720 rows, picture row 0 going to target row 1079, and leaves the rest
  // zero.
  bool Grab(int width, int height, std::uint8_t* target) override {
    if (width <= 0 || height <= 0 || !target)
      return false;
    TakeNewest(0, 0);
    if (lent_.empty())
      return false;
    const int visibleWidth = std::min(width, lent_.width);
    const std::size_t stride = static_cast<std::size_t>(lent_.width) * 4;
    const std::size_t targetStride = static_cast<std::size_t>(width) * 4;
    for (int row = 0; row < height; ++row) {
      std::uint8_t* out = target + targetStride * static_cast<std::size_t>(height - 1 - row);
      std::memset(out, 0, targetStride);
      if (row < lent_.height)
        std::memcpy(out, lent_.pixels.data() + stride * row,
                    static_cast<std::size_t>(visibleWidth) * 4);
    }
    return true;
  }

  bool CanLend(int width, int height) const override {
    std::lock_guard guard(frameLock_);
    // The desktop source asks before it reads a picture in bands: the size it asks for
    // is the one the first band's read may switch to.
    lendHeight_ = height;
    auto fits = [&](const Picture& p) {
      return !p.empty() && width > 0 && height > 0 && width <= p.width && height <= p.height;
    };
    // lent_ counts even when a newer picture does not fit: TakeNewest then refuses the newer one
    // and the read goes on lending the old.
    return (fresh_ && fits(incoming_)) || fits(lent_);
  }

  // Lends a pointer into lent_ without copying. The rows stay valid until the next Grab or the
  // next read from row 0, which may swap the pictures. Only the first band may switch, so all
  // bands of one pass come from the same picture.
  bool GrabRowsInPlace(int first, int width, int count, ScreenRows& rows) override {
    if (first < 0 || count <= 0 || width <= 0)
      return false;
    // The full height counts, not just this band's. With bands of 64 rows after CanLend(1920,
    // 1080), a new 1920 × 720 picture would satisfy the first band but fail the later ones, so it
    // has to wait.
    if (first == 0)
      TakeNewest(width, std::max(count, lendHeight_));
    if (lent_.empty() || width > lent_.width || first + count > lent_.height)
      return false;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(lent_.width) * 4;
    rows.top = lent_.pixels.data() + stride * first;
    rows.stride = stride;
    return true;
  }

  // Goes by arrival, not by content: a new picture with the same pixels counts as a change.
  bool UnchangedSinceLastGrab() override {
    std::lock_guard guard(frameLock_);
    return !lent_.empty() && !fresh_;
  }

 private:
  // ---- the capture's owner thread

  // The newest picture becomes the lent one when it is at least width × height (a
  // smaller one waits for the next read, which asks for its size).
  void TakeNewest(int width, int height) {
    std::lock_guard guard(frameLock_);
    if (!fresh_ || incoming_.width < width || incoming_.height < height)
      return;
    // Swapped, not copied: the lock is held only briefly, and the old lent buffer becomes the one
    // Keep fills next, so pictures of an unchanged size reuse its memory.
    std::swap(incoming_, lent_);
    fresh_ = false;
  }

  // ---- the capture's own thread: the conversation and the stream

  void Run() {
    SetCurrentThreadName("portalcapture");
    // GDBus delivers answers and signals to the context that is the thread's default when the call
    // or subscription is made. Without this push before Begin they would go to the global default
    // context, which this loop does not run.
    g_main_context_push_thread_default(context_);
    Begin();
    // Entered even when Begin has failed: the thread then waits here for the destructor's quit.
    g_main_loop_run(loop_);
    Finish();
    g_main_context_pop_thread_default(context_);
  }

  // The first reason stays; later ones, such as a stream error after the session was closed, are
  // dropped. It neither stops the loop nor the stream. The node watch calls it from PipeWire's
  // thread, so it touches nothing but the members under stateLock_.
  void Fail(const std::string& reason) {
    {
      std::lock_guard guard(stateLock_);
      if (status_ == Status::kFailed)
        return;
      status_ = Status::kFailed;
      failure_ = reason;
    }
    DebugLog("platform/portal", "screen capture failed: %s", reason.c_str());
  }

  // Opens the bus connection with blocking calls, then sets off the chain of asynchronous steps by
  // asking for the interface's properties.
  void Begin() {
    if (!gst_init_check(nullptr, nullptr, nullptr))
      return Fail("GStreamer cannot start");
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address)
      return Fail("no session bus: " + ErrorText(error));
    // A connection of our own: its signals come to this thread, and when it closes the
    // portal ends whatever session it still had.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable_, &error);
    g_free(address);
    if (!connection_)
      return Fail("no session bus: " + ErrorText(error));
    g_dbus_connection_call(connection_, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties",
                           "GetAll", g_variant_new("(s)", kScreenCastInterface),
                           G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, StepMs(),
                           cancellable_, &PortalScreenCapture::OnProperties, this);
  }

  int StepMs() const { return static_cast<int>(options_.stepLimit.count()); }

  static void OnProperties(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    auto* self = static_cast<PortalScreenCapture*>(data);
    if (!reply) {
      if (!self->stopping_.load())
        self->Fail("the desktop portal offers no screen capture: " + ErrorText(error));
      else
        g_clear_error(&error);
      return;
    }
    GVariant* properties = g_variant_get_child_value(reply, 0);
    // A property the portal does not have leaves its 0, which later means no persist options and a
    // hidden cursor.
    guint32 version = 0, cursorModes = 0;
    g_variant_lookup(properties, "version", "u", &version);
    g_variant_lookup(properties, "AvailableCursorModes", "u", &cursorModes);
    g_variant_unref(properties);
    g_variant_unref(reply);
    self->version_ = version;
    // The modes are a bit mask: 3 contains the embedded bit 2 and gives an embedded cursor, 1 does
    // not and gives a hidden one.
    self->cursorMode_ = (cursorModes & kCursorEmbedded) ? kCursorEmbedded : kCursorHidden;
    self->CreateSession();
  }

  // ---- requests: every call answers through its Request object's Response signal

  using Then = void (PortalScreenCapture::*)(GVariant* results);

  // Calls `method` with `options` (a{sv} being built; handle_token is added) after the
  // leading `arguments`, subscribed to the answer's signal first. `then` gets the
  // results of a successful answer; anything else, or no answer within `limit`, fails.
  void Ask(const char* step,
           const char* method,
           GVariant* arguments,
           GVariantBuilder* options,
           std::chrono::milliseconds limit,
           Then then) {
    // The counter gives each request a path of its own, so a late answer to an earlier step does
    // not arrive on the current step's path.
    const std::string token = "veltrano" + std::to_string(++requests_);
    g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    // The portal forms the request's path from the caller's unique bus name without its colon and
    // with dots turned into underscores: ":1.42" becomes "1_42".
    std::string sender = g_dbus_connection_get_unique_name(connection_) + 1;
    std::replace(sender.begin(), sender.end(), '.', '_');
    pending_ =
        Pending{step, then, "/org/freedesktop/portal/desktop/request/" + sender + "/" + token};
    Subscribe();
    // The call's own limit further down covers only the reply that names the Request object; this
    // timer also covers the wait for the Response signal after it.
    pending_.timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(pending_.timer, &PortalScreenCapture::OnStepTimeout, this, nullptr);
    g_source_attach(pending_.timer, context_);

    // (leading arguments..., a{sv}) in one tuple.
    std::vector<GVariant*> all;
    // Each child comes out as a reference of ours, after which the floating tuple that held them
    // is sunk and freed.
    if (arguments) {
      for (gsize i = 0; i < g_variant_n_children(arguments); ++i)
        all.push_back(g_variant_get_child_value(arguments, i));
      g_variant_unref(g_variant_ref_sink(arguments));
    }
    all.push_back(g_variant_builder_end(options));
    GVariant* parameters = g_variant_new_tuple(all.data(), all.size());
    // The new tuple holds its own references, so ours to the leading arguments are dropped. The
    // last entry came floating from the builder and the tuple took it over, so the loop stops
    // before it: for SelectSources only index 0, the session path, is released.
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
      g_variant_unref(all[i]);
    g_dbus_connection_call(connection_, kPortalName, kPortalPath, kScreenCastInterface, method,
                           parameters, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                           static_cast<int>(limit.count()), cancellable_,
                           &PortalScreenCapture::OnAsked, this);
  }

  // Needs pending_.path to be set. Separate from Ask because OnAsked subscribes again when the
  // portal names another path.
  void Subscribe() {
    pending_.subscription = g_dbus_connection_signal_subscribe(
        connection_, kPortalName, kRequestInterface, "Response", pending_.path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &PortalScreenCapture::OnResponse, this, nullptr);
  }

  // Afterwards `then` is null, which is how OnAsked and OnResponse tell that no step is waiting.
  // Harmless to call with nothing pending, as Finish may do.
  void EndPending() {
    if (pending_.subscription)
      g_dbus_connection_signal_unsubscribe(connection_, pending_.subscription);
    if (pending_.timer) {
      g_source_destroy(pending_.timer);
      g_source_unref(pending_.timer);
    }
    pending_ = Pending{};
  }

  // Handles only the reply that names the Request object; the step's results come through
  // OnResponse.
  static void OnAsked(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    auto* self = static_cast<PortalScreenCapture*>(data);
    if (!reply) {
      // A null `then` means the step has already ended, for example by its timer, which has
      // reported the failure itself.
      if (self->stopping_.load() || !self->pending_.then) {
        g_clear_error(&error);
        return;
      }
      const std::string step = self->pending_.step;
      self->EndPending();
      self->Fail(step + ": " + ErrorText(error));
      return;
    }
    // Borrowed from reply, so it is copied into pending_.path before reply is released.
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    // Portals before version 0.9 answered on a path of their own choice.
    if (self->pending_.then && self->pending_.path != handle) {
      g_dbus_connection_signal_unsubscribe(self->connection_, self->pending_.subscription);
      self->pending_.path = handle;
      self->Subscribe();
    }
    g_variant_unref(reply);
  }

  static void OnResponse(GDBusConnection*,
                         const gchar*,
                         const gchar*,
                         const gchar*,
                         const gchar*,
                         GVariant* parameters,
                         gpointer data) {
    auto* self = static_cast<PortalScreenCapture*>(data);
    // The type is checked first because g_variant_get requires a value that matches its format
    // string.
    if (!self->pending_.then || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
      return;
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    const std::string step = self->pending_.step;
    const Then then = self->pending_.then;
    // Ended before `then` is called, because `then` usually calls Ask, which fills pending_ for
    // the next step; ending it afterwards would wipe that out. The step's name and `then` are
    // copied out first for the same reason.
    self->EndPending();
    if (code == 0)
      (self->*then)(results);
    else if (code == 1)
      self->Fail("the choice of a screen was cancelled");
    else
      self->Fail(step + " was refused by the desktop portal");
    g_variant_unref(results);
  }

  static gboolean OnStepTimeout(gpointer data) {
    auto* self = static_cast<PortalScreenCapture*>(data);
    const std::string step = self->pending_.step;
    // The source ends with this return: only forget it here.
    g_source_unref(self->pending_.timer);
    // With null here EndPending leaves the timer alone; otherwise it would release the reference a
    // second time.
    self->pending_.timer = nullptr;
    self->EndPending();
    self->Fail(step + ": the desktop portal did not answer in time");
    return G_SOURCE_REMOVE;
  }

  // ---- the steps

  void CreateSession() {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string("veltrano"));
    Ask("CreateSession", "CreateSession", nullptr, &options, options_.stepLimit,
        &PortalScreenCapture::OnSessionCreated);
  }

  void OnSessionCreated(GVariant* results) {
    const gchar* handle = nullptr;
    if (!g_variant_lookup(results, "session_handle", "&s", &handle))
      return Fail("CreateSession gave no session");
    // Copied, because handle points into results, which OnResponse releases after this step. A
    // session_ that is not empty also tells Finish that there is a session to close.
    session_ = handle;
    closedSubscription_ = g_dbus_connection_signal_subscribe(
        connection_, kPortalName, kSessionInterface, "Closed", session_.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer data) {
          static_cast<PortalScreenCapture*>(data)->Fail("the desktop ended the screen capture");
        },
        this, nullptr);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kSourceMonitor));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(cursorMode_));
    if (version_ >= kFirstVersionWithTokens) {
      g_variant_builder_add(&options, "{sv}", "persist_mode",
                            g_variant_new_uint32(kPersistUntilRevoked));
      // A token from an earlier capture lets the portal restore that choice of screen without
      // asking again.
      if (!options_.restoreToken.empty())
        g_variant_builder_add(&options, "{sv}", "restore_token",
                              g_variant_new_string(options_.restoreToken.c_str()));
    }
    Ask("SelectSources", "SelectSources", g_variant_new("(o)", session_.c_str()), &options,
        options_.stepLimit, &PortalScreenCapture::OnSourcesSelected);
  }

  void OnSourcesSelected(GVariant*) {
    // Start gets no options from here; the builder is still needed because Ask adds the
    // handle_token to it.
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // Start may show the chooser and wait for a person.
    Ask("Start", "Start", g_variant_new("(os)", session_.c_str(), ""), &options,
        options_.chooserLimit, &PortalScreenCapture::OnStarted);
  }

  void OnStarted(GVariant* results) {
    const gchar* token = nullptr;
    if (!g_variant_lookup(results, "restore_token", "&s", &token))
      token = "";
    DebugLog("platform/portal", "started, restore token \"%s\"", token);
    // Runs on the capture's own thread. The token points into results, which live until this step
    // returns.
    if (token[0] && options_.onRestoreToken)
      options_.onRestoreToken(token);
    GVariant* streams = g_variant_lookup_value(results, "streams", G_VARIANT_TYPE("a(ua{sv})"));
    if (!streams || g_variant_n_children(streams) == 0) {
      if (streams)
        g_variant_unref(streams);
      return Fail("the desktop portal gave no screen");
    }
    GVariant* properties = nullptr;
    // Only the first stream is read, as SelectSources asked for a single source. Its node number
    // goes to both the pipeline and the node watch.
    g_variant_get_child(streams, 0, "(u@a{sv})", &node_, &properties);
    g_variant_unref(properties);
    g_variant_unref(streams);
    // From here on a portal that goes away takes the capture with it.
    portalWatch_ = g_bus_watch_name_on_connection(
        connection_, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<PortalScreenCapture*>(data)->Fail("the desktop portal went away");
        },
        this, nullptr);
    // This method answers directly, without a Request object, so it does not go through Ask. The
    // null in place of a builder makes an empty a{sv}.
    g_dbus_connection_call_with_unix_fd_list(
        connection_, kPortalName, kPortalPath, kScreenCastInterface, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", session_.c_str(), nullptr), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, StepMs(), nullptr, cancellable_,
        &PortalScreenCapture::OnRemoteOpened, this);
  }

  static void OnRemoteOpened(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source),
                                                                      &fds, result, &error);
    auto* self = static_cast<PortalScreenCapture*>(data);
    if (!reply) {
      if (self->stopping_.load())
        g_clear_error(&error);
      else
        self->Fail("OpenPipeWireRemote: " + ErrorText(error));
      return;
    }
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    // The reply holds an index into the descriptor list, not a descriptor. The list hands out a
    // duplicate, so remote_ is ours, outlives the list and is closed in Finish.
    self->remote_ = fds ? g_unix_fd_list_get(fds, index, &error) : -1;
    if (fds)
      g_object_unref(fds);
    if (self->remote_ < 0)
      return self->Fail("OpenPipeWireRemote: " + ErrorText(error));
    self->StartStream();
    // A second connection of our own watches the stream's node.
    g_dbus_connection_call_with_unix_fd_list(
        self->connection_, kPortalName, kPortalPath, kScreenCastInterface, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", self->session_.c_str(), nullptr), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, self->StepMs(), nullptr, self->cancellable_,
        &PortalScreenCapture::OnWatchRemoteOpened, self);
  }

  static void OnWatchRemoteOpened(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source),
                                                                      &fds, result, &error);
    auto* self = static_cast<PortalScreenCapture*>(data);
    g_clear_error(&error);
    if (!reply || self->stopping_.load()) {
      if (reply)
        g_variant_unref(reply);
      if (fds)
        g_object_unref(fds);
      return;  // the pictures still come; only the end would go unnoticed
    }
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    const int fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
    if (fds)
      g_object_unref(fds);
    if (fd < 0)
      return;
    // Start takes fd over whatever the outcome, and a null watch leaves the capture running. The
    // callback comes on the watch's thread; Finish resets nodeWatch_ before the rest, so `self`
    // outlives it.
    self->nodeWatch_ = PipeWireNodeWatch::Start(fd, self->node_,
                                                [self] { self->Fail("the picture stream ended"); });
  }

  // pipewiresrc on the portal's descriptor and node: it handles PipeWire's buffer kinds
  // and format negotiation, and videoconvert turns any of the compositor's 32-bit orders
  // into the chain's BGRX (passing BGRx through untouched).
  void StartStream() {
    // The sink holds one picture and drops the older one, so a slow reader gets the newest instead
    // of a backlog. With sync=false pictures are handed on as they arrive, not at their clock
    // time.
    const std::string description =
        "pipewiresrc name=source fd=" + std::to_string(remote_) + " path=" + std::to_string(node_) +
        " ! videoconvert ! video/x-raw,format=BGRx ! appsink name=sink max-buffers=1 drop=true "
        "sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline)
      return Fail("no picture stream (is gstreamer1.0-pipewire installed?): " + ErrorText(error));
    // gst_parse_launch can return a pipeline and still set an error for a problem it could get
    // over; that error is freed here.
    g_clear_error(&error);
    pipeline_ = pipeline;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &PortalScreenCapture::OnSample;
    // Set before the pipeline plays, so the first picture already finds its receiver.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_object_unref(sink);
    GstBus* bus = gst_element_get_bus(pipeline_);
    busWatch_ = gst_bus_create_watch(bus);
    gst_object_unref(bus);
    // A bus watch calls its callback as a GstBusFunc.
    GstBusFunc onBus = &PortalScreenCapture::OnBus;
    g_source_set_callback(busWatch_, reinterpret_cast<GSourceFunc>(reinterpret_cast<void*>(onBus)),
                          this, nullptr);
    // Attached to context_, so OnBus runs on the capture's own thread and not on a GStreamer one.
    g_source_attach(busWatch_, context_);
    // The change of state may complete later, so this catches only an immediate refusal; later
    // trouble arrives as a bus message in OnBus.
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
      Fail("the picture stream did not start");
  }

  static gboolean OnBus(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<PortalScreenCapture*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      self->Fail("the picture stream failed: " + ErrorText(error));
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
      self->Fail("the picture stream ended");
    }
    // The watch stays attached after an error until Finish destroys it; further messages change
    // nothing, as Fail keeps the first reason.
    return G_SOURCE_CONTINUE;
  }

  // GStreamer's streaming thread: the newest picture, copied out of PipeWire's buffer.
  static GstFlowReturn OnSample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<PortalScreenCapture*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    // There is no sample when the stream has ended or is being stopped. That is not reported here,
    // since the end of the stream arrives on the bus.
    if (!sample)
      return GST_FLOW_OK;
    GstVideoInfo info;
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
      self->Keep(frame);
      gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  void Keep(const GstVideoFrame& frame) {
    const int width = GST_VIDEO_FRAME_WIDTH(&frame);
    const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
    // The distance between rows in the buffer can be larger than the pixels need: a row 1366
    // pixels wide has 5464 bytes, possibly followed by padding. Keep packs the rows, because Grab
    // and GrabRowsInPlace count on exactly width × 4 bytes.
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const auto* pixels = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    if (width <= 0 || height <= 0)
      return;
    {
      // Overwrites a picture nobody has taken yet, but never lent_, so rows already lent out stay
      // as they are.
      std::lock_guard guard(frameLock_);
      const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
      incoming_.pixels.resize(rowBytes * height);
      for (int row = 0; row < height; ++row)
        std::memcpy(incoming_.pixels.data() + rowBytes * row, pixels + std::ptrdiff_t{stride} * row,
                    rowBytes);
      incoming_.width = width;
      incoming_.height = height;
      fresh_ = true;
    }
    // Only after the picture is stored, so a caller who sees kReady finds one to read. Only
    // kStarting changes: a picture arriving after a failure does not undo it.
    std::lock_guard guard(stateLock_);
    if (status_ == Status::kStarting)
      status_ = Status::kReady;
  }

  // Runs on the capture's thread once the loop has quit, with whatever the steps had built so far,
  // hence the tests. The threads that call into this object are stopped first, then the bus side
  // is closed.
  void Finish() {
    EndPending();
    nodeWatch_.reset();
    if (pipeline_) {
      // Going to NULL stops the streaming thread, so OnSample is not called after this.
      gst_element_set_state(pipeline_, GST_STATE_NULL);
      gst_object_unref(pipeline_);
    }
    if (busWatch_) {
      g_source_destroy(busWatch_);
      g_source_unref(busWatch_);
    }
    // Closed only after the pipeline has stopped, because its source was given this descriptor.
    if (remote_ >= 0)
      close(remote_);
    if (portalWatch_)
      g_bus_unwatch_name(portalWatch_);
    if (connection_) {
      // Unsubscribed before the Close call, so a Closed signal during the shutdown is not taken
      // for a failure.
      if (closedSubscription_)
        g_dbus_connection_signal_unsubscribe(connection_, closedSubscription_);
      if (!session_.empty()) {
        // No cancellable is passed: the destructor has already cancelled cancellable_, which would
        // make the call fail at once. The limit of 1000 ms bounds how long the destructor waits
        // for an answer.
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, kPortalName, session_.c_str(), kSessionInterface, "Close", nullptr,
            nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (reply)
          g_variant_unref(reply);
      }
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    }
    // Callbacks of calls cancelled above still run here, while this object exists.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    if (connection_)
      g_object_unref(connection_);
  }

  // The one step that waits for its answer. One is enough, because each step is asked from the
  // answer to the one before.
  struct Pending {
    std::string step;
    Then then = nullptr;
    std::string path;
    guint subscription = 0;
    GSource* timer = nullptr;
  };

  PortalCaptureOptions options_;
  GMainContext* context_;
  GMainLoop* loop_;
  GCancellable* cancellable_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;

  // Guards status_ and failure_. It is never held together with frameLock_, so there is no lock
  // order to keep and asking for the status does not wait for a picture being copied.
  mutable std::mutex stateLock_;
  Status status_ = Status::kStarting;
  std::string failure_;

  // The capture's own thread only.
  GDBusConnection* connection_ = nullptr;
  guint32 version_ = 0;
  guint32 cursorMode_ = kCursorHidden;
  unsigned requests_ = 0;
  Pending pending_;
  std::string session_;
  guint closedSubscription_ = 0;
  guint portalWatch_ = 0;
  guint32 node_ = 0;
  int remote_ = -1;
  GstElement* pipeline_ = nullptr;
  GSource* busWatch_ = nullptr;
  std::unique_ptr<PipeWireNodeWatch> nodeWatch_;

  // Pictures: the streaming thread writes incoming_, the owner thread reads lent_.
  mutable std::mutex frameLock_;
  Picture incoming_;
  Picture lent_;
  bool fresh_ = false;  // incoming_ came after lent_ was taken
  // The height from the last CanLend, used by the read of the first band. Mutable because CanLend
  // is const.
  mutable int lendHeight_ = 0;
};

}  // namespace

// Returns without waiting for the portal: the capture begins as kStarting, and a failure shows
// through CurrentStatus and FailureReason, not as a null result.
std::unique_ptr<ScreenCapture> OpenPortalScreenCapture(PortalCaptureOptions options) {
  return std::make_unique<PortalScreenCapture>(std::move(options));
}

}  // namespace platform
