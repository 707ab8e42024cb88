// AacEncoder: an AAC-LC encoder (the VisualOn encoder, libvo-aacenc: a small library
// of its own, without a general codec framework's dozens of dependencies), giving raw
// frames (no ADTS header) of 1024 samples per channel. Input is interleaved signed
// 16-bit PCM in pieces of any size; samples wait until a whole frame is there, so no
// frame is padded with silence. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class AacEncoder {
 public:
  using Frame = std::vector<std::uint8_t>;
  static constexpr int kSamplesPerChannel = 1024;

  AacEncoder();
  ~AacEncoder();
  AacEncoder(const AacEncoder&) = delete;
  AacEncoder& operator=(const AacEncoder&) = delete;

  // bitRate in bit/s per channel. False when the encoder cannot be opened with these
  // settings (only 16-bit input; 4000 to 160000 bit/s a channel, at most six times the
  // sample rate); it then encodes nothing.
  bool Open(std::uint32_t sampleRate,
            std::uint32_t channels,
            std::uint32_t bitsPerSample,
            std::uint32_t bitRate);
  bool IsOpen() const;

  // Samples per frame over all channels (2048 for stereo).
  std::size_t inputSamples() const;

  // Takes `samples` interleaved samples (all channels together) and appends each frame
  // the encoder finished to `frames`: one for each whole frame of input. Returns the
  // number of frames appended.
  std::size_t Encode(const std::int16_t* input, std::size_t samples, std::vector<Frame>& frames);

 private:
  struct Codec;
  std::unique_ptr<Codec> codec_;
  std::vector<std::int16_t> waiting_;
};
