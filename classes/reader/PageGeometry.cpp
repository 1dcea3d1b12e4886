#include "reader/PageGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHeaderHeight = 25;
constexpr float kFooterHeight = 20;
constexpr float kFullScreenMargin = 8;
constexpr double kTurnSecondsPerPageWidth = 0.3;
constexpr float kLineLengthEm = 35;
constexpr float kDefaultFontPoints = 16;
// The gutter between the pages of a spread: twice the margin, and never less than this.
constexpr float kMinimumGutter = 30;
// Six decimals round by at most half a millionth, and the float the fraction travels in
// adds less than a tenth of that.
constexpr double kFractionSlack = 1e-6;

}  // namespace

ViewFrame SizeVars::webViewFrame() const {
  return {pageX, pageMargin + headerHeight, pageWidth * static_cast<float>(pagesAcross), pageHeight};
}

SizeVars PageGeometry::computeSizeVars(const SizeInputs& inputs) {
  SizeVars vars;
  vars.showHeader = inputs.showHeader;
  vars.showFooter = inputs.showFooter;
  vars.fullScreen = inputs.fullScreen;
  vars.headerHeight = inputs.showHeader && !inputs.fullScreen ? kHeaderHeight : 0;
  vars.footerHeight = inputs.showFooter && !inputs.fullScreen ? kFooterHeight : 0;
  vars.pageMargin = inputs.fullScreen ? kFullScreenMargin : static_cast<float>(inputs.layoutMargin);
  vars.viewWidth = inputs.viewWidth;
  vars.viewHeight = inputs.viewHeight;
  vars.pageWidth = vars.viewWidth - 2 * vars.pageMargin;
  vars.pageX = vars.pageMargin;
  if (inputs.maxLineWidth > 0 && vars.pageWidth > inputs.maxLineWidth) {
    // Whole points, so that the page's columns and the view's pixels meet exactly.
    const float line = std::floor(inputs.maxLineWidth);
    const float gutter = std::max(kMinimumGutter, 2 * vars.pageMargin);
    if (vars.pageWidth >= 2 * (line + gutter)) {
      // Each page of the spread is its line and a gutter wide, half the gutter on either
      // side, so that its lines are those of one page of that line alone.
      vars.pagesAcross = 2;
      vars.pageInset = gutter / 2;
      vars.pageWidth = line + gutter;
    } else {
      vars.pageWidth = line;
    }
    vars.pageX = std::floor((vars.viewWidth - vars.pageWidth * static_cast<float>(vars.pagesAcross)) / 2);
  }
  vars.pageHeight = vars.viewHeight - 2 * vars.pageMargin - vars.headerHeight - vars.footerHeight;
  return vars;
}

float PageGeometry::lineLengthCap(int32_t textSize) {
  return kLineLengthEm * kDefaultFontPoints * static_cast<float>(textSize) / 100;
}

int32_t PageGeometry::pagesIn(double length, double extent) {
  int32_t whole = static_cast<int32_t>(extent);
  if (whole <= 0) return 0;
  return static_cast<int32_t>(static_cast<double>(static_cast<int32_t>(length)) / whole);
}

int32_t PageGeometry::lengthThroughContent(int32_t length, int32_t contentEnd, int32_t extent) {
  if (contentEnd < 0 || extent <= 0) return length;
  int64_t pages = std::max<int64_t>(1, (static_cast<int64_t>(contentEnd) + extent - 1) / extent);
  return static_cast<int32_t>(std::min<int64_t>(length, pages * extent));
}

int32_t PageGeometry::pageAtFraction(float fraction, int32_t pageCount) {
  return static_cast<int32_t>((static_cast<double>(fraction) + kFractionSlack) * pageCount);
}

int32_t PageGeometry::pageForPercent(float percent, int32_t pageCount) {
  if (percent == 1.0f) return pageCount - 1;
  return pageAtFraction(percent, pageCount);
}

int32_t PageGeometry::pageForAnchorOffset(int32_t offset, int32_t extent, int32_t pageCount, bool verticalMode) {
  if (extent <= 0) return 0;
  // The engine brings a small target into view some way past the offset, hence the added
  // extent; but a block that starts a page (a heading, a section) is scrolled to exactly
  // its page's start, and adding an extent to that would open the page after it.
  if (!verticalMode && offset > extent / 2 && offset % extent != 0) offset += extent;
  int32_t page = static_cast<int32_t>(static_cast<float>(offset) / static_cast<float>(extent));
  if (page >= pageCount) page = pageCount - 1;
  return page;
}

double PageGeometry::turnDuration(double targetX, double currentX, double pageWidth) {
  if (pageWidth <= 0) return 0;
  return std::abs(static_cast<int32_t>(targetX) - static_cast<int32_t>(currentX)) / pageWidth *
         kTurnSecondsPerPageWidth;
}

double PageGeometry::turnTargetX(int direction, bool verticalMode, double viewWidth) {
  bool toRight = verticalMode ? direction == 1 : direction == -1;
  return toRight ? viewWidth : -viewWidth;
}
