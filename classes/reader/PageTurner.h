// PageTurner: the reader's page turn on screen. It owns the snapshot of the page (the
// picture "pageImageView" that a turn slides away over the new page), where the page
// container ("readerView") and the snapshot stand in the screen's view, the turn
// animations, and a snapshot that waits for the engine's next frame or for a timer.
//
// The reader decides which page shows and when a snapshot is due; this moves and paints.
// A turn starts where a drag left the two, and ends with both at rest and a new snapshot.
// Main thread only; it must not outlive the widgets it was given.
#pragma once

#include "platform/LifeToken.h"
#include "platform/TimedAnimation.h"
#include "reader/PageGeometry.h"

#include <gdkmm/texture.h>
#include <gtkmm/fixed.h>
#include <gtkmm/picture.h>
#include <sigc++/connection.h>

#include <memory>
#include <vector>

class WebViewHost;

class PageTurner {
 public:
  // sizeVars is the reader's, read as it is at each use.
  PageTurner(Gtk::Fixed& view, Gtk::Fixed& readerView, Gtk::Picture& pageImageView, const SizeVars& sizeVars);
  ~PageTurner();
  PageTurner(const PageTurner&) = delete;
  PageTurner& operator=(const PageTurner&) = delete;

  // Both at their places, at the screen's size.
  void layout();

  // A turn in direction (1 forward, -1 back) to the page now in page: animated when the
  // setting says so, else the page at rest and snapshotted once painted.
  void showTurn(int direction, bool vertical, WebViewHost& page);
  // Slides the snapshot from where it stands to targetX and readerView back to 0, eased, in
  // the time PageGeometry::turnDuration gives for pageWidth; at the end the snapshot hides
  // and a new one is taken.
  void animateTurn(double targetX, double pageWidth);
  bool isAnimating() const { return !animations_.empty(); }
  // Ends every turn at once, without its end (the screen is going).
  void dropTurns() { animations_.clear(); }

  // The x of readerView and of the snapshot in the screen's view (y 0, the view's size).
  void placeReaderView(double x);
  void placePageImageView(double x);
  // readerView's x as placed last.
  double readerViewPlace() const { return readerViewX_; }
  // readerView's x as the view has it now (its allocation lags behind a placement).
  double readerViewX() const;

  // The snapshot on screen over the page (during a turn or a drag), or away.
  void showPageImage();
  void hidePageImage();
  bool isPageImageShown() const;
  // The last snapshot; empty before the first.
  Glib::RefPtr<Gdk::Texture> pageImage() const;

  // Renders readerView into the snapshot. Asked for while its layout is pending, it is taken
  // right after the next frame.
  void setPageImage();
  // Once page has put its present state on screen.
  void setPageImageWhenPainted(WebViewHost& page);
  // After a chapter load: a page of one page at its first paint, one of several once the
  // engine has had time to paint it; a load after it drops the wait (cancelSnapshot).
  void setPageImageAfterLoad(WebViewHost& page, bool onePage);
  void cancelSnapshot() { snapshotTimer_.disconnect(); }

 private:
  Gtk::Fixed& view_;
  Gtk::Fixed& readerView_;
  Gtk::Picture& pageImageView_;
  const SizeVars& sizeVars_;
  double pageImageX_ = 0;
  double readerViewX_ = 0;
  std::vector<std::unique_ptr<TimedAnimation>> animations_;
  sigc::connection snapshotTimer_;
  sigc::connection snapshotAfterPaint_;
  // Declared last: it ends first, before anything its guarded callbacks touch.
  LifeToken life_;
};
