// Md5: the program's own MD5 engine (RFC 1321), used for the password digest
// sent with the login. Feed bytes with Update, read the 16-byte digest with Final
// (which ends that message; the engine starts over). Plain value; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Md5 {
 public:
  Md5();
  virtual ~Md5() = default;

  void Update(const void* data, std::size_t size);
  std::array<std::uint8_t, 16> Final();

 private:
  void Reset();
  void Transform(const std::uint8_t block[64]);

  std::uint32_t state_[4];
  std::uint64_t bitCount_ = 0;
  std::uint8_t buffer_[64];
};

// The MD5 of `bytes` as 32 lower-case hex digits.
std::string Md5Hex(const std::string& bytes);
