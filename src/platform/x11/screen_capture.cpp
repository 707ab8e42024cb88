#include "platform/x11/screen_capture.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/debug_log.h"

namespace platform {
namespace {

// RandR through Xlib on a short-lived connection: the primary output's CRTC, else
// the first active CRTC, else nothing.
std::optional<ScreenArea> PrimaryOutputArea(Display* display) {
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase))
    return std::nullopt;
  int major = 0, minor = 0;
  if (!XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 3))
    return std::nullopt;
  Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources)
    return std::nullopt;
  std::optional<ScreenArea> area;
  auto crtcArea = [&](RRCrtc crtc) -> std::optional<ScreenArea> {
    XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, crtc);
    if (!info)
      return std::nullopt;
    std::optional<ScreenArea> result;
    if (info->width > 0 && info->height > 0)
      result = ScreenArea{info->x, info->y, static_cast<int>(info->width),
                          static_cast<int>(info->height)};
    XRRFreeCrtcInfo(info);
    return result;
  };
  RROutput primary = XRRGetOutputPrimary(display, root);
  if (primary) {
    XRROutputInfo* output = XRRGetOutputInfo(display, resources, primary);
    if (output) {
      if (output->crtc)
        area = crtcArea(output->crtc);
      XRRFreeOutputInfo(output);
    }
  }
  for (int i = 0; !area && i < resources->ncrtc; ++i)
    area = crtcArea(resources->crtcs[i]);
  XRRFreeScreenResources(resources);
  return area;
}

class XcbScreenCapture : public ScreenCapture {
 public:
  XcbScreenCapture(xcb_connection_t* connection, xcb_screen_t* screen, ScreenArea desktop)
      : connection_(connection), screen_(screen), desktop_(desktop) {
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
    shmAvailable_ = shm && shm->present && !std::getenv("VELTRANO_NO_XSHM");
    WatchDamage();
  }
  ~XcbScreenCapture() override {
    ReleaseReply();
    DetachSegment();
    xcb_disconnect(connection_);
  }

  ScreenArea DesktopArea() const override { return desktop_; }
  bool UsesSharedMemory() const override { return shmAvailable_; }

  bool Grab(int width, int height, std::uint8_t* target) override {
    if (width <= 0 || height <= 0 || !target)
      return false;
    // The part of the asked rectangle that lies on the screen.
    int visibleWidth = std::min(width, static_cast<int>(screen_->width_in_pixels) - desktop_.x);
    int visibleHeight = std::min(height, static_cast<int>(screen_->height_in_pixels) - desktop_.y);
    BeginPicture();
    const std::uint8_t* pixels = Read(0, visibleWidth, visibleHeight);
    if (!pixels)
      return false;
    grabbed_ = true;
    const std::size_t stride = static_cast<std::size_t>(visibleWidth) * 4;
    const std::size_t targetStride = static_cast<std::size_t>(width) * 4;
    for (int row = 0; row < height; ++row) {
      // Screen row `row` (top-down) is target row height − 1 − row (bottom-up).
      std::uint8_t* out = target + targetStride * static_cast<std::size_t>(height - 1 - row);
      if (row < visibleHeight) {
        std::memcpy(out, pixels + stride * row, stride);
        if (visibleWidth < width)
          std::memset(out + stride, 0, targetStride - stride);
      } else {
        std::memset(out, 0, targetStride);
      }
    }
    ReleaseReply();
    return true;
  }

  bool CanLend(int width, int height) const override {
    return width > 0 && height > 0 && desktop_.x + width <= screen_->width_in_pixels &&
           desktop_.y + height <= screen_->height_in_pixels;
  }

  bool GrabRowsInPlace(int first, int width, int count, ScreenRows& rows) override {
    if (first < 0 || count <= 0 || !CanLend(width, first + count))
      return false;
    if (first == 0)
      BeginPicture();
    const std::uint8_t* pixels = Read(first, width, count);
    if (!pixels)
      return false;
    if (first == 0)
      grabbed_ = true;
    rows.top = pixels;
    rows.stride = static_cast<std::ptrdiff_t>(width) * 4;
    return true;
  }

