#include "media/video/picture_scaler.h"

// The one-pass shrink's loops are written so that GCC vectorises them (no aliasing,
// four channels side by side).
#pragma GCC optimize("O3")

#include <libyuv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <vector>

// Why not libyuv's packed scaler: it reads a 2 × 2 neighbourhood whatever the filter,
// which aliases a desktop of text shrunk by three (about 16 dB against the exact area
// average). A shrink by whole factors (the desktop's 1920 × 1080 → 640 × 360) is
// done here in one pass over the packed pixels: the block's rows are summed into one
// row of 16-bit sums, then each block's columns, and the mean rounded exactly. Other
// sizes go through libyuv's per-plane box filter (about 49 dB, split into planes and
// merged back); Cairo's good filter is as sharp but several times slower
// (bench/video_micro_bench).

namespace {

struct Planes {
  std::vector<std::uint8_t> source[3];
  std::vector<std::uint8_t> target[3];
};

Planes& ThreadPlanes() {
  thread_local Planes planes;
  return planes;
}

// Plane k holds byte k of each pixel (blue, green, red). libyuv's 32-bit "ARGB" is
// B, G, R, A in memory while its 24-bit "RGB" is R, G, B in memory.
void Split(const std::uint8_t* source,
           std::ptrdiff_t stride,
           int width,
           int rows,
           int bytesPerPixel,
           Planes& planes) {
  if (bytesPerPixel == 4) {
    libyuv::SplitARGBPlane(source, static_cast<int>(stride), planes.source[2].data(), width,
                           planes.source[1].data(), width, planes.source[0].data(), width, nullptr,
                           0, width, rows);
  } else {
    libyuv::SplitRGBPlane(source, static_cast<int>(stride), planes.source[0].data(), width,
                          planes.source[1].data(), width, planes.source[2].data(), width, width,
                          rows);
  }
}

void ScaleAndMerge(int sourceWidth,
                   int sourceRows,
                   std::uint8_t* target,
                   int targetStride,
                   int targetWidth,
                   int targetRows,
                   Planes& planes) {
  for (int i = 0; i < 3; ++i) {
    libyuv::ScalePlane(planes.source[i].data(), sourceWidth, sourceWidth, sourceRows,
                       planes.target[i].data(), targetWidth, targetWidth, targetRows,
                       libyuv::kFilterBox);
  }
  libyuv::MergeARGBPlane(planes.target[2].data(), targetWidth, planes.target[1].data(), targetWidth,
                         planes.target[0].data(), targetWidth, nullptr, 0, target, targetStride,
                         targetWidth, targetRows);
}

void LoadRow(const std::uint8_t* __restrict row,
             std::size_t count,
             std::uint16_t* __restrict sums) {
  for (std::size_t i = 0; i < count; ++i)
    sums[i] = row[i];
}

void AddRow(const std::uint8_t* __restrict row, std::size_t count, std::uint16_t* __restrict sums) {
  for (std::size_t i = 0; i < count; ++i)
    sums[i] = static_cast<std::uint16_t>(sums[i] + row[i]);
}

// Columns of one row of block sums: `sums` holds fx × targetWidth pixels of four
// 16-bit sums each. FX 0: the factor is only known at run time.
template <int FX>
void AverageColumns(const std::uint16_t* __restrict sums,
                    int runtimeFx,
                    std::uint8_t* __restrict out,
                    int targetWidth,
                    std::uint32_t half,
                    std::uint32_t multiplier) {
  const int fx = FX ? FX : runtimeFx;
  for (int x = 0; x < targetWidth; ++x) {
    const std::uint16_t* block = sums + static_cast<std::ptrdiff_t>(x) * fx * 4;
    std::uint32_t total[4] = {half, half, half, half};
    for (int k = 0; k < fx; ++k)
      for (int c = 0; c < 4; ++c)
        total[c] += block[k * 4 + c];
    for (int c = 0; c < 4; ++c)
      out[x * 4 + c] = static_cast<std::uint8_t>((total[c] * multiplier) >> 24);
    out[x * 4 + 3] = 255;
  }
}

#if defined(__SSE2__)
// A rounded division by n in 16-bit lanes: ⌊(t + n / 2) / n⌋ = mulhi(t + n / 2, m) >> shift
// for every t the block sums can take (checked once per n, all of them), else nothing.
struct Reciprocal16 {
  bool exact = false;
  std::uint16_t multiplier = 0;
  int shift = 0;
};

Reciprocal16 FindReciprocal16(int n) {
  Reciprocal16 found;
  const std::uint32_t half = static_cast<std::uint32_t>(n) / 2;
  for (int shift = 15; shift >= 0; --shift) {
    const std::uint64_t m = ((std::uint64_t{1} << (16 + shift)) + n - 1) / n;
    if (m > 0xFFFF)
      continue;
    bool exact = true;
    for (std::uint32_t sum = 0; exact && sum <= 255u * n; ++sum) {
      const std::uint32_t t = sum + half;
      exact = ((t * m) >> (16 + shift)) == t / n;
    }
    if (exact)
      return Reciprocal16{true, static_cast<std::uint16_t>(m), shift};
  }
  return found;
}

const Reciprocal16& ReciprocalFor(int n) {
  // Per thread: no lock, and each thread's table is filled once.
  thread_local Reciprocal16 table[256];
  thread_local bool known[256] = {};
  if (!known[n]) {
    table[n] = FindReciprocal16(n);
    known[n] = true;
  }
  return table[n];
}

// Two target pixels at a time: `sums` of 2 × FX source pixels (four 16-bit sums each)
// become two BGRX pixels. Returns how many target pixels it did (an even number).
template <int FX>
int AverageColumnsSse2(const std::uint16_t* sums,
                       std::uint8_t* out,
                       int targetWidth,
                       int n,
                       const Reciprocal16& reciprocal) {
  const __m128i half = _mm_set1_epi16(static_cast<short>(n / 2));
  const __m128i multiplier = _mm_set1_epi16(static_cast<short>(reciprocal.multiplier));
  const __m128i shift = _mm_cvtsi32_si128(reciprocal.shift);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 2 <= targetWidth; x += 2) {
    const __m128i* block =
        reinterpret_cast<const __m128i*>(sums + static_cast<std::ptrdiff_t>(x) * FX * 4);
    __m128i pair;
    if constexpr (FX == 2) {
      const __m128i a = _mm_loadu_si128(block);      // p0 p1
      const __m128i b = _mm_loadu_si128(block + 1);  // p2 p3
      pair = _mm_unpacklo_epi64(_mm_add_epi16(a, _mm_srli_si128(a, 8)),
                                _mm_add_epi16(b, _mm_srli_si128(b, 8)));
    } else {
      const __m128i a = _mm_loadu_si128(block);      // p0 p1
      const __m128i b = _mm_loadu_si128(block + 1);  // p2 p3
      const __m128i c = _mm_loadu_si128(block + 2);  // p4 p5
      const __m128i first = _mm_add_epi16(_mm_add_epi16(a, _mm_srli_si128(a, 8)), b);
      const __m128i second =
          _mm_add_epi16(_mm_add_epi16(c, _mm_srli_si128(c, 8)), _mm_srli_si128(b, 8));
      pair = _mm_unpacklo_epi64(first, second);
    }
    __m128i mean = _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(pair, half), multiplier), shift);
    __m128i bytes = _mm_or_si128(_mm_packus_epi16(mean, mean), opaque);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + static_cast<std::ptrdiff_t>(x) * 4), bytes);
  }
  return x;
}
#endif

}  // namespace

