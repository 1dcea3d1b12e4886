// The page geometry and the page arithmetic over plain values: the frame of the page, the
// page chosen by fraction or anchor, and the turn's target and duration.
#include "reader/PageGeometry.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>

// The inputs are header, footer, full screen, margin, view width and view height. Margins come off
// both sides, so the width is 320 - 2 * 15 = 290 and the height is 480 - 25 - 20 - 2 * 15 = 405.
// The frame starts below the header and its margin, at 25 + 15 = 40.
TEST(ReaderGeometry, DefaultsOnA320By480Screen) {
  SizeVars vars = PageGeometry::computeSizeVars({true, true, false, 15, 320, 480});
  EXPECT_EQ(vars.headerHeight, 25);
  EXPECT_EQ(vars.footerHeight, 20);
  EXPECT_EQ(vars.pageMargin, 15);
  EXPECT_EQ(vars.pageWidth, 290);
  EXPECT_EQ(vars.pageHeight, 405);
  EXPECT_EQ(vars.webViewFrame(), (ViewFrame{15, 40, 290, 405}));
}

TEST(ReaderGeometry, FlagsAndFullScreen) {
  struct Row {
    bool header, footer, fullScreen;
    int32_t margin;
    ViewFrame frame;
  };
  // A bar that is off gives its height back to the page: without the header the page is 480 - 20 -
  // 30 = 430 high and starts at 15. Full screen overrides both flags and the chosen margin with a
  // fixed 8 on every side, so margins of 15 and 40 give the same frame.
  const Row rows[] = {
      {false, true, false, 15, {15, 15, 290, 430}}, {true, false, false, 15, {15, 40, 290, 425}},
      {false, false, false, 0, {0, 0, 320, 480}},   {true, true, true, 15, {8, 8, 304, 464}},
      {false, false, true, 40, {8, 8, 304, 464}},
  };
  for (const Row& row : rows) {
    SizeVars vars = PageGeometry::computeSizeVars({row.header, row.footer, row.fullScreen, row.margin, 320, 480});
    EXPECT_EQ(vars.webViewFrame(), row.frame) << row.header << row.footer << row.fullScreen << row.margin;
  }
}

// The page is the whole part of fraction times count, held to the last page: 0.5 * 7 = 3.5 gives
// page 3, while 1.0 * 7 = 7 would lie past the end and gives 6.
TEST(ReaderPosition, PageForRestoredFraction) {
  EXPECT_EQ(PageGeometry::pageForPercent(1.0f, 7), 6);
  EXPECT_EQ(PageGeometry::pageForPercent(0.5f, 7), 3);
  EXPECT_EQ(PageGeometry::pageForPercent(0.99f, 7), 6);
  EXPECT_EQ(PageGeometry::pageForPercent(0.1f, 7), 0);
}

TEST(ReaderPosition, PageStartKeepsItsPageThroughSixDecimals) {
  // A fraction taken at a page's start as the store keeps it: six decimals, read back
  // into a float.
  for (int32_t count = 1; count <= 200; ++count) {
    for (int32_t page = 0; page < count; ++page) {
      const double exact = static_cast<float>(page * 290) / static_cast<float>(count * 290);
      const float stored = static_cast<float>(std::stod(MiscUtils::stringWithFormat("%f", exact)));
      // Plain truncation would fail here: page 3 of 7 is stored as 0.428571, and 0.428571 * 7 =
      // 2.999997 would land on page 2. The lookup has to absorb that rounding loss without pushing
      // a real fraction such as 0.42 * 7 = 2.94 forward.
      ASSERT_EQ(PageGeometry::pageAtFraction(stored, count), page) << page << " of " << count;
      ASSERT_EQ(PageGeometry::pageForPercent(stored, count), page) << page << " of " << count;
    }
  }
  EXPECT_EQ(PageGeometry::pageAtFraction(0.42f, 7), 2) << "a fraction inside a page stays on it";
  EXPECT_EQ(PageGeometry::pageAtFraction(0.999f, 10), 9);
}

