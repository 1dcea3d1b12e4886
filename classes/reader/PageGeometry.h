// PageGeometry: the reader's page geometry and the page arithmetic built on it. A chapter
// is laid out as CSS columns exactly one page wide and one page high, so a page index, a
// scroll offset and a fraction of the chapter convert into each other through the page
// extent (its width, its height in vertical mode). Pure functions over plain values.
//
// Stored reading positions (page indexes and fractions) depend on this geometry: the
// header, footer and margin sizes below are part of what a position means.
#pragma once

#include <cstdint>

#include "platform/ViewFrame.h"

// What the page geometry is computed from.
struct SizeInputs {
  bool showHeader = true;
  bool showFooter = true;
  bool fullScreen = false;
  int32_t layoutMargin = 15;  // "leafwrightLayoutMargings"
  float viewWidth = 0;
  float viewHeight = 0;
  // The longest line a page may have (lineLengthCap); 0: as wide as the view allows.
  // A view wide enough for two pages of such lines shows two side by side.
  float maxLineWidth = 0;
};

struct SizeVars {
  bool showHeader = true;
  bool showFooter = true;
  bool fullScreen = false;
  float headerHeight = 0;
  float footerHeight = 0;
  float pageMargin = 0;
  float viewWidth = 0;
  float viewHeight = 0;
  float pageWidth = 0;
  float pageHeight = 0;
  // The page's left edge: the margin, or further in when the line length is capped and
  // the page stands centred in the view.
  float pageX = 0;
  // Pages side by side: 1, or 2 for a spread. A page is then pageWidth wide and keeps
  // pageInset of it free on either side of its text (half the gutter).
  int32_t pagesAcross = 1;
  float pageInset = 0;
  // The web view's frame inside readerView: all the pages shown at once.
  ViewFrame webViewFrame() const;
};

class PageGeometry {
 public:
  // The header line is 25 points high, the footer line 20, and full screen uses a margin
  // of 8 whatever the margin setting says.
  static SizeVars computeSizeVars(const SizeInputs& inputs);
  // The longest line a horizontal page has at textSize (percent): some 70 characters of
  // ordinary text, 35 em of the engine's 16-point default font at that size. A wider
  // window shows the page centred; the line is no setting of its own.
  static float lineLengthCap(int32_t textSize);

  // Truncated length ÷ truncated extent, divided in floating point and truncated; 0 for
  // an extent below one point.
  static int32_t pagesIn(double length, double extent);
  // The length of a chapter that scrolls over length but whose content ends at contentEnd:
  // it stops at the end of the page that holds the content's end, so a trailing margin
  // taller than a page adds no blank page. length itself when contentEnd is unknown (< 0).
  static int32_t lengthThroughContent(int32_t length, int32_t contentEnd, int32_t extent);
  // The page that holds a fraction of the chapter: fraction x pageCount, truncated. A
  // fraction taken at a page's start and stored with six decimals can fall just short of
  // it (3/7 is kept as 0.428571), so up to a millionth of the chapter before a page's
  // start, less than a point, counts as that page.
  static int32_t pageAtFraction(float fraction, int32_t pageCount);
  // The page a restored fraction of the chapter opens: pageAtFraction, and the last page
  // for 1.
  static int32_t pageForPercent(float percent, int32_t pageCount);
  // The page that holds an anchor at offset (from "JumpToAnchor") with the page extent.
  static int32_t pageForAnchorOffset(int32_t offset, int32_t extent, int32_t pageCount, bool verticalMode);

  // Seconds a turn takes to move the snapshot from currentX to targetX: 0.3 per page
  // width of travel, so a turn that starts where a drag left the page finishes at the
  // same speed as a whole one.
  static double turnDuration(double targetX, double currentX, double pageWidth);
  // Where the old page's snapshot goes at the end of a turn in direction (-1 or 1).
  static double turnTargetX(int direction, bool verticalMode, double viewWidth);
};
