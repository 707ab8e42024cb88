// Reading the course service's replies: a reply is UTF-8 JSON (comments allowed) whose
// root object holds the envelope ("retCode", "retMsg") beside the payload. Every value
// is read as text; a value of an unexpected kind never ends the process: numbers read
// as their decimal text, true/false as "true"/"false", null, objects and arrays where
// text is expected as the default. Text is always valid UTF-8: what a reply carries
// that is not comes out repaired. Plain values; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

// A read-only view of one JSON object of a reply. A view of anything but an object
// reads every key as missing.
class ReplyObject {
 public:
  ReplyObject() = default;
  explicit ReplyObject(Json::Value value) : value_(std::move(value)) {}

  // The key's value as text, or `fallback` when missing, null, an object or an array.
  std::string Text(const char* key, const std::string& fallback = {}) const;
  // The key's object when present and an object (null and other kinds: nullopt).
  std::optional<ReplyObject> Object(const char* key) const;
  // The key's array when present and an array (null and other kinds: nullopt).
  std::optional<std::vector<Json::Value>> Array(const char* key) const;
  bool Has(const char* key) const;

 private:
  Json::Value value_;
};

// `text` with every byte sequence that is not UTF-8 (stray or truncated sequences,
// overlong forms, surrogates, code points past U+10FFFF) replaced by U+FFFD, one
// replacement per maximal invalid part as Unicode recommends.
std::string RepairUtf8(const std::string& text);

// Text of one JSON value as ReplyObject::Text reads it.
std::string ReplyValueText(const Json::Value& value, const std::string& fallback = {});

// The body parsed as JSON with comments allowed; nullopt when it does not parse.
// A root that is not an object gives an empty view (every key missing).
std::optional<ReplyObject> DecodeReply(const std::string& body);

// "retCode" exactly "0" is success; anything else ("00", " 0", "") is not.
inline bool IsSuccessCode(const std::string& retCode) {
  return retCode == "0";
}

// The room reports' code of a "retCode": 0 only for exactly "0"; otherwise the number
// its leading digits form (after blanks and a sign), and -1 (the code of an unusable
// reply) when that number would be 0, so no refusal ever reads as success.
int RoomReplyCode(const std::string& retCode);

// A time field: the first 10 characters read as a decimal number (a 13-digit
// millisecond value thus gives seconds); 0 when they hold no digits.
long long ReplyTimeSeconds(const std::string& text);