bool BoxShrinkBgrx(const std::uint8_t* source,
                   std::ptrdiff_t sourceStride,
                   int sourceWidth,
                   int sourceHeight,
                   std::uint8_t* target,
                   int targetStride,
                   int targetWidth,
                   int targetHeight) {
  if (!source || !target || targetWidth <= 0 || targetHeight <= 0 || sourceWidth < targetWidth ||
      sourceHeight < targetHeight || sourceWidth % targetWidth != 0 ||
      sourceHeight % targetHeight != 0)
    return false;
  const int fx = sourceWidth / targetWidth;
  const int fy = sourceHeight / targetHeight;
  const int n = fx * fy;
  if (n > 255)
    return false;
  // (sum + n / 2) / n without a division: t × ⌈2^24 / n⌉ >> 24 is ⌊t / n⌋ exactly for
  // t < 256 n when n ≤ 255 (the error t / 2^24 stays below 1 / n), and t × ⌈2^24 / n⌉
  // stays below 2^32.
  const std::uint32_t half = static_cast<std::uint32_t>(n) / 2;
  const std::uint32_t multiplier = ((1u << 24) + static_cast<std::uint32_t>(n) - 1) / n;
  thread_local std::vector<std::uint16_t> rowSums;
  const std::size_t count = static_cast<std::size_t>(sourceWidth) * 4;
  rowSums.resize(count);
  std::uint16_t* sums = rowSums.data();
#if defined(__SSE2__)
  const Reciprocal16* fastDivision = nullptr;
  if (fx == 2 || fx == 3) {
    const Reciprocal16& reciprocal = ReciprocalFor(n);
    if (reciprocal.exact)
      fastDivision = &reciprocal;
  }
#endif
  for (int y = 0; y < targetHeight; ++y) {
    const std::uint8_t* row = source + sourceStride * static_cast<std::ptrdiff_t>(y) * fy;
    LoadRow(row, count, sums);
    for (int k = 1; k < fy; ++k) {
      row += sourceStride;
      AddRow(row, count, sums);
    }
    std::uint8_t* out = target + static_cast<std::ptrdiff_t>(targetStride) * y;
#if defined(__SSE2__)
    if ((fx == 2 || fx == 3) && fastDivision) {
      const int done = fx == 2 ? AverageColumnsSse2<2>(sums, out, targetWidth, n, *fastDivision)
                               : AverageColumnsSse2<3>(sums, out, targetWidth, n, *fastDivision);
      // The odd pixel at the end, if any.
      AverageColumns<0>(sums + static_cast<std::ptrdiff_t>(done) * fx * 4, fx, out + done * 4,
                        targetWidth - done, half, multiplier);
      continue;
    }
#endif
    switch (fx) {
      case 2:
        AverageColumns<2>(sums, fx, out, targetWidth, half, multiplier);
        break;
      case 3:
        AverageColumns<3>(sums, fx, out, targetWidth, half, multiplier);
        break;
      default:
        AverageColumns<0>(sums, fx, out, targetWidth, half, multiplier);
        break;
    }
  }
  return true;
}

