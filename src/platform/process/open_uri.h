// Opens an address with the user's default handler (the desktop's xdg-open), started
// directly without a shell, so nothing in the address is interpreted as a command.
// Any thread; returns at once.
#pragma once

#include <string>

namespace platform {

// False when the opener could not be started.
bool OpenWithDefaultHandler(const std::string& address);

}  // namespace platform
