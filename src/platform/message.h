// Window messages of the system: numbers, parameter types and the message record.
// The numbers are the ones the rest of the system speaks (WM_USER + n and the few
// classic ones it uses), so code above the platform layer reads as the design does.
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

inline constexpr std::uint32_t kWmDestroy = 0x0002;
inline constexpr std::uint32_t kWmClose = 0x0010;
inline constexpr std::uint32_t kWmQuit = 0x0012;
inline constexpr std::uint32_t kWmPaint = 0x000F;
inline constexpr std::uint32_t kWmNcMouseMove = 0x00A0;
inline constexpr std::uint32_t kWmTimer = 0x0113;
inline constexpr std::uint32_t kWmSysTimer = 0x0118;
inline constexpr std::uint32_t kWmMouseMove = 0x0200;
inline constexpr std::uint32_t kWmUser = 0x0400;

struct Message {
  WindowHandle window = kNoWindow;
  std::uint32_t id = 0;
  WParam wparam = 0;
  LParam lparam = 0;
};

}  // namespace platform
