// The window messages a host window passes to its router, with their parameter
// conventions, the virtual-key codes of key-down messages, and the helpers that pack
// and unpack message parameters. The numbers are those of platform/message.h.
#pragma once

#include <cstdint>

#include "platform/message.h"

namespace UIControl {

using platform::LParam;
using platform::LResult;
using platform::WindowHandle;
using platform::WParam;

// The numbers themselves live with the platform's messages.
using namespace platform::window_messages;

inline constexpr LParam MakeLParam(int low, int high) {
  return static_cast<LParam>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
                             (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16));
}
inline constexpr int LowWord(LParam value) {
  return static_cast<std::uint16_t>(value & 0xFFFF);
}
inline constexpr int HighWord(LParam value) {
  return static_cast<std::uint16_t>((value >> 16) & 0xFFFF);
}
inline constexpr int SignedLowWord(LParam value) {
  return static_cast<std::int16_t>(value & 0xFFFF);
}
inline constexpr int SignedHighWord(LParam value) {
  return static_cast<std::int16_t>((value >> 16) & 0xFFFF);
}

}  // namespace UIControl
