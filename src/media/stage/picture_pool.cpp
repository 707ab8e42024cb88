#include "media/stage/picture_pool.h"

#include <algorithm>

PicturePool::PicturePool(std::size_t kept) : kept_(std::max<std::size_t>(kept, 1)) {}

DataBufferRef PicturePool::Take(std::size_t size) {
  if (size == 0)
    return nullptr;
  std::lock_guard guard(lock_);
  for (const DataBufferRef& buffer : buffers_) {
    // Only this pool holds it, and a reference can only be copied from a holder: no
    // stage can see its bytes or fields change. The count's acquire orders this after
    // the last holder's reads.
    if (buffer->RefCount() == 1 && buffer->length == size && buffer->data()) {
      buffer->type = DataType_Raw;
      buffer->timestamp = 0;
      buffer->keyFrame = 0;
      buffer->width = 0;
      buffer->height = 0;
      buffer->bitCount = 0;
      return buffer;
    }
  }
  DataBufferRef fresh = MakeRef<DataBuffer>();
  fresh->Allocate(size);
  if (!fresh->data())
    return nullptr;
  if (buffers_.size() >= kept_) {
    // A free buffer of another size goes first (the pictures changed size), else the
    // oldest, which its holder keeps on its own.
    auto drop = std::find_if(buffers_.begin(), buffers_.end(),
                             [](const DataBufferRef& buffer) { return buffer->RefCount() == 1; });
    buffers_.erase(drop != buffers_.end() ? drop : buffers_.begin());
  }
  buffers_.push_back(fresh);
  return fresh;
}

void PicturePool::Clear() {
  std::vector<DataBufferRef> dropped;
  {
    std::lock_guard guard(lock_);
    dropped.swap(buffers_);
  }
}
