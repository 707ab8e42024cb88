// Window messages of the system: numbers, parameter types and the message record.
// The numbers are the ones the rest of the system speaks (kWmUser + n and the few
// classic ones it uses): screens, stages and message filters exchange these numbers,
// and the tests and logs name them.
#pragma once

#include <cstdint>

namespace platform {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// Names a MessageWindow. Handles are never reused, so a handle of a destroyed window
// stays invalid: posting to it fails and a message already queued for it is dropped.
using WindowHandle = std::uint64_t;
inline constexpr WindowHandle kNoWindow = 0;

// The message numbers, hit-test codes, mouse key flags and virtual keys, defined here
// once for the platform layer that produces them and the toolkit that reads them.
inline namespace window_messages {

inline constexpr std::uint32_t kWmCreate = 0x0001;
inline constexpr std::uint32_t kWmDestroy = 0x0002;
inline constexpr std::uint32_t kWmSize = 0x0005;  // lparam: width | height << 16
inline constexpr std::uint32_t kWmSetFocus = 0x0007;
inline constexpr std::uint32_t kWmKillFocus = 0x0008;
// wparam: the cairo_t* to copy the finished picture to (0: paint without copying).
inline constexpr std::uint32_t kWmPaint = 0x000F;
inline constexpr std::uint32_t kWmClose = 0x0010;
inline constexpr std::uint32_t kWmQuit = 0x0012;
inline constexpr std::uint32_t kWmEraseBkgnd = 0x0014;
inline constexpr std::uint32_t kWmShowWindow = 0x0018;  // wparam: shown flag
// wparam: the window; lparam: hit-test code | mouse message << 16.
inline constexpr std::uint32_t kWmSetCursor = 0x0020;
inline constexpr std::uint32_t kWmNcHitTest = 0x0084;  // lparam: screen point
inline constexpr std::uint32_t kWmNcMouseMove = 0x00A0;
inline constexpr std::uint32_t kWmNcLButtonDown = 0x00A1;
inline constexpr std::uint32_t kWmKeyDown = 0x0100;  // wparam: virtual key
inline constexpr std::uint32_t kWmChar = 0x0102;
// Committed text of the input method: wparam a NUL-terminated UTF-8 string.
inline constexpr std::uint32_t kWmTextInput = 0x0109;
// The input method's composition: wparam the UTF-8 preedit text, lparam its cursor's
// byte offset.
inline constexpr std::uint32_t kWmPreedit = 0x010F;
inline constexpr std::uint32_t kWmInitDialog = 0x0110;
inline constexpr std::uint32_t kWmTimer = 0x0113;
inline constexpr std::uint32_t kWmSysTimer = 0x0118;
// Mouse messages: wparam key flags, lparam: signed x | signed y << 16 (client).
inline constexpr std::uint32_t kWmMouseMove = 0x0200;
inline constexpr std::uint32_t kWmLButtonDown = 0x0201;
inline constexpr std::uint32_t kWmLButtonUp = 0x0202;
inline constexpr std::uint32_t kWmMouseLeave = 0x02A3;
inline constexpr std::uint32_t kWmUser = 0x0400;

// Hit-test codes.
inline constexpr int kHtNowhere = 0;
inline constexpr int kHtClient = 1;
inline constexpr int kHtCaption = 2;

// Key flags of mouse messages.
inline constexpr WParam kMkLButton = 0x0001;
inline constexpr WParam kMkShift = 0x0004;
inline constexpr WParam kMkControl = 0x0008;

// Virtual keys.
inline constexpr WParam kVkBack = 0x08;
inline constexpr WParam kVkTab = 0x09;
inline constexpr WParam kVkReturn = 0x0D;
inline constexpr WParam kVkShift = 0x10;
inline constexpr WParam kVkControl = 0x11;
inline constexpr WParam kVkEscape = 0x1B;
inline constexpr WParam kVkSpace = 0x20;
inline constexpr WParam kVkEnd = 0x23;
inline constexpr WParam kVkHome = 0x24;
inline constexpr WParam kVkLeft = 0x25;
inline constexpr WParam kVkUp = 0x26;
inline constexpr WParam kVkRight = 0x27;
inline constexpr WParam kVkDown = 0x28;
inline constexpr WParam kVkDelete = 0x2E;
inline constexpr WParam kVkF1 = 0x70;

}  // namespace window_messages

struct Message {
  WindowHandle window = kNoWindow;
  std::uint32_t id = 0;
  WParam wparam = 0;
  LParam lparam = 0;
};

}  // namespace platform
