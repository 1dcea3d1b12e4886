// ReaderWindow: what the reader asks of the window it is shown in and of the desktop. It
// owns the session's idle inhibition while reading, the window's full screen (following
// the reader's full-screen setting, and telling the reader when the desktop takes the
// window out of it), the watch on the screen's size (a drag-resize reported once, when it
// has rested), the orientation rules, and the hand-over of outside links to the desktop.
//
// The window is looked up each time (the screen may be put into another). Main thread
// only; it must not outlive the screen's widget.
#pragma once

#include "platform/LifeToken.h"

#include <gtkmm/application.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <cstdint>
#include <functional>
#include <string>

class ReaderWindow {
 public:
  struct Actions {
    // The desktop took the window out of full screen while the setting is on.
    std::function<void()> leftFullScreen;
    // The screen's size changed to width x height; true when the reader lays out again
    // for it, which it then does once the size has rested (resized).
    std::function<bool(int width, int height)> wantsSize;
    std::function<void()> resized;
  };

  ReaderWindow(Gtk::Widget& screen, Actions actions);
  ~ReaderWindow();
  ReaderWindow(const ReaderWindow&) = delete;
  ReaderWindow& operator=(const ReaderWindow&) = delete;

  // nullptr while the screen is in no window.
  Gtk::Window* window() const;

  // The session kept from idling ("Reading"), and let go.
  void keepAwake();
  void allowSleep();
  bool isKeepingAwake() const { return inhibitCookie_ != 0; }

  // The window full screen while the setting is on, and not otherwise.
  void fitToFullScreenMode();
  // Starts watching the window's full screen (once); stopped by leaveFullScreen.
  void watchFullScreen();
  // The reader is left: the library is never full screen (the setting stays).
  void leaveFullScreen();
  // The application quits: no more watching, and the session may sleep.
  void endWatching();

  // Reports the size sizeWatcher is given (a widget that fills the screen).
  void watchSize(Gtk::DrawingArea& sizeWatcher);

  // The orientations as settings number them.
  static constexpr int32_t kOrientationPortrait = 1;
  static constexpr int32_t kOrientationLandscapeRight = 3;
  static constexpr int32_t kOrientationLandscapeLeft = 4;
  // A window taller than wide is in portrait, any other in landscape.
  static int32_t orientationForSize(double width, double height);
  static bool isOrientationAllowed(int32_t orientation, bool disableAutoRotation, bool lockOrientation,
                                   int32_t lockedOrientation);
  // The size settled at width x height: its orientation stored when the settings let it turn.
  static void storeOrientation(double width, double height);

  // The schemes whose addresses open on the desktop (web, mail, telephone).
  static bool isDesktopScheme(const std::string& scheme);
  // Hands url to the launcher; unset, the desktop's handler for it opens it.
  void openOnDesktop(const std::string& url);
  void setUriLauncher(std::function<void(const std::string& url)> launcher) { uriLauncher_ = std::move(launcher); }

 private:
  void sizeChanged(int width, int height);

  Gtk::Widget& screen_;
  Actions actions_;
  guint inhibitCookie_ = 0;
  Glib::RefPtr<Gtk::Application> inhibitingApplication_;
  sigc::connection fullScreenWatch_;
  sigc::connection sizeWatcherSlot_;
  sigc::connection resizeTimer_;
  int seenWidth_ = -1;
  int seenHeight_ = -1;
  std::function<void(const std::string&)> uriLauncher_;
  // Declared last: it ends first, before anything its guarded callbacks touch.
  LifeToken life_;
};
