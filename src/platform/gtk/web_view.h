// NativeWebView: an embedded web page (WebKitGTK) placed over a rectangle of a
// HostSurface's client area. The view is made on the first Attach, so a program that
// never shows a page never starts the browser's processes. Pages may not open new
// windows. UI thread only; no GTK type crosses this header. The object owns its view.
#pragma once

#include <memory>
#include <string>

#include "platform/message.h"

namespace platform::gtk {

class NativeWebView {
 public:
  NativeWebView();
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
