// ReaderGestures: the rules and the state of the finger gestures on the reader's page. A
// tap is decided from its point and the reader's state (tapZoneAction, linkTarget); a
// one-finger pan keeps its points here and is in at most one mode at a time, from its
// first movement to its end; a pinch keeps its last scale. The rules are pure functions
// over plain values; the reader screen (EPubViewController) feeds the events in and acts
// on the answers.
//
// The reader asks whether a page drag is under way, because a turn at the chapter's last
// page then must not recount the page from the scroll offset that the drag preview moved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/Chapter.h"

class ReaderGestures {
 public:
  enum class PanMode { None, PageDrag, BrightnessSwipe, BookmarkPull };
  enum class TapAction { PreviousPage, NextPage, ShowPanel };
  // Where a pan or a pinch is; a cancelled gesture ends like an ended one but acts on nothing.
  enum class Phase { Began, Changed, Ended, Cancelled };

  // ---- Rules over plain values ---------------------------------------------------------

  // The zone of a tap at x (in the screen's view) on a page pageWidth wide: the left and
  // right thirds turn (the sides swap in vertical mode), the middle opens the panel.
  static TapAction tapZoneAction(double x, double pageWidth, bool verticalMode);
  // Where a tapped link inside the book leads: the chapter (first in spine order whose
  // file the link names) and the link's fragment; chapterIndex -1 for any other address.
  struct LinkTarget {
    int32_t chapterIndex = -1;
    std::string anchor;
  };
  static LinkTarget linkTarget(const std::string& url, const std::vector<Chapter>& spine);
  // The page names the book's files by their document addresses (DocumentScheme, under
  // host for the book's folder): the file URL of the same file, its fragment kept, for
  // linkTarget; any other address as it is.
  static std::string fileUrlFor(const std::string& pageUrl, const std::string& host, const std::string& folder);
  // The mode a pan takes at its first movement: mainly vertical is the brightness swipe
  // left of the page's right third and the bookmark pull in it; else the page drag.
  static PanMode choosePanMode(double dx, double dy, double startX, double pageWidth);
  // The dimming after a vertical move of dy: a whole view height spans the range 0-0.8.
  static float brightnessAfterSwipe(float brightness, double dy, double viewHeight);
  // The scale step of a pinch event, keeping the page between half and twice its size
  // when it is scaled by factor already.
  static double pinchStep(double lastScale, double scale, double factor);
  // The text size a pinch that ended at factor leaves.
  static int32_t textSizeAfterPinch(int32_t textSize, double factor);
  // The desktop's text size steps (Ctrl+plus, Ctrl+minus, a Ctrl+wheel notch) are ten
  // points of percent, so that steps up and as many down come back to the same size.
  static constexpr int32_t kTextSizeStep = 10;
  // The size steps steps (negative: smaller) from textSize, kept between 50 and 200.
  static int32_t textSizeAfterSteps(int32_t textSize, int steps);

  // ---- Pan state -----------------------------------------------------------------------

  struct Movement {
    double dx = 0, dy = 0;
    double dragDistance = 0;  // from the start point along x
  };
  void panBegan(double x, double y);
  // Takes the new point (not a point that is not a number) and answers the movement since
  // the last point; a point that is not a number counts as no movement ("pos error").
  Movement panMoved(double x, double y);
  // The last point becomes the current point.
  void takeCurrentPoint() { lastX_ = currentX_, lastY_ = currentY_; }
  void setPanMode(PanMode mode) { panMode_ = mode; }

  PanMode panMode() const { return panMode_; }
  bool isPageDragging() const { return panMode_ == PanMode::PageDrag; }
  bool isBrightnessSwiping() const { return panMode_ == PanMode::BrightnessSwipe; }
  double startX() const { return startX_; }
  double startY() const { return startY_; }
  double currentX() const { return currentX_; }
  double currentY() const { return currentY_; }
  // The y of the latest downward step of the pan, truncated; 0 at its start.
  int32_t pullMark() const { return pullMark_; }

  // ---- Pinch state ---------------------------------------------------------------------

  double lastScale = 1;

 private:
  PanMode panMode_ = PanMode::None;
  double startX_ = 0, startY_ = 0, lastX_ = 0, lastY_ = 0, currentX_ = 0, currentY_ = 0;
  int32_t pullMark_ = 0;
};
