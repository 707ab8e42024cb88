// Protection of a stored secret (the remembered password) with a random per-user key:
// libsodium's secretbox (XSalsa20-Poly1305) with the key in a 0600 file. A protected
// value is text ("sbx1:" + base64 of nonce and ciphertext), so it fits a settings
// line. Any thread.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The protected text, or nullopt when the key cannot be made or read.
std::optional<std::string> ProtectWithKeyFile(const std::string& keyPath, const std::string& clear);

// The clear text. A value that is not a protected blob is returned as it is (a clear
// value stored by an earlier version); a blob that does not open (other key,
// tampered) gives nullopt.
std::optional<std::string> UnprotectWithKeyFile(const std::string& keyPath,
                                                const std::string& stored);

bool IsProtectedBlob(const std::string& stored);

}  // namespace platform
