// The reader screen under the real web engine: composing, counting and positioning
// chapters, turning pages and chapters, and the stored reading position.
#include "ReaderFixture.h"

#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

namespace {

Bookmark storedPosition(const std::string& bookId) {
  DbUtils db;
  return db.getReadingProgress(bookId);
}

void disableAnimation() { MiscUtils::setBoolSetting("leafwrightCommonPagingAnimate", false); }

}  // namespace

TEST_F(ReaderTest, CountsPagesAsContentLengthOverViewWidth) {
  open(addBook("b1", {{"One", chapterHtml(paragraphs(60))}}));
  ASSERT_TRUE(reader->webView);
  const ViewFrame frame = reader->webView->frame();
  EXPECT_EQ(frame, (ViewFrame{15, 40, 290, 405}));
  int32_t length = reader->webView->getWebviewTotalWidth();
  EXPECT_GT(reader->pageCountInCurrentChapter, 2);
  EXPECT_EQ(reader->pageCountInCurrentChapter, static_cast<int32_t>(length / 290.0));
  EXPECT_EQ(length % 290, 0);
  EXPECT_FALSE(reader->webView->isHidden());
  EXPECT_FALSE(reader->isLoading);
  EXPECT_EQ(reader->currentPageInSpineIndex, 0);
  EXPECT_NE(reader->composedText.find("html{padding: 0px; height: 405.000000px; -webkit-column-gap: 0px; "
                                      "-webkit-column-width: 290.000000px;}"),
            std::string::npos);
}

