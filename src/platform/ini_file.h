// Private-profile INI files: "[section]" lines and "key=value" lines, sections and
// keys compared without regard to ASCII case, values single lines of at most 1023
// characters. A value can never break the file: line breaks in it become blanks, and
// keys or sections that could not be read back as written are refused.
// Writes replace the file atomically under an exclusive lock on "<file>.lock", so two
// processes writing different keys at the same time both keep their value.
// A file is read whole only up to kMaxProfileFileBytes: a larger one (no file the program
// writes comes near it) reads as missing and is never replaced. A file is parsed once per
// version: reads of an unchanged file are answered from what was parsed.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

inline constexpr std::size_t kMaxProfileValueChars = 1023;
// Far above what the program writes (a few hundred bytes; every value at its longest
// would still stay under 40 KiB).
inline constexpr std::size_t kMaxProfileFileBytes = 64 * 1024;

// The value of `key` in `section`, or `defaultValue` when the file, section or key is
// missing or the file is larger than kMaxProfileFileBytes. At most 1023 characters.
std::string ReadProfileString(const std::string& path,
                              const std::string& section,
                              const std::string& key,
                              const std::string& defaultValue);

// False when nothing was written: the folder or file cannot be written (read-only, full),
// the file is there but cannot be read or is larger than kMaxProfileFileBytes (it is then
// left exactly as it was), or the new file would be larger than that.
bool WriteProfileString(const std::string& path,
                        const std::string& section,
                        const std::string& key,
                        const std::string& value);

// The text of an INI document with `key` in `section` set to `value` (exposed for
// tests). False when the section or key name is unusable.
bool SetProfileValue(std::string& document,
                     const std::string& section,
                     const std::string& key,
                     const std::string& value);
std::string GetProfileValue(const std::string& document,
                            const std::string& section,
                            const std::string& key,
                            const std::string& defaultValue);

// Cuts UTF-8 text after `maxChars` code points.
std::string TruncateUtf8(const std::string& text, std::size_t maxChars);

}  // namespace platform
