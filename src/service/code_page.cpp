#include "service/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace {

struct IconvCloser {
  void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};

// Bytes of the character that starts at `text`: the lead byte and the continuation
// bytes that follow it (a stray byte is a character of its own).
std::size_t CharacterLength(const char* text, std::size_t left) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t expected = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t length = 1;
  while (length < expected && length < left &&
         (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    ++length;
  return length;
}

}  // namespace

std::optional<std::string> ConvertFromUtf8(const std::string& text, const std::string& codePage) {
  iconv_t raw = iconv_open(codePage.c_str(), "UTF-8");
  if (raw == reinterpret_cast<iconv_t>(-1))
    return std::nullopt;
  std::unique_ptr<void, IconvCloser> handle(raw);

  std::string out;
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char buffer[256];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof(buffer);
    std::size_t done = iconv(raw, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    if (done != static_cast<std::size_t>(-1))
      break;
    if (errno == E2BIG)
      continue;
    // EILSEQ (not representable or not UTF-8) or EINVAL (cut sequence): one "?" for
    // the character, then go on after it.
    out.push_back('?');
    std::size_t skip = CharacterLength(in, inLeft);
    in += skip;
    inLeft -= skip;
  }
  char* outPtr = buffer;
  std::size_t outLeft = sizeof(buffer);
  iconv(raw, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, outPtr - buffer);
  return out;
}
