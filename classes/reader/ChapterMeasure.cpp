/*
 * Queues a row of script calls on a loaded page and gathers their answers in one shared Layout,
 * which whenAnswered hands over at the end. The order of the calls matters: content is fitted
 * before it is measured, and the page count is set before offsets are turned into pages.
 * nextChapterAnchor prepares one of the questions, and lastPage turns the answer to it into a page
 * index.
 */
#include "reader/ChapterMeasure.h"

#include "reader/MyWebView.h"
#include "reader/PageGeometry.h"
#include "reader/PageScript.h"
#include "storage/Chapter.h"

#include <algorithm>
#include <memory>

void ChapterMeasure::measure(MyWebView& page, const Questions& questions, std::function<void(const Layout&)> done) {
  // Each answer finds the ones before it in: the page count is there for the anchors.
  auto layout = std::make_shared<Layout>();
  const bool vertical = questions.vertical;
  const double extent = page.pageExtent();
  MyWebView* view = &page;
  PageScript script(page);
  // Blocks and images over a page edge are fitted first: where they end is part of the page count.
  script.fitBlocks(vertical);
  script.fitImages(vertical);
  page.measureContentEnd();
  page.scrollView().measure(
      [layout, view, extent] { layout->pageCount = PageGeometry::pagesIn(view->getWebviewTotalWidth(), extent); });
  std::vector<std::string> anchors;
  for (const ContentsEntry& entry : *questions.contents)
    if (entry.chapterIndex == questions.chapterIndex && !entry.anchor.empty()) anchors.push_back(entry.anchor);
  // Owns copies of the anchors and the contents, as the answer may come after the caller's have
  // gone. The offsets must hold one value per anchor in the order sent; a repeated anchor resolves
  // to its first position.
  auto places = [layout, anchors, vertical, extent, contents = *questions.contents,
                 chapter = questions.chapterIndex](const std::vector<int32_t>& offsets) {
    layout->contentsPlaces = ContentsPlaces::placesInChapter(contents, chapter, [&](const std::string& anchor) {
      const int32_t offset =
          offsets[static_cast<size_t>(std::find(anchors.begin(), anchors.end(), anchor) - anchors.begin())];
      return offset < 0
                 ? -1
                 : PageGeometry::pageForAnchorOffset(offset, static_cast<int32_t>(extent), layout->pageCount, vertical);
    });
  };
  // Without anchors every entry of this chapter goes to page 0, so the page count, which may not
  // be known yet, is not needed.
  if (anchors.empty())
    places({});
  else
    script.anchorOffsets(anchors, vertical, places);
  if (!questions.nextChapterAnchor.empty()) {
    script.anchorOffset(questions.nextChapterAnchor, vertical,
                        [layout](int32_t offset) { layout->nextChapterStart.offset = offset; });
    script.anchorOpensPage(questions.nextChapterAnchor, vertical,
                           [layout](bool opens) { layout->nextChapterStart.opensPage = opens; });
  }
  if (!questions.anchor.empty())
    anchorOffset(page, questions.anchor, vertical, [layout, vertical, extent](int32_t offset) {
      layout->anchorPage =
          PageGeometry::pageForAnchorOffset(offset, static_cast<int32_t>(extent), layout->pageCount, vertical);
    });
  if (questions.textPlace)
    script.pageOfTextPlace(*questions.textPlace, vertical, static_cast<int32_t>(extent),
                           [layout](int32_t pageIndex) { layout->textPlacePage = pageIndex; });
  page.whenAnswered([layout, done = std::move(done)] { done(*layout); });
}

void ChapterMeasure::anchorOffset(MyWebView& page, const std::string& anchor, bool vertical,
                                  std::function<void(int32_t)> done) {
  PageScript script(page);
  if (!vertical) {
    script.jumpToAnchor(anchor, std::move(done));
    return;
  }
  // In vertical columns the engine's scroll to the target lands up to a page away from it.
  auto jumped = std::make_shared<int32_t>(0);
  script.jumpToAnchor(anchor, [jumped](int32_t offset) { *jumped = offset; });
  // Relies on the jump being answered first: its offset is what done gets when the start comes
  // back negative.
  script.anchorOffset(anchor, true,
                      [jumped, done = std::move(done)](int32_t start) { done(start >= 0 ? start : *jumped); });
}

std::string ChapterMeasure::nextChapterAnchor(const std::vector<Chapter>& spine, int32_t index) {
  // An index of -1 wraps to a next of 0, which passes the size check in a spine that is not empty,
  // so negative values are tested on their own.
  const size_t next = static_cast<size_t>(index) + 1;
  if (index < 0 || next >= spine.size()) return "";
  const Chapter& following = spine[next];
  if (following.anchor().empty() || following.filePath() != spine[next - 1].filePath()) return "";
  return following.anchor();
}

int32_t ChapterMeasure::lastPage(const NextChapterStart& next, double extent, int32_t pageCount, int32_t currentPage) {
  const int32_t last = std::max(0, pageCount - 1);
  if (next.offset < 0) return last;
  int32_t end = PageGeometry::pagesIn(next.offset, extent);
  if (next.opensPage) --end;
  // The lower bound is capped at last because std::clamp needs its bounds in order. With 10 pages,
  // currentPage 5 and end 2, the result is 5.
  return std::clamp(end, std::min(currentPage, last), last);
}
