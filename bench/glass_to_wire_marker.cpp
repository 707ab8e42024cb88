// The marker of bench/glass-to-wire: a small X client that shows a square at the
// desktop's top-left corner (an override-redirect window, so no window manager moves it)
// and changes its colour, red and blue in turn, at known moments a little under a second
// apart (jittered, so the changes do not fall in step with a capture rate). After each
// change has reached the X server (XSync: Xvfb draws at once) it prints the moment on
// the monotonic clock, the change's number and the new colour:
//   <monotonic seconds> <number> red|blue
//
//   glass_to_wire_marker [--changes N] [--size PIXELS] [--start-delay SECONDS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>

namespace {

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  int changes = 40;
  int size = 240;
  double startDelay = 2.0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--changes")
      changes = std::atoi(argv[i + 1]);
    else if (name == "--size")
      size = std::atoi(argv[i + 1]);
    else if (name == "--start-delay")
      startDelay = std::atof(argv[i + 1]);
  }
  if (changes <= 0 || size <= 0) {
    std::fprintf(stderr, "usage: %s [--changes N] [--size PIXELS] [--start-delay SECONDS]\n",
                 argv[0]);
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "glass_to_wire_marker: no X display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = 0x00c000;  // green until the first change
  Window window =
      XCreateWindow(display, RootWindow(display, screen), 0, 0, size, size, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, window);
  GC gc = XCreateGC(display, window, 0, nullptr);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::duration<double>(startDelay));

  std::mt19937 random(7);
  std::uniform_int_distribution<int> gap(800, 1150);  // milliseconds between changes
  for (int i = 0; i < changes; ++i) {
    const bool red = i % 2 == 0;
    XSetForeground(display, gc, red ? 0xff0000 : 0x0000ff);
    XFillRectangle(display, window, gc, 0, 0, size, size);
    XSync(display, False);
    std::printf("%.6f %d %s\n", Now(), i, red ? "red" : "blue");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
  }
  XFreeGC(display, gc);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 0;
}
