// The progress arithmetic over plain values: the shown and the stored fractions, their
// texts, and the slider's targets.
#include "reader/ReadingProgress.h"

#include <gtest/gtest.h>

TEST(ReaderProgress, ShownProgressOnPageFiveOfTen) {
  // The page index counts from 0, so index 4 reads as page 5. The total includes the shown page:
  // 30000 before the chapter plus 5/10 of its 20000 make 40000 of 100000.
  ReadingProgress::Shown progress = ReadingProgress::shownProgress(4, 10, 10, 20000, 30000, 100000);
  EXPECT_EQ(progress.percentText, "40.0%");
  EXPECT_EQ(progress.pageText, "5/10");
  EXPECT_FLOAT_EQ(progress.sliderValue, 40);
  EXPECT_FLOAT_EQ(progress.totalFraction, 0.4f);
}

TEST(ReaderProgress, CountsBeforeAndAfterTheRefreshAndEmptyBooks) {
  // The percentage goes by the count of 10 while the page text takes the 14.
  ReadingProgress::Shown refreshed = ReadingProgress::shownProgress(4, 10, 14, 20000, 30000, 100000);
  EXPECT_EQ(refreshed.percentText, "40.0%");
  EXPECT_EQ(refreshed.pageText, "5/14");
  ReadingProgress::Shown empty = ReadingProgress::shownProgress(0, 1, 1, 0, 0, 0);
  EXPECT_EQ(empty.percentText, "error！");
  EXPECT_EQ(empty.totalFraction, 0);
  EXPECT_EQ(empty.sliderValue, 0);
  // Without pages the chapter adds nothing, which leaves 30000 / 100000.
  ReadingProgress::Shown noPages = ReadingProgress::shownProgress(0, 0, 0, 20000, 30000, 100000);
  EXPECT_EQ(noPages.percentText, "30.0%");
}

TEST(ReaderProgress, StoredFractionLeavesTheShownPageUnread) {
  // (30000 + 0.4 * 20000) / 100000 = 0.38. A book of total size 0 gives 0.
  EXPECT_FLOAT_EQ(ReadingProgress::storedTotalFraction(0.4f, 20000, 30000, 100000), 0.38f);
  EXPECT_FLOAT_EQ(ReadingProgress::storedTotalFraction(0.5f, 20000, 0, 0), 0);
}

TEST(ReaderSlider, TargetsByteChapterAndFraction) {
  std::vector<Chapter> chapters = {{"/a", "A", 100, 0, 1}, {"/b", "B", 200, 1, 1}, {"/c", "C", 300, 2, 1}};
  struct Row {
    float value;
    int32_t chapter;
    float fraction;
  };
  // Value 25 is position 150 of 600, which is 50 into the 200 of chapter 1. Value 50 is position
  // 300, a chapter boundary, and counts as the end of the earlier chapter.
  const Row rows[] = {{0, 0, 0.01f}, {100, 2, 1.0f}, {25, 1, 0.25f}, {50, 1, 1.0f}, {75, 2, 0.5f}};
  for (const Row& row : rows) {
    ReadingProgress::SliderTarget target = ReadingProgress::sliderTarget(row.value, chapters, 600);
    EXPECT_EQ(target.chapterIndex, row.chapter) << row.value;
    EXPECT_NEAR(target.fraction, row.fraction, 1e-5) << row.value;
  }
  std::vector<Chapter> empty = {{"/a", "A", 0, 0, 1}};
  // The only chapter has size 0, so no position falls inside it and the target is the start of
  // chapter 0.
  ReadingProgress::SliderTarget never = ReadingProgress::sliderTarget(50, empty, 100);
  EXPECT_EQ(never.chapterIndex, 0);
  EXPECT_EQ(never.fraction, 0);
}

// A place opened from a stored fraction stays that fraction while its page is shown; a
// fraction at a page's start as six decimals keep it (a millionth short, or over) counts
// for that page both ways.
TEST(ReaderProgress, AnOpenedPlaceIsKeptWhileItsPageIsShown) {
  struct Case {
    float pageStart;
    float restored;
    int32_t page;
    int32_t pageCount;
    float stored;
  } cases[] = {
      {0.0333333f, 4.0f / 112, 5, 150, 4.0f / 112},  // 4/112 lies on page 5 of 150
      {0.04f, 4.0f / 112, 6, 150, 0.04f},            // a page further on: its own start
      {0.25f, -1, 2, 8, 0.25f},                      // not opened at a stored place
      {0.035714f, 0.035714f, 4, 112, 0.035714f},     // 4/112 a millionth short
      {0.026786f, 0.026786f, 3, 112, 0.026786f},     // 3/112 a little over
      {0.9f, 1.0f, 9, 10, 0.9f},                     // the end of the chapter opens the last page
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(ReadingProgress::storedChapterFraction(c.pageStart, c.restored, c.page, c.pageCount), c.stored)
        << c.restored << " on page " << c.page << " of " << c.pageCount;
}
