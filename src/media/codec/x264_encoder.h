// X264Encoder: one libx264 encoder for the room's stream (Baseline-like: CAVLC, no
// B-frames, cheapest analysis, average bit rate), configured for zero delay so that
// every picture in gives its frame out at once. Frames come out length-prefixed (four
// bytes big-endian per NAL unit). Used by one thread at a time (the H.264 stage's
// worker); the SPS and PPS buffers it returns are shared references.
#pragma once

#include <cstdint>
#include <memory>

#include "media/stage/data_buffer.h"

struct x264_t;

class X264Encoder {
 public:
  X264Encoder();
  ~X264Encoder();
  X264Encoder(const X264Encoder&) = delete;
  X264Encoder& operator=(const X264Encoder&) = delete;

  // 0, or -1 when libx264 refuses the parameters (the encoder then stays closed and
  // every Encode fails).
  int Open(int width, int height, int bitRate, int frameRate);

  // Encodes one I420 picture of the opened size. Writes the frame's NAL units,
  // length-prefixed, to `output` (capacity bytes); `*written` is their total length
  // (0 when the encoder produced nothing) and `*idr` whether the frame is an IDR.
  // 0, or -1 on an encoder error or when the frame does not fit.
  int Encode(const std::uint8_t* i420,
             std::uint8_t* output,
             std::size_t capacity,
             std::size_t* written,
             bool* idr,
             bool forceIdr);

  // The sequence and picture parameter sets (NAL header byte included, no length or
  // start code); null before a successful Open.
  DataBufferRef sps() const { return sps_; }
  DataBufferRef pps() const { return pps_; }
  std::uint32_t frameCount() const { return frameCounter_; }

 private:
  struct EncoderCloser {
    void operator()(x264_t* encoder) const;
  };
  struct Picture;

  std::unique_ptr<x264_t, EncoderCloser> encoder_;
  std::unique_ptr<Picture> input_;
  int width_ = 0;
  int height_ = 0;
  std::uint32_t frameCounter_ = 0;
  DataBufferRef sps_;
  DataBufferRef pps_;
};
