// PictureRows and IPictureRowsObserver: a picture lent to an observer for one call and
// read in place (for instance straight from the desktop capture's shared memory), and
// the stages that can take pictures that way. A source that has such observers hands
// them the lent picture and gives every other observer its usual DataBuffer. The call
// runs on the source's thread; the source owns the rows. A source that knows its
// picture has not changed may instead tell such observers so, without reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct PictureRows {
  // Reads `count` rows starting `first` rows below the picture's top edge and returns
  // the first byte of the topmost of them, the rows `stride` bytes apart downwards;
  // null when they could not be read. Each read may reuse the previous one's memory.
  using BandReader =
      std::function<const std::uint8_t*(int first, int count, std::ptrdiff_t& stride)>;

  // The first byte of the picture's bottom row; row k from the bottom starts at
  // bottom + k × stride (a negative stride when the rows lie top-down in memory).
  const std::uint8_t* bottom = nullptr;
  std::ptrdiff_t stride = 0;
  // Or, when `bottom` is null, the rows are read band by band, top band first, at most
  // `bandRows` at a time (a desktop capture reads the screen a band at a time, so that
  // no whole picture is held and the rows are still in the cache when scaled).
  BandReader readBand;
  int bandRows = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitCount = 32;
  std::uint32_t timestamp = 0;
};

class IPictureRowsObserver {
 public:
  virtual ~IPictureRowsObserver() = default;
  // `picture` is valid only during the call: read it, or copy what must be kept.
  virtual void OnNewPictureRows(const std::string& name, const PictureRows& picture) = 0;
  // The picture is the same as the last one lent (same size, same pixels), now at
  // `timestamp`: the observer does what the same picture would make it do, from what it
  // kept of the last one. False when it cannot (it kept nothing that fits, or it needs
  // the rows): then the source lends it the real picture for this timestamp instead.
  virtual bool OnPictureUnchanged(const std::string& name, std::uint32_t timestamp) {
    (void)name;
    (void)timestamp;
    return false;
  }
};
