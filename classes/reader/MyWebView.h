// MyWebView: the page web view of the reader screen, one per loaded chapter. It adds to the
// web view host the fields that describe the shown page (refreshed by the reader after
// every page change, read by the bookmark and note operations) and the three measures of
// its scroll view along the paging direction.
#pragma once

#include "platform/WebViewHost.h"

#include <cstdint>
#include <string>

class MyWebViewDelegate {
 public:
  virtual ~MyWebViewDelegate() = default;
  // Presents the dictionary for term.
  virtual void shouldShowDictionaryView(const std::string& term) = 0;
};

class MyWebView : public WebViewHost {
 public:
  // initWithFrame: the view at frame, reporting to delegate (which may be null).
  MyWebView(const ViewFrame& frame, MyWebViewDelegate* delegate);

  std::string bookId;
  std::string chapterTitle;
  int32_t chapterIndex = 0;
  int32_t currentChapterIndex = 0;
  int32_t chapterPageIndex = 0;
  int32_t pageCountInCurrentChapter = 0;
  float totalPercent = 0;
  float chapterPercent = 0;
  bool isVerticalMode = false;
  MyWebViewDelegate* myDelegate = nullptr;

  // The scroll offset along the paging direction (x, or y in vertical mode), truncated.
  int32_t getWebviewCurOffset();
  // The content length along the paging direction, truncated.
  int32_t getWebviewTotalWidth();
  // The fraction of the chapter before the shown page; 0 while the length is 0.
  float getChapterPercent();
};
