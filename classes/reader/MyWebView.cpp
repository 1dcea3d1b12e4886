/*
 * Adds three selection-menu commands to a web view and turns its scroll position into reading
 * progress along the axis isVerticalMode picks. Copy and dictionary take the selected text from
 * the page through a callback; dictionary and note requests go on to the delegate. Progress is the
 * offset over a total that uses the contentEnd_ measureContentEnd last stored.
 */
#include "reader/MyWebView.h"

#include "platform/Lang.h"
#include "reader/PageGeometry.h"
#include "reader/PageScript.h"

#include <gdkmm/clipboard.h>

#include <algorithm>

namespace {

// These identifiers tie a menu item to its check in isMenuCommand and its branch in performAction,
// so a new command needs all three.
const char* const kCopy = "CopySelectedText";
const char* const kDictionary = "ShowDictionary";
const char* const kNote = "AddReadingNote";

}  // namespace

MyWebView::MyWebView(const ViewFrame& frame, MyWebViewDelegate* delegate, const WebViewHost* related)
    : WebViewHost(frame, related, Content::Document), myDelegate(delegate) {
  setEditMenuItems({{Lang::get("Copy"), kCopy}, {Lang::get("Dictionary"), kDictionary}, {Lang::get("AddReadingNote"), kNote}});
  canPerformAction = [](const std::string& action) { return isMenuCommand(action); };
  performAction = [this](const std::string& action) {
    if (action == kCopy) CopySelectedText();
    if (action == kDictionary) ShowDictionary();
    if (action == kNote) AddReadingNote();
  };
}

bool MyWebView::isMenuCommand(const std::string& action) {
  return action == kCopy || action == kDictionary || action == kNote;
}

void MyWebView::CopySelectedText() {
  PageScript(*this).selectedText([this](const std::string& text) { widget().get_clipboard()->set_text(text); });
}

void MyWebView::ShowDictionary() {
  PageScript(*this).selectedText([this](const std::string& text) {
    if (myDelegate) myDelegate->shouldShowDictionaryView(text);
  });
}

void MyWebView::AddReadingNote() {
  if (myDelegate) myDelegate->shouldAddReadingNote();
}

int32_t MyWebView::getWebviewCurOffset() {
  ScrollPoint offset = scrollView().contentOffset();
  return static_cast<int32_t>(isVerticalMode ? offset.y : offset.x);
}

int32_t MyWebView::getWebviewTotalWidth() {
  ScrollPoint size = scrollView().contentSize();
  const int32_t length = static_cast<int32_t>(isVerticalMode ? size.y : size.x);
  return PageGeometry::lengthThroughContent(length, contentEnd_, static_cast<int32_t>(pageExtent()));
}

double MyWebView::pageExtent() const {
  // Two pages across a frame 1000 wide give 500; a pagesAcross of 0 or less counts as 1, which
  // avoids dividing by zero.
  return isVerticalMode ? frame().height : frame().width / std::max<int32_t>(1, pagesAcross);
}

void MyWebView::measureContentEnd(std::function<void()> measured) {
  PageScript(*this).contentEnd(isVerticalMode, [this, measured = std::move(measured)](int32_t end) {
    // Stored before measured runs, so a total or percentage read in that callback already uses the
    // new end.
    contentEnd_ = end;
    if (measured) measured();
  });
}

float MyWebView::getChapterPercent() {
  int32_t total = getWebviewTotalWidth();
  // An empty or unloaded page would otherwise give NaN, which then lands in the database.
  if (total <= 0) return 0;
  // Offset 1600 of total 6400 gives 0.25; without the casts, integer division would give 0.
  return static_cast<float>(getWebviewCurOffset()) / static_cast<float>(total);
}
