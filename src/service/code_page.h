// Conversion of UTF-8 text to the code page the course service expects for password
// digests (GBK, code page 936, unless the installation says otherwise). Characters
// the code page cannot represent become "?": the course service stores digests of
// passwords converted that way, so any other replacement would no longer match. Any
// thread.
#pragma once

#include <optional>
#include <string>

inline constexpr char kDefaultPasswordCodePage[] = "GBK";

// nullopt when the code page is unknown to the system.
std::optional<std::string> ConvertFromUtf8(const std::string& text, const std::string& codePage);