  bool UnchangedSinceLastGrab() override {
    if (!damage_ || !grabbed_ || xcb_connection_has_error(connection_))
      return false;
    // A round trip: the events the server sent before answering, about whatever was
    // drawn before this question, are in the connection's queue after it.
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    if (!reply)
      return false;
    std::free(reply);
    TakeDamageEvents();
    return !damaged_;
  }

 private:
  // Damage on the root window: the server reports drawing anywhere on the screen, in
  // any window. At the "non-empty" level it sends one event when the damaged region
  // stops being empty, and the capture empties it as each picture begins.
  void WatchDamage() {
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection_, &xcb_damage_id);
    if (!extension || !extension->present)
      return;
    // The server wants the version asked before any other request of the extension.
    xcb_damage_query_version_reply_t* version = xcb_damage_query_version_reply(
        connection_,
        xcb_damage_query_version(connection_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr);
    if (!version)
      return;
    std::free(version);
    xcb_damage_damage_t damage = xcb_generate_id(connection_);
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_damage_create_checked(connection_, damage, screen_->root,
                                               XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY));
    if (error) {
      std::free(error);
      return;
    }
    // The damage object goes with the connection.
    damage_ = damage;
    damageNotify_ = static_cast<std::uint8_t>(extension->first_event + XCB_DAMAGE_NOTIFY);
  }

  // A new picture is about to be read: whatever was drawn before it is in the picture.
  // Events already on their way about such drawing carry a sequence number older than
  // the subtraction's and are passed over; drawing after it (even while the picture is
  // read) counts for the next question.
  void BeginPicture() {
    grabbed_ = false;
    if (!damage_)
      return;
    TakeDamageEvents();  // keeps the queue short when nobody asks
    subtractSequence_ = xcb_damage_subtract(connection_, damage_, XCB_NONE, XCB_NONE).sequence;
    damaged_ = false;
  }

  void TakeDamageEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
      // An event's sequence is that of the last request the server had handled when it
      // sent it; the difference keeps its sign when the numbers wrap.
      if ((event->response_type & 0x7f) == damageNotify_ &&
          static_cast<std::int32_t>(event->full_sequence - subtractSequence_) >= 0)
        damaged_ = true;
      std::free(event);
    }
  }

  // Reads the visible rectangle `first` rows below the desktop's corner; its rows
  // (width × 4 bytes each, top-down) lie in the segment, or in the kept reply without
  // shared memory, until the next read. Null on failure.
  const std::uint8_t* Read(int first, int visibleWidth, int visibleHeight) {
    ReleaseReply();
    if (visibleWidth <= 0 || visibleHeight <= 0 || xcb_connection_has_error(connection_))
      return nullptr;
    const std::uint32_t stride = static_cast<std::uint32_t>(visibleWidth) * 4;
    if (shmAvailable_ && EnsureSegment(static_cast<std::size_t>(stride) * visibleHeight)) {
      auto cookie = xcb_shm_get_image(
          connection_, screen_->root, static_cast<std::int16_t>(desktop_.x),
          static_cast<std::int16_t>(desktop_.y + first), static_cast<std::uint16_t>(visibleWidth),
          static_cast<std::uint16_t>(visibleHeight), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0);
      xcb_generic_error_t* error = nullptr;
      xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(connection_, cookie, &error);
      bool ok = reply && !error;
      std::free(reply);
      std::free(error);
      return ok ? static_cast<const std::uint8_t*>(address_) : nullptr;
    }
    auto cookie = xcb_get_image(
        connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root,
        static_cast<std::int16_t>(desktop_.x), static_cast<std::int16_t>(desktop_.y + first),
        static_cast<std::uint16_t>(visibleWidth), static_cast<std::uint16_t>(visibleHeight), ~0u);
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* plain = xcb_get_image_reply(connection_, cookie, &error);
    std::free(error);
    if (!plain || xcb_get_image_data_length(plain) < static_cast<int>(stride * visibleHeight)) {
      std::free(plain);
      return nullptr;
    }
    reply_ = plain;
    return xcb_get_image_data(plain);
  }

  void ReleaseReply() {
    std::free(reply_);
    reply_ = nullptr;
  }

  bool EnsureSegment(std::size_t size) {
    if (address_ && size <= segmentSize_)
      return true;
    DetachSegment();
    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) {
      shmAvailable_ = false;
      return false;
    }
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      shmAvailable_ = false;
      return false;
    }
    xcb_shm_seg_t segment = xcb_generate_id(connection_);
    xcb_generic_error_t* error = xcb_request_check(
        connection_,
        xcb_shm_attach_checked(connection_, segment, static_cast<std::uint32_t>(id), 0));
    // Marked for removal at once: the segment goes away with the last attachment, even
    // if this process dies.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
      std::free(error);
      shmdt(address);
      shmAvailable_ = false;  // e.g. a remote server: plain reads from now on
      return false;
    }
    address_ = address;
    segment_ = segment;
    segmentSize_ = size;
    return true;
  }

  void DetachSegment() {
    if (!address_)
      return;
    xcb_shm_detach(connection_, segment_);
    xcb_flush(connection_);
    shmdt(address_);
    address_ = nullptr;
    segmentSize_ = 0;
  }

  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
  ScreenArea desktop_;
  bool shmAvailable_ = false;
  void* address_ = nullptr;
  xcb_shm_seg_t segment_ = 0;
  std::size_t segmentSize_ = 0;
  xcb_get_image_reply_t* reply_ = nullptr;  // the last plain read, lent until the next one
  xcb_damage_damage_t damage_ = 0;          // 0 without the extension
  std::uint8_t damageNotify_ = 0;
  std::uint32_t subtractSequence_ = 0;  // of the request that emptied the damage last
  bool damaged_ = false;  // drawn on since subtractSequence_, as far as the events told
  bool grabbed_ = false;  // the last picture begun was read
};

