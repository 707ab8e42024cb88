/*
 * Turns a reply body into values the clients can read without checking their kinds first.
 * DecodeReply parses the body into a ReplyObject, whose Text, Object and Array look up a key and
 * fall back when it is missing or of the wrong kind. Texts pass through ReplyValueText, which
 * repairs strings with RepairUtf8 and writes numbers as decimal text. RoomReplyCode and
 * ReplyTimeSeconds then turn such texts into numbers, without failing on odd input.
 */
#include "service/service_reply.h"

#include <json/reader.h>

#include <cctype>
#include <climits>
#include <memory>

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when it is not one; `*part` is
// then how many bytes the invalid part takes (at least 1).
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at, std::size_t* part) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  *part = 1;
  if (lead < 0x80)
    return 1;
  std::size_t length = 0;
  // Only the second byte's range ever narrows, and only after the leads E0, ED, F0 and F4; later
  // bytes may be anything from 80 to BF.
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0)
      low = 0xA0;  // overlong
    else if (lead == 0xED)
      high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0)
      low = 0x90;  // overlong
    else if (lead == 0xF4)
      high = 0x8F;  // past U+10FFFF
  } else {
    // Stray continuation bytes end here, as do C0 and C1, which could only begin overlong forms,
    // and F5 and above, which lie past U+10FFFF.
    return 0;
  }
  // `*part` grows with each byte that fits, so the bytes E2 82 41 stop at 41 with a part of 2: the
  // caller writes one replacement for E2 82 and reads 41 again as "A".
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size())
      return 0;
    const unsigned char next = byte(at + i);
    const bool fits = i == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    if (!fits)
      return 0;
    *part = i + 1;
  }
  return length;
}

}  // namespace

std::string RepairUtf8(const std::string& text) {
  std::string repaired;
  repaired.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t part = 1;
    const std::size_t length = Utf8SequenceAt(text, at, &part);
    if (length > 0) {
      repaired.append(text, at, length);
      at += length;
    } else {
      repaired += "\xEF\xBF\xBD";
      at += part;
    }
  }
  return repaired;
}

std::string ReplyValueText(const Json::Value& value, const std::string& fallback) {
  switch (value.type()) {
    case Json::stringValue:
      return RepairUtf8(value.asString());
    case Json::booleanValue:
      return value.asBool() ? "true" : "false";
    case Json::intValue:
      return std::to_string(value.asLargestInt());
    case Json::uintValue:
      return std::to_string(value.asLargestUInt());
    case Json::realValue: {
      double number = value.asDouble();
      // Whole numbers lose their fraction, so 3.0 reads as "3". The range is tested before the
      // cast because converting a double that does not fit into long long is undefined; NaN fails
      // the comparisons too.
      if (number >= -9.0e15 && number <= 9.0e15 && number == static_cast<long long>(number))
        return std::to_string(static_cast<long long>(number));
      return value.asString();
    }
    case Json::nullValue:
    case Json::arrayValue:
    case Json::objectValue:
      return fallback;
  }
  return fallback;
}

bool ReplyObject::Has(const char* key) const {
  return value_.isObject() && value_.isMember(key);
}

std::string ReplyObject::Text(const char* key, const std::string& fallback) const {
  if (!Has(key))
    return fallback;
  return ReplyValueText(value_[key], fallback);
}

std::optional<ReplyObject> ReplyObject::Object(const char* key) const {
  if (!Has(key) || !value_[key].isObject())
    return std::nullopt;
  return ReplyObject(value_[key]);
}

std::optional<std::vector<Json::Value>> ReplyObject::Array(const char* key) const {
  if (!Has(key) || !value_[key].isArray())
    return std::nullopt;
  const Json::Value& array = value_[key];
  std::vector<Json::Value> items;
  items.reserve(array.size());
  for (Json::ArrayIndex i = 0; i < array.size(); ++i)
    items.push_back(array[i]);
  return items;
}

std::optional<ReplyObject> DecodeReply(const std::string& body) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  // Deeply nested input must not exhaust the stack.
  builder["stackLimit"] = 256;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // jsoncpp reports nesting beyond stackLimit by throwing rather than by returning false, so both
  // ways of failing end in nullopt.
  try {
    if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors))
      return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return ReplyObject(root.isObject() ? root : Json::Value(Json::objectValue));
}

int RoomReplyCode(const std::string& retCode) {
  if (retCode == "0")
    return 0;
  std::size_t i = 0;
  while (i < retCode.size() && std::isspace(static_cast<unsigned char>(retCode[i])))
    ++i;
  bool negative = false;
  if (i < retCode.size() && (retCode[i] == '-' || retCode[i] == '+'))
    negative = retCode[i++] == '-';
  long long number = 0;
  for (; i < retCode.size() && std::isdigit(static_cast<unsigned char>(retCode[i])); ++i) {
    number = number * 10 + (retCode[i] - '0');
    // Holding the number at INT_MAX after each digit keeps the next step within long long and the
    // final cast within int, however many digits follow.
    if (number > INT_MAX)
      number = INT_MAX;
  }
  if (negative)
    number = -number;
  // "00", "abc" and an empty text all give 0 here and so become -1, while "12x" gives 12 and "-5"
  // gives -5.
  return number == 0 ? -1 : static_cast<int>(number);
}

long long ReplyTimeSeconds(const std::string& text) {
  // "1700000000123" is cut to "1700000000", which drops the milliseconds. Ten digits cannot
  // overflow long long, so the loop below needs no limit. A sign is not accepted: "-5" gives 0.
  std::string head = text.substr(0, 10);
  std::size_t i = 0;
  while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i])))
    ++i;
  long long number = 0;
  for (; i < head.size() && std::isdigit(static_cast<unsigned char>(head[i])); ++i)
    number = number * 10 + (head[i] - '0');
  return number;
}
