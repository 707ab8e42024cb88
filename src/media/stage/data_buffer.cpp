/*
 * Manages the byte block of a media buffer. Allocation does not throw: failure leaves data() null
 * and length 0, so callers test data() before writing.
 */
#include "media/stage/data_buffer.h"

#include <cstring>
#include <new>

DataBuffer::DataBuffer(std::size_t size) {
  if (size == 0)
    size = 1;
  data_.reset(new (std::nothrow) std::uint8_t[size]());
  length = data_ ? static_cast<std::uint32_t>(size) : 0;
}

DataBuffer::DataBuffer(const void* source, std::size_t size) {
  SetData(source, size);
}

void DataBuffer::SetData(const void* source, std::size_t size) {
  // The old block goes before the copy is made, so `source` must not point into this buffer.
  data_.reset();
  length = 0;
  if (!source || size == 0)
    return;
  data_.reset(new (std::nothrow) std::uint8_t[size]);
  if (!data_)
    return;
  std::memcpy(data_.get(), source, size);
  length = static_cast<std::uint32_t>(size);
}

void DataBuffer::Allocate(std::size_t size) {
  data_.reset();
  length = 0;
  if (size == 0)
    return;
  data_.reset(new (std::nothrow) std::uint8_t[size]);
  if (data_)
    length = static_cast<std::uint32_t>(size);
}

void DataBuffer::CopyFormatFrom(const DataBuffer& other) {
  // length is left alone because it describes this buffer's own block, not the other's.
  type = other.type;
  timestamp = other.timestamp;
  keyFrame = other.keyFrame;
  width = other.width;
  height = other.height;
  bitCount = other.bitCount;
}

void DataBuffer::Adopt(std::unique_ptr<std::uint8_t[]> block, std::size_t size) {
  data_ = std::move(block);
  length = data_ ? static_cast<std::uint32_t>(size) : 0;
}
