/*
 * Carries events between the reader screen and the GTK window and session around it. Window
 * changes arrive as signals, are filtered here and go out through the Actions callbacks.
 * Full-screen and inhibit requests go the other way, to whatever window holds the screen at that
 * moment, and reach nothing while there is none. Every signal and timer keeps its own connection,
 * so one can be stopped without the others.
 */
#include "reader/ReaderWindow.h"

#include "platform/DesktopLauncher.h"
#include "platform/Lang.h"
#include "prefs/AppSettings.h"

#include <glibmm/main.h>

namespace {

// A window being resized must rest this long before the chapter is laid out again.
constexpr guint kResizeSettleMilliseconds = 250;

}  // namespace

ReaderWindow::ReaderWindow(Gtk::Widget& screen, Actions actions) : screen_(screen), actions_(std::move(actions)) {}

ReaderWindow::~ReaderWindow() {
  // The widgets may outlive the screen: none of their events may reach it any more.
  sizeWatcherSlot_.disconnect();
  resizeTimer_.disconnect();
  fullScreenWatch_.disconnect();
  allowSleep();
}

Gtk::Window* ReaderWindow::window() const { return dynamic_cast<Gtk::Window*>(screen_.get_root()); }

void ReaderWindow::keepAwake() {
  Gtk::Window* shown = window();
  auto application = shown ? shown->get_application() : Glib::RefPtr<Gtk::Application>();
  if (inhibitCookie_ || !application) return;
  inhibitCookie_ = application->inhibit(*shown, Gtk::Application::InhibitFlags::IDLE, Lang::get("Reading"));
  // Kept because the cookie counts only with the application that issued it, and when allowSleep
  // runs the screen may be in no window to ask for it.
  inhibitingApplication_ = application;
}

void ReaderWindow::allowSleep() {
  if (inhibitCookie_ && inhibitingApplication_) inhibitingApplication_->uninhibit(inhibitCookie_);
  inhibitCookie_ = 0;
  inhibitingApplication_.reset();
}

void ReaderWindow::fitToFullScreenMode() {
  Gtk::Window* shown = window();
  if (!shown) return;
  if (AppSettings::getBoolSetting("leafwrightFullScreenMode"))
    shown->fullscreen();
  else
    shown->unfullscreen();
}

void ReaderWindow::watchFullScreen() {
  Gtk::Window* shown = window();
  if (!shown || fullScreenWatch_.connected()) return;
  // A window the desktop takes out of full screen (its own key, a maximise) takes the
  // reader's full-screen layout with it.
  fullScreenWatch_ = shown->property_fullscreened().signal_changed().connect([this, shown] {
    // The setting tells the causes apart: fitToFullScreenMode leaves full screen only with the
    // setting off, so its own change is not reported back.
    if (!shown->is_fullscreen() && AppSettings::getBoolSetting("leafwrightFullScreenMode") && actions_.leftFullScreen)
      actions_.leftFullScreen();
  });
}

void ReaderWindow::leaveFullScreen() {
  // Disconnected before unfullscreen: the setting may still be on, and the watch would then report
  // this as the desktop's doing.
  fullScreenWatch_.disconnect();
  if (Gtk::Window* shown = window()) shown->unfullscreen();
}

void ReaderWindow::endWatching() {
  allowSleep();
  fullScreenWatch_.disconnect();
}

void ReaderWindow::watchSize(Gtk::DrawingArea& sizeWatcher) {
  sizeWatcherSlot_ = sizeWatcher.signal_resize().connect([this](int width, int height) { sizeChanged(width, height); });
}

void ReaderWindow::sizeChanged(int width, int height) {
  if (width == seenWidth_ && height == seenHeight_) return;
  seenWidth_ = width;
  seenHeight_ = height;
  // Each new size restarts the wait: 800x600 followed 100 ms later by 810x600 drops the first
  // timer, and resized runs once, 250 ms after the second. A repeated size has returned above and
  // leaves a pending timer running.
  resizeTimer_.disconnect();
  if (width <= 0 || height <= 0 || !actions_.wantsSize || !actions_.wantsSize(width, height)) return;
  // A drag-resize reports many sizes: the chapter reloads once, for the size it settles on.
  resizeTimer_ = Glib::signal_timeout().connect(life_.guard([this] {
    if (actions_.resized) actions_.resized();
    return false;
  }),
                                                kResizeSettleMilliseconds);
}

int32_t ReaderWindow::orientationForSize(double width, double height) {
  return height > width ? kOrientationPortrait : kOrientationLandscapeRight;
}

bool ReaderWindow::isOrientationAllowed(int32_t orientation, bool disableAutoRotation, bool lockOrientation,
                                        int32_t lockedOrientation) {
  // Disabled rotation outranks the lock: with both set only portrait passes, whatever
  // lockedOrientation holds.
  if (disableAutoRotation) return orientation == kOrientationPortrait;
  if (lockOrientation) return orientation == lockedOrientation;
  return orientation >= kOrientationPortrait && orientation <= kOrientationLandscapeLeft;
}

void ReaderWindow::storeOrientation(double width, double height) {
  const int32_t orientation = orientationForSize(width, height);
  // The lock is tested here, so isOrientationAllowed gets false and 0 for it. With rotation
  // disabled, 1200x800 gives 3, which is refused, and the stored value stays.
  if (!AppSettings::getBoolSetting("leafwrightLockOrientation") &&
      isOrientationAllowed(orientation, AppSettings::getBoolSetting("leafwrightCommonDisableAutoRotation"), false, 0))
    AppSettings::setIntSetting("leafwrightLockedOrientationsStatus", orientation);
}

bool ReaderWindow::isDesktopScheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

void ReaderWindow::openOnDesktop(const std::string& url) {
  if (uriLauncher_) {
    uriLauncher_(url);
    return;
  }
  DesktopLauncher::open(url);
}