bool ScalePicture(const std::uint8_t* source,
                  int sourceWidth,
                  int sourceHeight,
                  int bytesPerPixel,
                  std::uint8_t* target,
                  int targetStride,
                  int targetWidth,
                  int targetHeight) {
  return ScalePictureRows(source, static_cast<std::ptrdiff_t>(sourceWidth) * bytesPerPixel,
                          sourceWidth, sourceHeight, bytesPerPixel, target, targetStride,
                          targetWidth, targetHeight);
}

bool ScalePictureRows(const std::uint8_t* source,
                      std::ptrdiff_t sourceStride,
                      int sourceWidth,
                      int sourceHeight,
                      int bytesPerPixel,
                      std::uint8_t* target,
                      int targetStride,
                      int targetWidth,
                      int targetHeight) {
  if (!source || !target || sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 ||
      targetHeight <= 0)
    return false;
  if (bytesPerPixel != 3 && bytesPerPixel != 4)
    return false;
  if (sourceWidth == targetWidth && sourceHeight == targetHeight && bytesPerPixel == 4) {
    // Same size: a plain copy of the rows.
    return libyuv::ARGBCopy(source, static_cast<int>(sourceStride), target, targetStride,
                            targetWidth, targetHeight) == 0;
  }
  if (bytesPerPixel == 4 && BoxShrinkBgrx(source, sourceStride, sourceWidth, sourceHeight, target,
                                          targetStride, targetWidth, targetHeight))
    return true;
  // A whole number of source rows per target row (1080 → 360): the picture is done in
  // bands of target rows whose planes stay in the cache, with the same result, since
  // each target row averages its own source rows only. Otherwise in one piece.
  int bandRows = targetHeight;
  int factor = 0;
  if (sourceHeight > targetHeight && sourceHeight % targetHeight == 0) {
    factor = sourceHeight / targetHeight;
    bandRows = std::min(targetHeight, std::max(1, 16 / factor * 4));
  }
  const int sourceBandRows = factor ? bandRows * factor : sourceHeight;
  Planes& planes = ThreadPlanes();
  for (int i = 0; i < 3; ++i) {
    planes.source[i].resize(static_cast<std::size_t>(sourceWidth) * sourceBandRows);
    planes.target[i].resize(static_cast<std::size_t>(targetWidth) * bandRows);
  }
  if (!factor) {
    Split(source, sourceStride, sourceWidth, sourceHeight, bytesPerPixel, planes);
    ScaleAndMerge(sourceWidth, sourceHeight, target, targetStride, targetWidth, targetHeight,
                  planes);
    return true;
  }
  for (int row = 0; row < targetHeight; row += bandRows) {
    const int rows = std::min(bandRows, targetHeight - row);
    Split(source + sourceStride * static_cast<std::ptrdiff_t>(row) * factor, sourceStride,
          sourceWidth, rows * factor, bytesPerPixel, planes);
    ScaleAndMerge(sourceWidth, rows * factor, target + static_cast<std::size_t>(targetStride) * row,
                  targetStride, targetWidth, rows, planes);
  }
  return true;
}
