// Micro-benchmarks of the video chain's pixel work: the H.264 stage's colour conversion
// (640 × 360) and the compositor's desktop scaling (1920 × 1080 → 640 × 360), each
// beside libyuv's own routine as the reference figure, and the scalers the compositor
// could have used (libyuv's packed 32-bit filters, Cairo's bilinear and good filters).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <libyuv.h>

#include <cstdint>
#include <random>
#include <vector>

#include "media/video/picture_scaler.h"
#include "media/video/rgb_to_i420.h"

namespace {

// The fixed seed gives the same bytes on each run, so two routines timed on equal sizes work on
// identical input. The cast keeps the low 8 bits of each 32-bit draw.
std::vector<std::uint8_t> Noise(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937 random(1);
  for (auto& byte : bytes)
    byte = static_cast<std::uint8_t>(random());
  return bytes;
}

constexpr int kStreamWidth = 640;
constexpr int kStreamHeight = 360;
constexpr int kDesktopWidth = 1920;
constexpr int kDesktopHeight = 1080;

// The argument is the number of bytes per pixel, so both 3 and 4 are timed here despite the name.
// One item is one whole picture, which makes the reported items per second pictures per second.
void BM_Rgb24ToI420(benchmark::State& state) {
  const int bytesPerPixel = static_cast<int>(state.range(0));
  auto source = Noise(static_cast<std::size_t>(kStreamWidth) * kStreamHeight * bytesPerPixel);
  std::vector<std::uint8_t> target(I420Size(kStreamWidth, kStreamHeight));
  for (auto _ : state) {
    RgbToI420(source.data(), kStreamWidth, kStreamHeight, bytesPerPixel, target.data());
    // Marks the output as used, so that the optimiser cannot drop the conversion as dead work.
    benchmark::DoNotOptimize(target.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Rgb24ToI420)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

// libyuv's conversions (2 × 2 chroma averaging, bottom-up by a negative height).
void BM_LibyuvToI420(benchmark::State& state) {
  const int bytesPerPixel = static_cast<int>(state.range(0));
  auto source = Noise(static_cast<std::size_t>(kStreamWidth) * kStreamHeight * bytesPerPixel);
  std::vector<std::uint8_t> target(I420Size(kStreamWidth, kStreamHeight));
  std::uint8_t* y = target.data();
  // The planes lie one after another in a single block: 230400 bytes of Y, then U at offset 230400
  // and V at 288000, 57600 bytes each. The halved strides and the division by 4 need an even width
  // and height.
  std::uint8_t* u = y + kStreamWidth * kStreamHeight;
  std::uint8_t* v = u + kStreamWidth * kStreamHeight / 4;
  for (auto _ : state) {
    if (bytesPerPixel == 3)
      libyuv::RGB24ToI420(source.data(), kStreamWidth * 3, y, kStreamWidth, u, kStreamWidth / 2, v,
                          kStreamWidth / 2, kStreamWidth, -kStreamHeight);
    else
      libyuv::ARGBToI420(source.data(), kStreamWidth * 4, y, kStreamWidth, u, kStreamWidth / 2, v,
                         kStreamWidth / 2, kStreamWidth, -kStreamHeight);
    benchmark::DoNotOptimize(target.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibyuvToI420)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

// The compositor's scaler: per-plane box filter.
void BM_ScaleDesktop(benchmark::State& state) {
  // A desktop picture is 1920 × 1080 × 4 = 8294400 bytes. It is filled before the loop, so the
  // cost of making the noise stays out of the figure.
  auto source = Noise(static_cast<std::size_t>(kDesktopWidth) * kDesktopHeight * 4);
  std::vector<std::uint8_t> target(static_cast<std::size_t>(kStreamWidth) * kStreamHeight * 4);
  for (auto _ : state) {
    ScalePicture(source.data(), kDesktopWidth, kDesktopHeight, 4, target.data(), kStreamWidth * 4,
                 kStreamWidth, kStreamHeight);
    benchmark::DoNotOptimize(target.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScaleDesktop)->Unit(benchmark::kMicrosecond);

// libyuv's packed 32-bit scaler: 0 none, 2 bilinear, 3 box (both read 2 × 2 taps at a
// reduction by three).
void BM_LibyuvArgbScale(benchmark::State& state) {
  auto filter = static_cast<libyuv::FilterMode>(state.range(0));
  auto source = Noise(static_cast<std::size_t>(kDesktopWidth) * kDesktopHeight * 4);
  std::vector<std::uint8_t> target(static_cast<std::size_t>(kStreamWidth) * kStreamHeight * 4);
  for (auto _ : state) {
    // Strides are in bytes: 7680 for a source row and 2560 for a target row.
    libyuv::ARGBScale(source.data(), kDesktopWidth * 4, kDesktopWidth, kDesktopHeight,
                      target.data(), kStreamWidth * 4, kStreamWidth, kStreamHeight, filter);
    benchmark::DoNotOptimize(target.data());
  }
  state.SetItemsProcessed(state.iterations());
}
// Bilinear and box are registered; the unfiltered mode is not timed.
BENCHMARK(BM_LibyuvArgbScale)
    ->Arg(libyuv::kFilterBilinear)
    ->Arg(libyuv::kFilterBox)
    ->Unit(benchmark::kMicrosecond);

// Cairo (pixman): CAIRO_FILTER_BILINEAR = 4, CAIRO_FILTER_GOOD = 1.
void BM_CairoScale(benchmark::State& state) {
  auto filter = static_cast<cairo_filter_t>(state.range(0));
  auto source = Noise(static_cast<std::size_t>(kDesktopWidth) * kDesktopHeight * 4);
  std::vector<std::uint8_t> target(static_cast<std::size_t>(kStreamWidth) * kStreamHeight * 4);
  // The surfaces borrow the vectors' memory instead of copying it, so both vectors must outlive
  // them. RGB24 still takes 32 bits per pixel, hence the stride of width × 4.
  cairo_surface_t* from = cairo_image_surface_create_for_data(
      source.data(), CAIRO_FORMAT_RGB24, kDesktopWidth, kDesktopHeight, kDesktopWidth * 4);
  cairo_surface_t* to = cairo_image_surface_create_for_data(
      target.data(), CAIRO_FORMAT_RGB24, kStreamWidth, kStreamHeight, kStreamWidth * 4);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(to);
    // Both factors are 1/3. The scale has to precede setting the source, because Cairo fixes the
    // source pattern to the user space in force at that moment.
    cairo_scale(cr, static_cast<double>(kStreamWidth) / kDesktopWidth,
                static_cast<double>(kStreamHeight) / kDesktopHeight);
    cairo_set_source_surface(cr, from, 0, 0);
    // The filter belongs to the pattern that the previous call has just created, so it must be set
    // again for each new context.
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    // SOURCE replaces the target pixels, so no blending with the previous iteration's picture is
    // timed.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Completes any pending drawing, so that the vector really holds the picture inside the timed
    // loop.
    cairo_surface_flush(to);
    benchmark::DoNotOptimize(target.data());
  }
  // The surfaces go before the vectors whose memory they use, which are freed at the end of the
  // function.
  cairo_surface_destroy(to);
  cairo_surface_destroy(from);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CairoScale)
    ->Arg(CAIRO_FILTER_BILINEAR)
    ->Arg(CAIRO_FILTER_GOOD)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
