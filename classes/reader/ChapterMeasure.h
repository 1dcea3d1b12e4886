// ChapterMeasure: what a chapter's pagination asks its loaded page, as one pass of page
// calls (PageScript) that goes out at once and is answered in order: blocks and images
// fitted to the pages, where the content ends and how long the chapter is, where its
// contents entries fall, the page of the anchor it opens at, the page of a re-layout's
// text, and where the next chapter starts when it shares the file. The answers come back
// as one value; the reader decides what to show with it.
//
// Plain functions over a page view; the answers are the view's, dropped with it. Main
// thread only.
#pragma once

#include "reader/ContentsPlaces.h"
#include "storage/ContentsEntry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Chapter;
class MyWebView;

class ChapterMeasure {
 public:
  struct Questions {
    bool vertical = false;
    int32_t chapterIndex = 0;
    const std::vector<ContentsEntry>* contents = nullptr;
    // The anchor the chapter opens at; empty for none.
    std::string anchor;
    // A re-layout's text place (PageScript::pageTextPlace) to find the page of.
    std::optional<int32_t> textPlace;
    // The next chapter's anchor when it starts inside this chapter's file; empty else.
    std::string nextChapterAnchor;
  };
  // Where the next chapter starts in this chapter's file; offset -1 when it does not.
  struct NextChapterStart {
    int32_t offset = -1;
    bool opensPage = false;
  };
  struct Layout {
    int32_t pageCount = 0;
    std::vector<ContentsPlaces::Place> contentsPlaces;
    // The page of Questions::anchor; none without one.
    std::optional<int32_t> anchorPage;
    // The page of Questions::textPlace; -1 when the chapter has none (or none was asked).
    int32_t textPlacePage = -1;
    NextChapterStart nextChapterStart;
  };

  // Asks page the questions; done gets the layout once every answer is in.
  static void measure(MyWebView& page, const Questions& questions, std::function<void(const Layout&)> done);
  // Where an anchor of the loaded chapter starts along the paging direction, to done;
  // JumpToAnchor moves the page there.
  static void anchorOffset(MyWebView& page, const std::string& anchor, bool vertical,
                           std::function<void(int32_t)> done);
  // The next chapter's anchor when spine[index + 1] starts inside spine[index]'s file.
  static std::string nextChapterAnchor(const std::vector<Chapter>& spine, int32_t index);
  // The shown chapter's last page with pageCount pages of extent: where the next chapter
  // starts (the page before, when it opens its page), never before currentPage.
  static int32_t lastPage(const NextChapterStart& next, double extent, int32_t pageCount, int32_t currentPage);
};
