// The page invariants over whole real books, every chapter in both modes: the length is
// exactly the page count times the page extent, every counted page shows some text or an
// image, no line crosses a page edge or reaches off the page, and every image fits a page.
// It prints a table per book and mode. Real books still break some invariants (cut lines
// and lines off the page in the larger fixtures), so it runs only on request, over the
// folder of EPUBs that LEAFWRIGHT_PAGE_CHECK_DIR names, for example the fixtures:
//   LEAFWRIGHT_PAGE_CHECK_DIR=$PWD/tests/fixtures bash scripts/test.sh -R EveryChapterKeepsThePageInvariants
#include "ReaderFixture.h"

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
  int oversizedImages = 0;
  int violations() const { return lengthMismatches + blankPages + cutLines + linesOutside + oversizedImages; }
};

}  // namespace

TEST_F(ReaderTest, EveryChapterKeepsThePageInvariants) {
  MiscUtils::setBoolSetting("leafwrightCommonPagingAnimate", false);
  const char* folder = getenv("LEAFWRIGHT_PAGE_CHECK_DIR");
  if (!folder || !*folder) GTEST_SKIP() << "LEAFWRIGHT_PAGE_CHECK_DIR names no folder of EPUBs";
  std::vector<std::string> books = epubsUnder(folder);
  printf("%-60s %-10s %8s %6s %6s %6s %6s %8s %6s\n", "book", "mode", "chapters", "pages", "length", "blank", "cut",
         "outside", "images");
  int checked = 0;
  for (const std::string& path : books) {
    for (bool vertical : {false, true}) {
      MiscUtils::setBoolSetting("leafwrightVerticalMode", vertical);
      std::string id = importFile(path);
      if (id.empty()) continue;  // a fixture that is not a readable book
      open(id);
      BookTally tally;
      const int32_t extent = vertical ? 405 : 290;
      const int32_t chapters = static_cast<int32_t>(reader->loadedBook()->spineArray.size());
      for (int32_t chapter = 0; chapter < chapters; ++chapter) {
        reader->loadSpine(chapter, static_cast<int32_t>(0));
        ASSERT_TRUE(waitPositioned()) << path << " chapter " << chapter;
        const int32_t count = reader->pageCountInCurrentChapter();
        const std::string where = path + " chapter " + std::to_string(chapter) + (vertical ? " vertical" : "");
        if (reader->composedText().empty()) continue;  // shows as one empty page by design
        PageLayout layout = pageLayout(*reader->webView(), count);
        ++tally.chapters;
        tally.pages += count;
        if (reader->webView()->getWebviewTotalWidth() != count * extent) {
          ++tally.lengthMismatches;
          ADD_FAILURE() << where << ": length " << reader->webView()->getWebviewTotalWidth() << " for " << count
                        << " pages";
        }
        tally.blankPages += static_cast<int>(layout.blankPages.size());
        tally.cutLines += layout.cutLines;
        tally.linesOutside += layout.linesOutside;
        tally.oversizedImages += layout.oversizedImages;
        EXPECT_TRUE(layout.blankPages.empty()) << where << ": blank page " << layout.blankPages.front() << " of "
                                               << count;
        EXPECT_EQ(layout.cutLines, 0) << where;
        EXPECT_EQ(layout.linesOutside, 0) << where;
        EXPECT_EQ(layout.oversizedImages, 0) << where;
      }
      printf("%-60s %-10s %8d %6d %6d %6d %6d %8d %6d\n",
             std::filesystem::path(path).filename().string().substr(0, 60).c_str(),
             vertical ? "vertical" : "horizontal", tally.chapters, tally.pages, tally.lengthMismatches,
             tally.blankPages, tally.cutLines, tally.linesOutside, tally.oversizedImages);
      ++checked;
      TearDown();
    }
  }
  EXPECT_GT(checked, 0) << "no book to check";
}
