// PageScript: the one way from the reader to the scripts inside its page. Each function
// of the page script resource ("Leafwright.js") and of the anchor script (JumpToAnchor)
// has one operation here; the reader runs both as the page view's document scripts.
// Arguments are encoded by one encoder and answers come back typed, so no caller writes
// or parses script text.
//
// A PageScript is a light handle on a loaded page view; make one where needed, it keeps
// nothing. Every call is synchronous (WebViewHost::stringByEvaluatingJavaScriptFromString),
// main thread only, and an unloaded or failing page answers as "nothing there".
#pragma once

#include <cstdint>
#include <string>

class WebViewHost;

class PageScript {
 public:
  explicit PageScript(WebViewHost& page) : page_(page) {}

  // What lies under a point of the shown page ("GetLinkAtPoint").
  struct LinkAtPoint {
    enum class Kind { Nothing, Note, Link, Image };
    Kind kind = Kind::Nothing;
    std::string value;  // the note's id, or the absolute URL of the link or image
  };
  LinkAtPoint getLinkAtPoint(double x, double y);
  // The text a bookmark records for the element at the given point ("getElementFromPoint").
  std::string getElementFromPoint(int32_t a, int32_t b, int32_t c, int32_t vertical);
  // The selected text ("window.getSelection().toString()"); empty without a selection.
  std::string selectedText();
  // Ends the selection.
  void removeSelection();
  // Where the selection starts on the shown page along the paging direction; 0 without one.
  int32_t getSelectionCoords(bool vertical);
  // Where an anchor's target starts along the paging direction, in document coordinates;
  // -1 when the document has none ("Leafwright_AnchorOffset").
  int32_t anchorOffset(const std::string& anchor, bool vertical);
  // Whether the anchor's element is the first thing its page shows; false also when there
  // is no such element ("Leafwright_AnchorOpensPage").
  bool anchorOpensPage(const std::string& anchor, bool vertical);
  // Where the chapter's text and images end along the paging direction, in document
  // coordinates; -1 when there are none ("Leafwright_ContentEnd").
  int32_t contentEnd(bool vertical);
  // The place of the text that starts the page at start, extent long along the paging
  // direction: a count of the chapter's characters that names the same character in any
  // layout of it; -1 when the page has no text ("Leafwright_PageTextPlace").
  int32_t pageTextPlace(bool vertical, int32_t start, int32_t extent);
  // The page of extent that holds the character a pageTextPlace answer names; -1 when the
  // chapter has none ("Leafwright_PageOfTextPlace").
  int32_t pageOfTextPlace(int32_t place, bool vertical, int32_t extent);
  // Shrinks the images that a margin or an indent pushes over a page edge until each lies
  // inside one page; the number shrunk ("Leafwright_FitImages").
  int32_t fitImages(bool vertical);
  // Fits what the style block cannot to the pages before they are counted: a chapter that
  // is one fixed page is scaled to one page, boxes wider than the page are held to it,
  // too wide tables take a smaller font, headings that would end a page start the next
  // ("Leafwright_FitBlocks"); a short text naming what it changed, empty for nothing.
  std::string fitBlocks(bool vertical);
  // Marks every occurrence of text with the note id; the number of occurrences marked, 0
  // when the note is marked already ("Leafwright_HighlightString").
  int32_t highlightString(const std::string& text, int32_t noteId);
  // Moves the page to the anchor and answers the page's scroll offset along the paging
  // direction ("JumpToAnchor", of the anchor script).
  int32_t jumpToAnchor(const std::string& anchor);

  // ---- Encoding and answers, over plain values -----------------------------------------

  // text as a single-quoted script string literal, quotes included. Quotes, backslashes,
  // control characters and the two line terminators of Unicode are escaped: any of them
  // raw would end the literal or the script.
  static std::string literal(const std::string& text);
  // "kind;;;value" as GetLinkAtPoint answers; Nothing for an empty value or another kind.
  static LinkAtPoint parseLinkAtPoint(const std::string& answer);
  // True for the URLs the page script reports through ("myweb:..."): they are messages to
  // the reader, never pages to load.
  static bool isPageReport(const std::string& url);

  // The page script resource, verbatim: script text, no element (the page's own script
  // elements never run; the reader runs this as a document script of the view).
  static std::string resourceText();
  // The anchor script the reader runs in every chapter beside the page script, written as
  // stored pages have always had it inside their script element.
  static const char* anchorScript(bool vertical);
  // The call that has a chapter take the book's style sheets for the writing mode
  // ("Leafwright_TakeSheetsFor"), run as a document script after the page script.
  static std::string sheetChoiceScript(bool vertical);

 private:
  std::string evaluate(const std::string& call);
  int32_t evaluateInteger(const std::string& call);
  // -1 for no answer at all.
  int32_t evaluateIntegerOrNone(const std::string& call);

  WebViewHost& page_;
};
