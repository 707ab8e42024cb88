// DataBuffer: one unit of media (a picture, a block of PCM, an encoded frame, SPS or
// PPS), shared between stages by reference count and never written by a stage that
// received it. Pictures are bottom-up BGR(A) rows; for raw audio `width` is the sample
// rate and `height` holds bits per sample (low 16 bits) and channels (high 16 bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/ref_counted.h"

enum DataType : std::uint32_t {
  DataType_Raw = 0,
  DataType_Video = 1,
  DataType_Audio = 2,
  DataType_Sps = 3,
  DataType_Pps = 4,
};

class DataBuffer : public RefCounted {
 public:
  // Empty: no data, every field 0.
  DataBuffer() = default;
  // A zero-filled block of `size` bytes (1 when 0 is asked for).
  explicit DataBuffer(std::size_t size);
  // A copy of `size` bytes of `source`; nothing is allocated when either is missing.
  DataBuffer(const void* source, std::size_t size);

  // Frees the old block and takes a copy of `size` bytes of `source`.
  void SetData(const void* source, std::size_t size);
  // Frees the old block and allocates `size` bytes left uninitialised, for a stage
  // that writes every byte itself.
  void Allocate(std::size_t size);
  // Frees the old block and takes over `block` of `size` bytes without copying it.
  void Adopt(std::unique_ptr<std::uint8_t[]> block, std::size_t size);

  std::uint8_t* data() const { return data_.get(); }
  std::uint32_t length = 0;
  DataType type = DataType_Raw;
  std::uint32_t timestamp = 0;
  std::uint32_t keyFrame = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitCount = 0;

  // Copies every field but the data.
  void CopyFormatFrom(const DataBuffer& other);

 protected:
  ~DataBuffer() override = default;

 private:
  std::unique_ptr<std::uint8_t[]> data_;
};

using DataBufferRef = RefPtr<DataBuffer>;

// Raw audio format helpers for `height`.
inline std::uint32_t PackAudioFormat(std::uint32_t bitsPerSample, std::uint32_t channels) {
  return (channels << 16) | (bitsPerSample & 0xFFFF);
}
inline std::uint32_t AudioBitsPerSample(const DataBuffer& buffer) {
  return buffer.height & 0xFFFF;
}
inline std::uint32_t AudioChannels(const DataBuffer& buffer) {
  return buffer.height >> 16;
}
