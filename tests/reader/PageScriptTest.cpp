// The page script's functions in chapters as the reader composes them, under the real
// engine: what lies under a point, the bookmark text, the selection's place and the note
// marks.
#include "ReaderFixture.h"

#include "storage/MiscUtils.h"

namespace {

// The centre of the first element that matches selector, in the web view's points.
std::string centreOf(MyWebView& view, const std::string& selector) {
  return view.stringByEvaluatingJavaScriptFromString(
      "(function(){var r=document.querySelector('" + selector +
      "').getBoundingClientRect();return (r.left+r.width/2)+', '+(r.top+r.height/2);})()");
}

}  // namespace

TEST_F(ReaderTest, GetLinkAtPointNamesLinksImagesAndNotes) {
  std::string body =
      "<p><a href=\"chapter1.xhtml#x\">a link to follow</a></p><p><img src=\"pic.png\" width=\"60\" height=\"40\"/>"
      "</p><p id=\"n\">some noted words</p>";
  std::string id = addBook("b1", {{"One", chapterHtml(body)}, {"Two", chapterHtml("<p id=\"x\">x</p>")}});
  open(id);
  MyWebView& view = *reader->webView;
  std::string folder = "file://" + MiscUtils::getExtractedBookFilePathById(id);
  EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("GetLinkAtPoint(" + centreOf(view, "a") + ")"),
            "a;;;" + folder + "chapter1.xhtml#x");
  EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("GetLinkAtPoint(" + centreOf(view, "img") + ")"),
            "img;;;" + folder + "pic.png");
  EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("GetLinkAtPoint(280.000000, 400.000000)"), "");
  EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("GetLinkAtPoint(" + centreOf(view, "#n") + ")"), "");
  view.stringByEvaluatingJavaScriptFromString("Leafwright_HighlightString('noted','7')");
  EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("GetLinkAtPoint(" + centreOf(view, "highlight") + ")"),
            "bookmark;;;7");
}

TEST_F(ReaderTest, HighlightMarksQuotedTextAcrossElementsOnce) {
  open(addBook("b1", {{"One", chapterHtml("<p>Then it'<b>s he</b>re, and it's here again.</p>")}}));
  MyWebView& view = *reader->webView;
  const std::string call = "Leafwright_HighlightString('it\\'s here','12')";
  EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString(call), "2");
  EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("document.querySelectorAll('highlight').length"), "4");
  EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString(
                "Array.from(document.querySelectorAll('highlight')).map(function(h){return h.textContent;}).join('|')"),
            "it'|s he|re|it's here");
  EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("document.querySelector('p').textContent"),
            "Then it's here, and it's here again.");
  EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString(call), "0");
  EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("document.querySelectorAll('highlight').length"), "4");
  EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString(
                "getComputedStyle(document.querySelector('highlight')).backgroundColor"),
            "rgb(255, 255, 0)");
}

TEST_F(ReaderTest, GetElementFromPointGivesTheMiddleBlocksText) {
  std::string body =
      "<div style=\"height:405px\"><p style=\"margin-top:170px\">Middle words of the page that "
      "fill the line</p></div><p>Next page</p>";
  open(addBook("b1", {{"One", chapterHtml(body)}}));
  std::string text = reader->webView->stringByEvaluatingJavaScriptFromString("getElementFromPoint(145,202,202,0)");
  EXPECT_EQ(text, "Middle words of the page that fill the line");
  EXPECT_EQ(reader->webView->stringByEvaluatingJavaScriptFromString("getElementFromPoint(202,145,145,1)"), text)
      << "vertical mode passes the point the other way round";
}

TEST_F(ReaderTest, GetSelectionCoordsIsFromTheShownPagesEdge) {
  MiscUtils::setBoolSetting("leafwrightCommonPagingAnimate", false);
  open(addBook("b1", {{"One", chapterHtml(forcedPages(4))}}));
  MyWebView& view = *reader->webView;
  EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("getSelectionCoords(0)"), "0");
  reader->gotoNextPage(true);
  reader->gotoNextPage(true);
  ASSERT_EQ(view.getWebviewCurOffset(), 580);
  view.stringByEvaluatingJavaScriptFromString(
      "var t=document.getElementById('a2').firstChild;var r=document.createRange();r.setStart(t,8);r.setEnd(t,9);"
      "getSelection().removeAllRanges();getSelection().addRange(r);");
  EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("getSelection().toString()"), "2");
  int coords = std::stoi(view.stringByEvaluatingJavaScriptFromString("getSelectionCoords(0)"));
  int spanLeft = std::stoi(view.stringByEvaluatingJavaScriptFromString(
      "Math.floor(document.getElementById('a2').getBoundingClientRect().left)"));
  EXPECT_EQ(spanLeft, 0);
  EXPECT_GT(coords, 20);
  EXPECT_LT(coords, 290);
}
