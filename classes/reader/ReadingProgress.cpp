/*
 * Converts between a position in a chapter or on the slider and a byte of the book. Going out, the
 * chapter's part is turned into bytes, added to the previous chapters' and divided by totalSize;
 * coming back, sliderTarget adds up chapter sizes until they reach the wanted byte. Bytes are cut
 * to whole numbers, so a round trip need not be exact.
 */
#include "reader/ReadingProgress.h"

#include "reader/PageGeometry.h"
#include "storage/MiscUtils.h"

ReadingProgress::Shown ReadingProgress::shownProgress(int32_t pageIndex, int32_t pageCountForBytes,
                                                      int32_t pageCountForText, int32_t chapterFileSize,
                                                      int32_t previousChaptersSize, int32_t totalSize) {
  Shown progress;
  // A chapter without pages has read nothing of itself (the division would be by zero).
  int32_t bytesRead = pageCountForBytes > 0 ? static_cast<int32_t>(static_cast<float>(pageIndex + 1) /
                                                                   static_cast<float>(pageCountForBytes) *
                                                                   static_cast<float>(chapterFileSize))
                                            : 0;
  if (totalSize < 1) {
    progress.percentText = "error！";
    progress.totalFraction = 0;
    progress.sliderValue = 0;
  } else {
    // Page index 4 of 10 in a 2000-byte chapter, after 3000 bytes of a 10000-byte book: 5/10 of
    // 2000 is 1000, which gives 0.4, "40.0%" and slider 40.
    progress.totalFraction = static_cast<float>(previousChaptersSize + bytesRead) / static_cast<float>(totalSize);
    progress.percentText = percentText(progress.totalFraction * 100);
    progress.sliderValue = static_cast<float>(previousChaptersSize + bytesRead) * 100 / static_cast<float>(totalSize);
  }
  progress.pageText = MiscUtils::stringWithFormat("%d/%d", pageIndex + 1, pageCountForText);
  return progress;
}

float ReadingProgress::storedTotalFraction(float chapterFraction, int32_t chapterFileSize, int32_t previousChaptersSize,
                                           int32_t totalSize) {
  if (totalSize < 1) return 0;
  // With those sizes and the chapter fraction 0.4 at which that page starts, 3000 + 800 bytes give
  // 0.38, against the 0.4 shown.
  int32_t bytes = static_cast<int32_t>(static_cast<float>(previousChaptersSize) +
                                       chapterFraction * static_cast<float>(chapterFileSize));
  return static_cast<float>(bytes) / static_cast<float>(totalSize);
}

float ReadingProgress::storedChapterFraction(float pageStartFraction, float restoredFraction, int32_t pageIndex,
                                             int32_t pageCount) {
  if (restoredFraction < 0 || restoredFraction >= 1) return pageStartFraction;
  return PageGeometry::pageAtFraction(restoredFraction, pageCount) == pageIndex ? restoredFraction : pageStartFraction;
}

std::string ReadingProgress::percentText(float percent) {
  return MiscUtils::stringWithFormat("%.1f%%", static_cast<double>(percent));
}

ReadingProgress::SliderTarget ReadingProgress::sliderTarget(float sliderValue, const std::vector<Chapter>& chapters,
                                                            int32_t totalSize) {
  SliderTarget target;
  if (chapters.empty()) return target;
  int32_t targetByte = static_cast<int32_t>(sliderValue / 100 * static_cast<float>(totalSize));
  // Byte 0 would already be reached by an empty first chapter; byte 1 passes over it to one with
  // content.
  if (targetByte == 0) targetByte = 1;
  int64_t sum = 0;
  for (size_t i = 0; i < chapters.size(); ++i) {
    sum += chapters[i].chapterFileSize;
    if (sum >= targetByte) {
      target.chapterIndex = static_cast<int32_t>(i);
      float size = static_cast<float>(chapters[i].chapterFileSize);
      // Chapters of 1000 and 3000 bytes, slider at 50: byte 2000 is reached at sum 4000, so
      // chapter 1 at 1 - 2000/3000, about 0.33.
      target.fraction = size > 0 ? 1 - static_cast<float>(sum - targetByte) / size : 0;
      return target;
    }
  }
  // The sizes add up to less than the wanted byte: the last chapter opens at its start.
  target.chapterIndex = static_cast<int32_t>(chapters.size()) - 1;
  target.fraction = 0;
  return target;
}
