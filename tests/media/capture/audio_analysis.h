// Small sound helpers for the capture end-to-end tests: 16-bit PCM WAV files, loudness
// envelopes, and how well one envelope follows another.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Samples sit frame by frame, so sample i of channel c is at i * channels + c. ReadWav hands back
// a default-built one, with rate and channels 0, for a file that is not RIFF/WAVE or not 16 bits.
struct PcmSound {
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // interleaved
  std::vector<std::int16_t> Channel(int channel) const {
    std::vector<std::int16_t> out;
    // Starts at the channel's own index and steps over the others: channel 1 of a stereo sound
    // takes samples 1, 3, 5 and so on. A sound with samples needs channels of at least 1, as a
    // step of 0 would never end.
    for (std::size_t i = channel; i < samples.size(); i += channels)
      out.push_back(samples[i]);
    return out;
  }
};

// A 16-bit PCM WAV file, or an empty sound.
inline PcmSound ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PcmSound sound;
  // A path that cannot be opened reads as zero bytes and leaves here too.
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return sound;
  // Copied out rather than cast, since an offset into the bytes need not be aligned. The value is
  // right on a little-endian host, WAV's own order. The caller checks that the bytes are there.
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  // Walks the chunks behind the 12-byte header, each a 4-byte id, a 4-byte size and a body. Ids
  // other than the two below are stepped over.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::string id = bytes.substr(at, 4);
    std::size_t size = u32(at + 4);
    std::size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      sound.channels = u16(body + 2);
      sound.rate = static_cast<int>(u32(body + 4));
      if (u16(body + 14) != 16)
        return PcmSound{};
    } else if (id == "data") {
      // A data size that runs past the end of the file is cut to what is there, so a recording
      // that broke off still gives its samples.
      size = std::min(size, bytes.size() - body);
      sound.samples.resize(size / 2);
      std::memcpy(sound.samples.data(), bytes.data() + body, sound.samples.size() * 2);
    }
    // RIFF pads odd bodies to an even length: after a body of 5 bytes the next chunk starts 6
    // further on.
    at = body + size + (size & 1);
  }
  return sound;
}

// Writes a 44-byte header and then the samples. Stream errors stick, so the one check at the end
// also catches a file that could not be opened.
inline bool WriteWav(const std::string& path, const PcmSound& sound) {
  std::ofstream out(path, std::ios::binary);
  auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t data = static_cast<std::uint32_t>(sound.samples.size() * 2);
  out.write("RIFF", 4);
  // What follows this field: 4 bytes of "WAVE", 8 + 16 of the format chunk, 8 of the data chunk's
  // header, then the samples.
  put32(36 + data);
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(static_cast<std::uint16_t>(sound.channels));
  put32(static_cast<std::uint32_t>(sound.rate));
  put32(static_cast<std::uint32_t>(sound.rate * sound.channels * 2));
  put16(static_cast<std::uint16_t>(sound.channels * 2));
  put16(16);
  out.write("data", 4);
  put32(data);
  out.write(reinterpret_cast<const char*>(sound.samples.data()), data);
  return static_cast<bool>(out);
}

// Mean power per window of `windowMs` of one channel's samples.
inline std::vector<double> PowerEnvelope(const std::vector<std::int16_t>& samples,
                                         int rate,
                                         int windowMs = 20) {
  // At 32000 Hz and 20 ms a window is 640 samples. The rate times windowMs must reach 1000, or the
  // window is empty and the loop below never moves. Samples left over at the end that fill no
  // window are dropped.
  const std::size_t window = static_cast<std::size_t>(rate) * windowMs / 1000;
  std::vector<double> envelope;
  for (std::size_t start = 0; start + window <= samples.size(); start += window) {
    double sum = 0;
    for (std::size_t i = start; i < start + window; ++i)
      sum += static_cast<double>(samples[i]) * samples[i];
    envelope.push_back(sum / window);
  }
  return envelope;
}

// Pearson correlation of a with b read from offset on, over the part where both have values. It
// lies between -1 and 1, whatever the scale of either.
inline double Correlation(const std::vector<double>& a,
                          const std::vector<double>& b,
                          std::size_t offset) {
  // The inner min keeps the unsigned subtraction from wrapping: an offset of 10 into 7 values
  // leaves 0, not a huge count.
  const std::size_t n = std::min(a.size(), b.size() - std::min(offset, b.size()));
  if (n < 2)
    return 0;
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i)
    ma += a[i], mb += b[i + offset];
  ma /= n, mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double da = a[i] - ma, db = b[i + offset] - mb;
    sab += da * db, saa += da * da, sbb += db * db;
  }
  // A flat stretch has no variance and would divide by zero, so it counts as no match.
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

// The offset into `later` (in windows) at which it follows `reference` best, and how
// well: the loudness envelopes (RMS per window) correlated.
struct Alignment {
  std::size_t offset = 0;
  double correlation = 0;
};
inline Alignment Align(const std::vector<double>& referencePower,
                       const std::vector<double>& laterPower) {
  auto rms = [](std::vector<double> v) {
    for (double& x : v)
      x = std::sqrt(x);
    return v;
  };
  std::vector<double> a = rms(referencePower), b = rms(laterPower);
  Alignment best;
  // Tries only offsets that leave more than half of the reference overlapping, as a short overlap
  // can match by chance: with 100 windows against 120 the last offset is 69. On equal correlations
  // the earliest offset stays.
  for (std::size_t offset = 0; offset + a.size() / 2 < b.size(); ++offset) {
    double c = Correlation(a, b, offset);
    if (c > best.correlation)
      best = {offset, c};
  }
  return best;
}

// Speech-to-noise ratio (dB) of `output`, aligned to the clean speech at `offset`:
// mean power where the speech is loud over mean power where it is silent (away from
// speech and after `settleWindows`, the time a suppressor needs to learn the noise).
inline double SpeechToNoiseDb(const std::vector<double>& speechPower,
                              const std::vector<double>& outputPower,
                              std::size_t offset,
                              std::size_t settleWindows) {
  // speechPower must not be empty, since the largest element is read without a check.
  const double peak = *std::max_element(speechPower.begin(), speechPower.end());
  double speech = 0, noise = 0;
  std::size_t speechCount = 0, noiseCount = 0;
  for (std::size_t i = settleWindows; i < speechPower.size() && i + offset < outputPower.size();
       ++i) {
    if (speechPower[i] >= 0.1 * peak) {
      speech += outputPower[i + offset], ++speechCount;
      continue;
    }
    bool quiet = true;
    // A window is silence only if it and up to five on either side lie 40 dB below the peak, which
    // keeps speech tails out of the noise. Windows between the two limits count as neither.
    for (std::size_t j = i >= 5 ? i - 5 : 0; j < std::min(speechPower.size(), i + 6); ++j)
      quiet = quiet && speechPower[j] < 1e-4 * peak;
    if (quiet)
      noise += outputPower[i + offset], ++noiseCount;
  }
  // With nothing to compare, or noise of exactly zero power, the answer is 0, so 0 can also mean
  // that no ratio could be taken.
  if (!speechCount || !noiseCount || noise <= 0)
    return 0;
  return 10 * std::log10((speech / speechCount) / (noise / noiseCount));
}