// 32 bits per pixel, least significant byte first, red in 0xFF0000: B, G, R, X in memory.
bool IsBgrxScreen(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    return false;
  if (screen->root_depth != 24 && screen->root_depth != 32)
    return false;
  bool format32 = false;
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
       xcb_format_next(&formats)) {
    if (formats.data->depth == screen->root_depth)
      format32 = formats.data->bits_per_pixel == 32;
  }
  return format32;
}

}  // namespace

std::optional<ScreenArea> QueryDesktopArea(const std::string& display) {
  Display* connection = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!connection)
    return std::nullopt;
  std::optional<ScreenArea> area = PrimaryOutputArea(connection);
  if (!area) {
    Screen* screen = DefaultScreenOfDisplay(connection);
    area = ScreenArea{0, 0, WidthOfScreen(screen), HeightOfScreen(screen)};
  }
  XCloseDisplay(connection);
  return area;
}

std::unique_ptr<ScreenCapture> OpenScreenCapture(const std::string& display) {
  std::optional<ScreenArea> desktop = QueryDesktopArea(display);
  if (!desktop)
    return nullptr;
  int screenNumber = 0;
  xcb_connection_t* connection =
      xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return nullptr;
  }
  const xcb_setup_t* setup = xcb_get_setup(connection);
  auto screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber && screens.rem; ++i)
    xcb_screen_next(&screens);
  if (!screens.rem || !IsBgrxScreen(setup, screens.data)) {
    DebugLog("platform/x11", "ScreenCapture: not a 24/32-bit BGRX screen");
    xcb_disconnect(connection);
    return nullptr;
  }
  xcb_prefetch_extension_data(connection, &xcb_shm_id);
  xcb_prefetch_extension_data(connection, &xcb_damage_id);
  return std::make_unique<XcbScreenCapture>(connection, screens.data, *desktop);
}

}  // namespace platform
