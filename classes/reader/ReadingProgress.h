// ReadingProgress: the reader's progress arithmetic over chapter sizes in bytes. Progress
// through a book is measured in bytes of chapter files, not pages, so that it means the
// same whatever the page geometry. Pure functions over plain values.
//
// Two total fractions exist on purpose: the shown one counts the current page as read
// (the last page of a book shows 100%), the stored one does not (reopening the book
// opens the page the reader was on, not the one after it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/Chapter.h"

class ReadingProgress {
 public:
  struct Shown {
    float totalFraction = 0;  // the current page counts as read
    std::string percentText;  // "%.1f%%", or "error！" without a size
    std::string pageText;     // "%d/%d"
    float sliderValue = 0;
  };
  // The progress shown on pageIndex. The bytes read use pageCountForBytes, the page text
  // pageCountForText (the count before and after the refresh from the scroll view).
  static Shown shownProgress(int32_t pageIndex, int32_t pageCountForBytes, int32_t pageCountForText,
                             int32_t chapterFileSize, int32_t previousChaptersSize, int32_t totalSize);
  // The stored total fraction of a chapter fraction (the current page not yet read).
  static float storedTotalFraction(float chapterFraction, int32_t chapterFileSize, int32_t previousChaptersSize,
                                   int32_t totalSize);
  // The chapter fraction to store for page pageIndex of pageCount, whose start lies at
  // pageStartFraction. A chapter opened at a stored fraction (restoredFraction; below 0 for
  // none) keeps that fraction while the page shown is the one holding it: the fraction may
  // come from another page size (another library, another window), where it was that page's
  // start, and storing this page's start instead would move the place back a little at every
  // exchange until it lands on an earlier page there.
  static float storedChapterFraction(float pageStartFraction, float restoredFraction, int32_t pageIndex,
                                     int32_t pageCount);
  // "%.1f%%" of a percent value, as the progress labels show it.
  static std::string percentText(float percent);

  struct SliderTarget {
    int32_t chapterIndex = 0;
    float fraction = 0;  // of that chapter, for slidingEnded
  };
  // The chapter and the fraction of it that the page slider's value (0 to 100) points at.
  static SliderTarget sliderTarget(float sliderValue, const std::vector<Chapter>& chapters, int32_t totalSize);
};
