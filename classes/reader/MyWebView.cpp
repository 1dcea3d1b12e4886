#include "reader/MyWebView.h"

MyWebView::MyWebView(const ViewFrame& frame, MyWebViewDelegate* delegate) : WebViewHost(frame), myDelegate(delegate) {}

int32_t MyWebView::getWebviewCurOffset() {
  ScrollPoint offset = scrollView().contentOffset();
  return static_cast<int32_t>(isVerticalMode ? offset.y : offset.x);
}

int32_t MyWebView::getWebviewTotalWidth() {
  ScrollPoint size = scrollView().contentSize();
  return static_cast<int32_t>(isVerticalMode ? size.y : size.x);
}

float MyWebView::getChapterPercent() {
  int32_t total = getWebviewTotalWidth();
  // An empty or unloaded page would otherwise give NaN, which then lands in the database.
  if (total <= 0) return 0;
  return static_cast<float>(getWebviewCurOffset()) / static_cast<float>(total);
}
