// WindowScreenshot: writes a window, as its next frame shows it, to a PNG. It owns the count
// of frames a picture has waited for a drawing of the window: GTK drops the drawing whenever
// something inside the window changes after a frame, and a window that never keeps one
// (nothing but changes) gives up after kFrameLimit frames rather than waiting for ever.
//
// One per window, living as long as it; a picture still pending when either goes is never
// taken and its done is not called. Main thread only.
#pragma once

#include "platform/LifeToken.h"

#include <gtkmm/window.h>

#include <functional>
#include <string>

class WindowScreenshot {
 public:
  using Done = std::function<void(bool ok, const std::string& error)>;
  static constexpr int kFrameLimit = 120;

  explicit WindowScreenshot(Gtk::Window& window) : window_(window) {}
  WindowScreenshot(const WindowScreenshot&) = delete;
  WindowScreenshot& operator=(const WindowScreenshot&) = delete;

  // Writes the window's next frame to path; done gets the outcome ("the window is not
  // shown", "cannot draw the window for <path>", "cannot write <path>").
  void write(const std::string& path, Done done);

 private:
  void render(const std::string& path, const Done& done);

  Gtk::Window& window_;
  int framesWaited_ = 0;
  // Declared last: it ends first, before anything its guarded callbacks touch.
  LifeToken life_;
};
