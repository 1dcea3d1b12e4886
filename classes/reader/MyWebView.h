// MyWebView: the page web view of the reader screen, one per loaded chapter: a document
// view (WebViewHost::Content::Document), since a book is untrusted. It adds to the
// web view host the fields that describe the shown page (refreshed by the reader after
// every page change, read by the bookmark and note operations), the three measures of
// its scroll view along the paging direction, and the selection menu: exactly "Copy",
// "Dictionary" and "AddReadingNote", none of the engine's own items.
#pragma once

#include "platform/WebViewHost.h"

#include <cstdint>
#include <functional>
#include <string>

class MyWebViewDelegate {
 public:
  virtual ~MyWebViewDelegate() = default;
  // Presents the dictionary for term.
  virtual void shouldShowDictionaryView(const std::string& term) = 0;
  // The user asked for a note on the selection.
  virtual void shouldAddReadingNote() = 0;
};

class MyWebView : public WebViewHost {
 public:
  // initWithFrame: the view at frame, reporting to delegate (which may be null), with the
  // three selection commands as its edit menu; related, when given, lends it its web
  // process (see WebViewHost).
  MyWebView(const ViewFrame& frame, MyWebViewDelegate* delegate, const WebViewHost* related = nullptr);

  // The menu's commands: the selection onto the desktop clipboard, the selection to the
  // delegate's dictionary, a note on the selection through the delegate. The first two
  // act once the page has answered with the selection.
  void CopySelectedText();
  void ShowDictionary();
  void AddReadingNote();
  // True for exactly the three commands above.
  static bool isMenuCommand(const std::string& action);

  std::string bookId;
  std::string chapterTitle;
  int32_t chapterIndex = 0;
  int32_t currentChapterIndex = 0;
  int32_t chapterPageIndex = 0;
  int32_t pageCountInCurrentChapter = 0;
  float totalPercent = 0;
  float chapterPercent = 0;
  bool isVerticalMode = false;
  // Pages shown side by side (2 in a spread); pages follow each other as columns of the
  // view's width over this.
  int32_t pagesAcross = 1;
  MyWebViewDelegate* myDelegate = nullptr;

  // One page's extent along the paging direction: the view's height in vertical mode,
  // else its width over pagesAcross.
  double pageExtent() const;

  // The scroll offset along the paging direction (x, or y in vertical mode), truncated, as
  // the scroll view last knows it (WebScrollView).
  int32_t getWebviewCurOffset();
  // The content length along the paging direction, truncated, as last measured; once
  // measureContentEnd has answered, it stops at the end of the page that holds the
  // content's end.
  int32_t getWebviewTotalWidth();
  // Measures where the loaded chapter's content ends (PageScript::contentEnd), for the
  // length above; run once the load has finished. measured runs with the answer in.
  void measureContentEnd(std::function<void()> measured = {});
  // The fraction of the chapter before the shown page; 0 while the length is 0.
  float getChapterPercent();

 private:
  int32_t contentEnd_ = -1;
};
