// PageScript: the one way from the reader to the scripts inside its page. Each function
// of the page script resource ("Leafwright.js") and of the anchor script (JumpToAnchor)
// has one operation here; the reader runs both as the page view's document scripts.
// Arguments are encoded by one encoder and answers come back typed, so no caller writes
// or parses script text.
//
// A PageScript is a light handle on a loaded page view; make one where needed, it keeps
// nothing. Every call returns at once and hands its typed answer to its completion later
// (WebViewHost::evaluateScript): answers come in the order the calls were made, the scripts
// run in the page in that order, and a page view destroyed first drops the answers still
// due. A completion may be left empty (the script still runs). Main thread only; an unloaded or failing page
// answers as "nothing there".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class WebViewHost;

class PageScript {
 public:
  explicit PageScript(WebViewHost& page) : page_(page) {}

  template <typename T>
  using Answer = std::function<void(T)>;

  // What lies under a point of the shown page ("GetLinkAtPoint").
  struct LinkAtPoint {
    enum class Kind { Nothing, Note, Link, Image };
    Kind kind = Kind::Nothing;
    std::string value;  // the note's id, or the absolute URL of the link or image
  };
  void getLinkAtPoint(double x, double y, Answer<LinkAtPoint> done);
  // The text a bookmark records for the element at the given point ("getElementFromPoint").
  void getElementFromPoint(int32_t a, int32_t b, int32_t c, int32_t vertical, Answer<std::string> done);
  // The selected text ("window.getSelection().toString()"); empty without a selection.
  void selectedText(Answer<std::string> done);
  // Ends the selection.
  void removeSelection();
  // Where the selection starts on the shown page along the paging direction; 0 without one.
  void getSelectionCoords(bool vertical, Answer<int32_t> done);
  // Where an anchor's target starts along the paging direction, in document coordinates;
  // -1 when the document has none ("Leafwright_AnchorOffset").
  void anchorOffset(const std::string& anchor, bool vertical, Answer<int32_t> done);
  // The same for several anchors in one call, answered in their order.
  void anchorOffsets(const std::vector<std::string>& anchors, bool vertical, Answer<std::vector<int32_t>> done);
  // Whether the anchor's element is the first thing its page shows; false also when there
  // is no such element ("Leafwright_AnchorOpensPage").
  void anchorOpensPage(const std::string& anchor, bool vertical, Answer<bool> done);
  // Where the chapter's text and images end along the paging direction, in document
  // coordinates; -1 when there are none ("Leafwright_ContentEnd").
  void contentEnd(bool vertical, Answer<int32_t> done);
  // The place of the text that starts the page at start, extent long along the paging
  // direction: a count of the chapter's characters that names the same character in any
  // layout of it; -1 when the page has no text ("Leafwright_PageTextPlace").
  void pageTextPlace(bool vertical, int32_t start, int32_t extent, Answer<int32_t> done);
  // The page of extent that holds the character a pageTextPlace answer names; -1 when the
  // chapter has none ("Leafwright_PageOfTextPlace").
  void pageOfTextPlace(int32_t place, bool vertical, int32_t extent, Answer<int32_t> done);
  // Shrinks the images that a margin or an indent pushes over a page edge until each lies
  // inside one page; the number shrunk ("Leafwright_FitImages").
  void fitImages(bool vertical, Answer<int32_t> done = {});
  // Fits what the style block cannot to the pages before they are counted: a chapter that
  // is one fixed page is scaled to one page, boxes wider than the page are held to it,
  // too wide tables take a smaller font, headings that would end a page start the next
  // ("Leafwright_FitBlocks"); a short text naming what it changed, empty for nothing.
  void fitBlocks(bool vertical, Answer<std::string> done = {});
  // Marks every occurrence of text with the note id; the number of occurrences marked, 0
  // when the note is marked already ("Leafwright_HighlightString").
  void highlightString(const std::string& text, int32_t noteId, Answer<int32_t> done = {});
  // Where the element that has the page's focus (a link Tab reached) starts along the
  // paging direction, in document coordinates; -1 when no element inside the body has it
  // ("Leafwright_FocusedOffset").
  void focusedOffset(bool vertical, Answer<int32_t> done);
  // The text shown between the first and the last character of the page that starts at
  // start, extent long along the paging direction, its white space runs made single
  // spaces; empty for a page without text ("Leafwright_PageText").
  void pageText(bool vertical, int32_t start, int32_t extent, Answer<std::string> done);
  // Moves the page to the anchor and answers the page's scroll offset along the paging
  // direction ("JumpToAnchor", of the anchor script).
  void jumpToAnchor(const std::string& anchor, Answer<int32_t> done);

  // ---- Encoding and answers, over plain values -----------------------------------------

  // text as a single-quoted script string literal, quotes included. Quotes, backslashes,
  // control characters and the two line terminators of Unicode are escaped: any of them
  // raw would end the literal or the script.
  static std::string literal(const std::string& text);
  // "kind;;;value" as GetLinkAtPoint answers; Nothing for an empty value or another kind.
  static LinkAtPoint parseLinkAtPoint(const std::string& answer);
  // An integer answer: -1 for no answer at all (an unloaded page).
  static int32_t integerOrNone(const std::string& answer);
  // Comma-separated integers, count of them; -1 for each one missing.
  static std::vector<int32_t> integers(const std::string& answer, size_t count);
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
  void evaluate(const std::string& call, Answer<std::string> done);
  void evaluateInteger(const std::string& call, Answer<int32_t> done);
  void evaluateIntegerOrNone(const std::string& call, Answer<int32_t> done);

  WebViewHost& page_;
};
