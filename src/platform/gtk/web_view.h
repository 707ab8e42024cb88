// NativeWebView: an embedded web page (WebKitGTK) placed over a rectangle of a
// HostSurface's client area. The view is made on the first Attach, so a program that
// never shows a page never starts the browser's processes. UI thread only; no GTK type
// crosses this header. The object owns its view.
//
// The page is a guest in the window it shows in: it may not open new windows, save
// files (attachments and downloads are refused), print, open file or colour choosers,
// go fullscreen or use the camera, the microphone or anything else behind a permission.
// Its process is killed when it grows past kWebPageMemoryLimitMb; the view then shows an
// empty page and stays empty until the next Load.
#pragma once

#include <memory>
#include <string>

#include "platform/message.h"

namespace platform::gtk {

// The memory the page's process may use, in megabytes; it is checked every second.
inline constexpr unsigned kWebPageMemoryLimitMb = 1024;

class NativeWebView {
 public:
  // The browser's storage (cache, local storage, databases) goes below `storageFolder`
  // when given, else it is kept in memory only. Every view of a process shares the
  // storage of the first view made.
  explicit NativeWebView(std::string storageFolder);
  ~NativeWebView();
  NativeWebView(const NativeWebView&) = delete;
  NativeWebView& operator=(const NativeWebView&) = delete;

  // Creates the view (once) and places it into the surface of `host`. False when the
  // host has no surface or the view cannot be made.
  bool Attach(WindowHandle host, int x, int y, int width, int height);
  bool attached() const;
  void SetBounds(int x, int y, int width, int height);
  void SetVisible(bool visible);
  // Starts loading `address`; false without a view.
  bool Load(const std::string& address);
  // The address of the page on show (or being loaded), empty without one.
  std::string Address() const;
  // True while a load is in progress.
  bool IsLoading() const;
  // How many requests for a new window the view refused.
  int RefusedWindows() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::gtk
