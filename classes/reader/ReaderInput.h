// ReaderInput: the tap, pan, pinch and wheel dispatcher of the reader's page. It owns the
// event controllers on the screen's view, the wait that tells a tap from a double click,
// the finger gestures' state (ReaderGestures), the pinch's and the wheel's live scale of
// the page, the wheel's text-size steps and page turns, and the bookmark pull's picture
// with its slide back.
//
// It decides what a gesture is; what it means (a turn, a tap's link, a stored bookmark, a
// text size) it has the reader do through the reader's operations, and the page's moves
// through the reader's PageTurner. Main thread only; owned by the reader, whose widgets
// it must not outlive.
#pragma once

#include "platform/LifeToken.h"
#include "platform/TimedAnimation.h"
#include "reader/PageScript.h"
#include "reader/ReaderGestures.h"

#include <gdkmm/enums.h>
#include <gtkmm/eventcontroller.h>
#include <gtkmm/fixed.h>
#include <gtkmm/picture.h>
#include <sigc++/connection.h>

#include <memory>
#include <vector>

class EPubViewController;
class PageTurner;
class ReaderWindow;

class ReaderInput {
 public:
  ReaderInput(EPubViewController& reader, Gtk::Fixed& view, Gtk::Fixed& readerView, PageTurner& turner,
              ReaderWindow& window);
  ~ReaderInput();
  ReaderInput(const ReaderInput&) = delete;
  ReaderInput& operator=(const ReaderInput&) = delete;

  // As EPubViewController::handleSingleTapOnWebView, handleScale and handlePan say.
  void handleTap(double x, double y);
  void handleScale(ReaderGestures::Phase phase, double scale);
  void handlePan(ReaderGestures::Phase phase, double x, double y);

  const ReaderGestures& gestures() const { return gestures_; }
  // The scale the live page is shown at during a pinch or a Ctrl+wheel; 1 otherwise.
  double pinchFactor() const { return pinchFactor_; }
  // The bookmark image of a pull; nullptr when no pull is under way or returning.
  const Gtk::Picture* bookmarkImageView() const { return bookmarkImageView_; }

 private:
  void installGestures();
  // Whether a tap is for the page now (no load, drag, swipe or panel).
  bool takesTaps() const;
  // What the page found under a tap at x: a note, a link, a picture, or the tap's zone.
  void followTap(double x, const PageScript::LinkAtPoint& link);
  void followTapZone(double x);
  // The desktop's double-click time.
  static guint doubleClickMilliseconds();
  void scrollTurn(double dx, double dy, Gdk::ScrollUnit unit, Gdk::ModifierType state);
  void showPinchFactor();
  void bookmarkPullMoved();
  void bookmarkPullEnded(bool toggle);
  void pageDragMoved(const ReaderGestures::Movement& movement);

  EPubViewController& reader_;
  Gtk::Fixed& view_;
  Gtk::Fixed& readerView_;
  PageTurner& turner_;
  ReaderWindow& window_;
  ReaderGestures gestures_;
  std::vector<Glib::RefPtr<Gtk::EventController>> controllers_;
  sigc::connection pendingTap_;
  double pinchFactor_ = 1;
  int wheelSteps_ = 0;
  double wheelTravel_ = 0;
  sigc::connection wheelZoomTimer_;
  double scrollAccumulated_ = 0;
  Gtk::Picture* bookmarkImageView_ = nullptr;
  Gtk::Picture* returningBookmarkView_ = nullptr;
  std::unique_ptr<TimedAnimation> bookmarkAnimation_;
  // Declared last: it ends first, before anything its guarded callbacks touch.
  LifeToken life_;
};
