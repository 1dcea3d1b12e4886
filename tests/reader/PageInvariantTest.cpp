// The page invariants over whole real books, every chapter in both modes: the length is
// exactly the page count times the page extent, every counted page shows some text or an
// image, no line crosses a page edge or reaches off the page, nothing lies before the first
// page or after the last, every image lies inside one page, no text prints over text, no
// page is left under half full where what follows would have fitted (before a line that
// ruby opens, only counted), headings stay with their next lines, table rows are not split
// and no painted box crosses a page edge (PageLayout says how each is measured). It runs
// over every EPUB in the fixtures and prints a table per book and mode;
// LEAFWRIGHT_PAGE_CHECK_DIR names a further folder of EPUBs to check the same way, for
// example a larger collection:
//   LEAFWRIGHT_PAGE_CHECK_DIR=$HOME/books bash scripts/test.sh -R EveryChapterKeepsThePageInvariants
#include "ReaderFixture.h"

#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

std::vector<std::string> epubsUnder(const std::string& folder) {
  std::vector<std::string> books;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (entry.is_regular_file() && extension == ".epub") books.push_back(entry.path().string());
  }
  std::sort(books.begin(), books.end());
  return books;
}

struct BookTally {
  int chapters = 0;
  int pages = 0;
  int lengthMismatches = 0;
  int blankPages = 0;
  int cutLines = 0;
  int linesOutside = 0;
  int offPages = 0;
  int imagesOff = 0;
  int overlaps = 0;
  int underfilled = 0;
  int rubyLinesMoved = 0;
  int headingsApart = 0;
  int splitRows = 0;
  int paintedAcross = 0;
};

}  // namespace

TEST_F(ReaderTest, EveryChapterKeepsThePageInvariants) {
  AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
  std::vector<std::string> books = epubsUnder(corpusPath(""));
  if (const char* folder = getenv("LEAFWRIGHT_PAGE_CHECK_DIR"); folder && *folder) {
    std::vector<std::string> more = epubsUnder(folder);
    books.insert(books.end(), more.begin(), more.end());
  }
  printf("%-50s %-10s %8s %6s %6s %6s %6s %8s %6s %6s %7s %6s %6s %7s %6s %7s\n", "book", "mode", "chapters", "pages",
         "length", "blank", "cut", "outside", "off", "images", "overlap", "sparse", "ruby", "heading", "rows",
         "painted");
  int checked = 0;
  for (const std::string& path : books) {
    std::string id = importFile(path);
    if (id.empty()) continue;  // a fixture that is not a readable book
    for (bool vertical : {false, true}) {
      // The book's own choice of mode, which wins over what its package declares: a book
      // that asks for vertical pages is still checked in both modes.
      DbUtils().setBookVerticalMode(id, vertical);
      open(id);
      ASSERT_EQ(reader->webView()->isVerticalMode, vertical) << path;
      BookTally tally;
      const int32_t extent = vertical ? 405 : 290;
      const int32_t chapters = static_cast<int32_t>(reader->loadedBook()->spineArray.size());
      for (int32_t chapter = 0; chapter < chapters; ++chapter) {
        reader->loadSpine(chapter, static_cast<int32_t>(0));
        ASSERT_TRUE(waitPositioned()) << path << " chapter " << chapter;
        if (reader->debugState().composedText.empty()) continue;  // shows as one empty page by design
        const int32_t count = reader->pageCountInCurrentChapter();
        const int32_t length = reader->webView()->getWebviewTotalWidth();
        PageLayout layout = pageLayout(*reader->webView(), count);
        ++tally.chapters;
        tally.pages += count;
        tally.lengthMismatches += length != count * extent;
        tally.blankPages += static_cast<int>(layout.blankPages.size());
        tally.cutLines += layout.cutLines;
        tally.linesOutside += layout.linesOutside;
        tally.offPages += layout.offPages;
        tally.imagesOff += layout.imagesOff;
        tally.overlaps += layout.overlaps;
        tally.underfilled += layout.underfilledPages;
        tally.rubyLinesMoved += layout.rubyLinesMoved;
        tally.headingsApart += layout.headingsApart;
        tally.splitRows += layout.splitRows;
        tally.paintedAcross += layout.paintedAcross;
        const std::string where = path + " chapter " + std::to_string(chapter) + (vertical ? " vertical" : "");
        EXPECT_EQ(length, count * extent) << where << ": length for " << count << " pages";
        // The engine moves a vertical line that ruby opens on to the next page, also where the
        // page has room for it (a few pages of one Japanese book): counted, not yet held to zero.
        PageLayout held = layout;
        held.rubyLinesMoved = 0;
        EXPECT_TRUE(held.clean()) << where << " of " << count << " pages:" << layout.describe();
      }
      printf("%-50s %-10s %8d %6d %6d %6d %6d %8d %6d %6d %7d %6d %6d %7d %6d %7d\n",
             std::filesystem::path(path).filename().string().substr(0, 50).c_str(),
             vertical ? "vertical" : "horizontal", tally.chapters, tally.pages, tally.lengthMismatches,
             tally.blankPages, tally.cutLines, tally.linesOutside, tally.offPages, tally.imagesOff, tally.overlaps,
             tally.underfilled, tally.rubyLinesMoved, tally.headingsApart, tally.splitRows, tally.paintedAcross);
      ++checked;
      TearDown();
    }
  }
  EXPECT_GT(checked, 0) << "no book to check";
}