TEST(ReaderPosition, LengthStopsAtThePageThatHoldsTheContentsEnd) {
  struct Row {
    int32_t length, contentEnd, extent, expected;
  };
  // The content end is rounded up to whole pages and capped by the scrollable length: 2610 is
  // exactly nine pages of 290, and 2611 already needs the tenth. An extent of 0 leaves the length
  // as it is, since there is no page to divide by.
  const Row rows[] = {
      {2900, 2610, 290, 2610},  // a trailing margin of one page and more
      {2900, 2611, 290, 2900},  {2900, 2500, 290, 2610}, {2900, 2900, 290, 2900},
      {2900, -1, 290, 2900},    // not measured
      {2900, 0, 290, 290},      // content that ends at once still has its one page
      {2900, 9000, 290, 2900},  // never beyond what scrolls
      {2900, 100, 0, 2900},
  };
  for (const Row& row : rows)
    EXPECT_EQ(PageGeometry::lengthThroughContent(row.length, row.contentEnd, row.extent), row.expected)
        << row.length << " " << row.contentEnd << " " << row.extent;
}

TEST(ReaderPosition, PageForAnchorOffset) {
  struct Row {
    int32_t offset, extent, pageCount;
    bool vertical;
    int32_t page;
  };
  // Horizontal offsets up to half of the first page stay on page 0, so 145 gives 0 and 146 gives
  // 1. Further in, 685 / 290 = 2.36 goes up to page 3. Vertical offsets are cut down instead, so
  // 300 of 405 is still page 0. Offsets past the end give the last page, and an extent of 0 gives
  // page 0.
  const Row rows[] = {
      {0, 290, 10, false, 0},   {145, 290, 10, false, 0},  {146, 290, 10, false, 1}, {685, 290, 10, false, 3},
      {870, 290, 10, false, 3}, {9000, 290, 10, false, 9}, {300, 405, 10, true, 0},  {405, 405, 10, true, 1},
      {9000, 405, 10, true, 9}, {100, 0, 10, false, 0},
  };
  for (const Row& row : rows)
    EXPECT_EQ(PageGeometry::pageForAnchorOffset(row.offset, row.extent, row.pageCount, row.vertical), row.page)
        << row.offset << " " << row.extent;
}

TEST(ReaderTurn, TargetAndDuration) {
  // A forward turn moves the page left by the view's width, and vertical mode mirrors both
  // directions.
  EXPECT_EQ(PageGeometry::turnTargetX(1, false, 320), -320);
  EXPECT_EQ(PageGeometry::turnTargetX(-1, false, 320), 320);
  EXPECT_EQ(PageGeometry::turnTargetX(1, true, 320), 320);
  EXPECT_EQ(PageGeometry::turnTargetX(-1, true, 320), -320);
  EXPECT_DOUBLE_EQ(PageGeometry::turnDuration(-320, 0, 290), 320.0 / 290 * 0.3);
  // The duration grows with the distance still to travel, 0.3 for one page width of 290. A page
  // already dragged to -100.7 has 219.3 left, which counts as 220.
  EXPECT_DOUBLE_EQ(PageGeometry::turnDuration(-320, -100.7, 290), 220.0 / 290 * 0.3);
  EXPECT_DOUBLE_EQ(PageGeometry::turnDuration(0, 0, 290), 0);
}

TEST(PageGeometry, WideViewsCapTheLineAndCentreThePage) {
  EXPECT_FLOAT_EQ(PageGeometry::lineLengthCap(100), 560);
  EXPECT_FLOAT_EQ(PageGeometry::lineLengthCap(140), 784);
  SizeInputs inputs{true, true, false, 15, 1190, 743};
  // The cap grows in step with the text size, 5.6 per unit, so 140 gives 784. The room left over
  // is split evenly: (1190 - 784) / 2 = 203.
  inputs.maxLineWidth = PageGeometry::lineLengthCap(140);
  SizeVars wide = PageGeometry::computeSizeVars(inputs);
  EXPECT_EQ(wide.pageWidth, 784);
  EXPECT_EQ(wide.pageX, 203);
  EXPECT_EQ(wide.webViewFrame(), (ViewFrame{203, 40, 784, 668}));
  // The cap stays set, but 390 - 2 * 15 = 360 is below 784, so the margins alone decide the width.
  inputs.viewWidth = 390;
  SizeVars narrow = PageGeometry::computeSizeVars(inputs);
  EXPECT_EQ(narrow.pageWidth, 360) << "a narrower view keeps its margins";
  EXPECT_EQ(narrow.pageX, 15);
}
