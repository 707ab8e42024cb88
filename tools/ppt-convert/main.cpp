// veltrano-ppt-convert: converts one presentation file into page pictures exactly as the
// room does, for trying other files and for timing conversions.
//
//   veltrano-ppt-convert FILE OUTPUT-FOLDER [WIDTH HEIGHT] [--repeat N]
//
// Prints each page written, the result, and the seconds each conversion took.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "presentation/convert_presentation.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int repeat = 1;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--repeat") {
      repeat = std::max(1, std::atoi(args[i + 1].c_str()));
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + i + 2);
      break;
    }
  }
  if (args.size() != 2 && args.size() != 4) {
    std::fprintf(stderr,
                 "usage: veltrano-ppt-convert FILE OUTPUT-FOLDER [WIDTH HEIGHT] [--repeat N]\n");
    return 2;
  }
  const int width = args.size() == 4 ? std::atoi(args[2].c_str()) : 640;
  const int height = args.size() == 4 ? std::atoi(args[3].c_str()) : 360;

  ConvertPresentationOptions options;
  options.onMessage = [](const std::string& message) {
    std::fprintf(stderr, "message: %s\n", message.c_str());
  };
  int result = 0;
  for (int run = 1; run <= repeat; ++run) {
    std::vector<std::string> pages;
    const auto start = std::chrono::steady_clock::now();
    result = ConvertPresentation(args[0], args[1], width, height, &pages, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run == 1) {
      for (const std::string& page : pages)
        std::printf("page: %s\n", page.c_str());
    }
    std::printf("run %d: result %d, %zu pages, %.3f s\n", run, result, pages.size(), seconds);
  }
  return result == 1 ? 0 : 1;
}
