/*
 * Seals a string with a random key kept in a file and opens it again. Both directions get the key
 * through LoadKey, which creates the file when there is none, so even an unprotect call may write
 * it. The sealed bytes are the nonce, then the authentication tag and ciphertext, base64-coded
 * behind the prefix that tells protected values from clear ones.
 */
#include "platform/secret_box.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_util.h"

namespace platform {
namespace {

constexpr char kPrefix[] = "sbx1:";

bool SodiumReady() {
  // sodium_init gives 1 when the library was initialised before, so only a negative result is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Reads the key, creating it on first use. O_EXCL decides which of two processes
// creating it at once wins; the other reads the winner's key.
std::optional<std::vector<unsigned char>> LoadKey(const std::string& keyPath) {
  if (!SodiumReady())
    return std::nullopt;
  // The second round reads the key that another process linked meanwhile. A file of the wrong size
  // is never overwritten: link fails both times and the result is nullopt.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (auto existing = ReadWholeFile(keyPath); existing && existing->size() == crypto_secretbox_KEYBYTES)
      return std::vector<unsigned char>(existing->begin(), existing->end());
    std::vector<unsigned char> key(crypto_secretbox_KEYBYTES);
    crypto_secretbox_keygen(key.data());
    std::string temporary = keyPath + ".new." + std::to_string(getpid());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
      return std::nullopt;
    bool ok = write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    // The key is flushed before link gives it its final name, so no other process reads a
    // half-written one.
    ok = fsync(fd) == 0 && ok;
    close(fd);
    // link() fails when the key exists already: then the other process's key is used.
    if (ok && link(temporary.c_str(), keyPath.c_str()) == 0) {
      unlink(temporary.c_str());
      return key;
    }
    unlink(temporary.c_str());
  }
  return std::nullopt;
}

}  // namespace

bool IsProtectedBlob(const std::string& stored) {
  return stored.rfind(kPrefix, 0) == 0;
}

std::optional<std::string> ProtectWithKeyFile(const std::string& keyPath, const std::string& clear) {
  auto key = LoadKey(keyPath);
  if (!key)
    return std::nullopt;
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                    clear.size());
  unsigned char* nonce = sealed.data();
  // Each call draws a new nonce, since repeating one under the same key would break the
  // encryption.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), nonce,
                        key->data());
  std::string text(sodium_base64_encoded_len(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the closing NUL, which is cut here: 5 clear bytes seal to 24 + 16 +
  // 5 = 45, giving 60 characters in a buffer of 61.
  text.resize(text.find('\0'));
  return kPrefix + text;
}

std::optional<std::string> UnprotectWithKeyFile(const std::string& keyPath,
                                                const std::string& stored) {
  if (!IsProtectedBlob(stored))
    return stored;
  auto key = LoadKey(keyPath);
  if (!key)
    return std::nullopt;
  // sizeof counts the NUL too, so 6 - 1 = 5 characters are skipped.
  std::string text = stored.substr(sizeof kPrefix - 1);
  std::vector<unsigned char> sealed(text.size());
  std::size_t sealedLength = 0;
  // Fewer than 24 + 16 = 40 bytes would make the subtractions below wrap; exactly 40 is an empty
  // clear text.
  if (sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr,
                        &sealedLength, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      sealedLength < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  const unsigned char* nonce = sealed.data();
  std::size_t cipherLength = sealedLength - crypto_secretbox_NONCEBYTES;
  std::string clear(cipherLength - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                 nonce + crypto_secretbox_NONCEBYTES, cipherLength, nonce,
                                 key->data()) != 0) {
    return std::nullopt;
  }
  return clear;
}

}  // namespace platform
