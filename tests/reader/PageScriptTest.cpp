// The page script's functions in chapters as the reader composes them, under the real
// engine: what lies under a point, the bookmark text, the selection's place and the note
// marks.
#include "ReaderFixture.h"
#include "platform/DocumentScheme.h"
#include "prefs/AppSettings.h"
#include "reader/PageScript.h"
#include "storage/MiscUtils.h"

namespace {

using Kind = PageScript::LinkAtPoint::Kind;

}  // namespace

// An image and a plain paragraph sit beside the link, so one chapter gives each kind of answer;
// every element is asked about at its own centre.
TEST_F(ReaderTest, GetLinkAtPointNamesLinksImagesAndNotes) {
  std::string body =
      "<p><a href=\"chapter1.xhtml#x\">a link to follow</a></p><p><img src=\"pic.png\" width=\"60\" height=\"40\"/>"
      "</p><p id=\"n\">some noted words</p>";
  std::string id = addBook("b1", {{"One", chapterHtml(body)}, {"Two", chapterHtml("<p id=\"x\">x</p>")}});
  open(id);
  MyWebView& view = *reader->webView();
  // The page names the book's files by their document addresses, never by where they lie.
  std::string folder = DocumentScheme::url(DocumentScheme::hostFor(id), "");
  PageScript script(view);
  PageScript::LinkAtPoint link = linkAtCentreOf(view, "a");
  EXPECT_EQ(link.kind, Kind::Link);
  EXPECT_EQ(link.value, folder + "chapter1.xhtml#x");
  PageScript::LinkAtPoint image = linkAtCentreOf(view, "img");
  EXPECT_EQ(image.kind, Kind::Image);
  EXPECT_EQ(image.value, folder + "pic.png");
  // Empty page and ordinary text must both answer Nothing, since neither holds anything to follow,
  // show or open.
  EXPECT_EQ(awaited<PageScript::LinkAtPoint>([&](auto done) { script.getLinkAtPoint(280, 400, done); }).kind, Kind::Nothing);
  EXPECT_EQ(linkAtCentreOf(view, "#n").kind, Kind::Nothing);
  // The return value counts the places marked, here one. The mark goes into the same paragraph
  // that just answered Nothing, so the Note found below can only come from it, and its value is
  // the number 7 handed in here, as text.
  EXPECT_EQ(awaited<int32_t>([&](auto done) { script.highlightString("noted", 7, done); }), 1);
  PageScript::LinkAtPoint note = linkAtCentreOf(view, "highlight");
  EXPECT_EQ(note.kind, Kind::Note);
  EXPECT_EQ(note.value, "7");
}

TEST_F(ReaderTest, HighlightMarksQuotedTextAcrossElementsOnce) {
  open(addBook("b1", {{"One", chapterHtml("<p>Then it'<b>s he</b>re, and it's here again.</p>")}}));
  MyWebView& view = *reader->webView();
  PageScript script(view);
  // The quoted text occurs twice, and the result counts occurrences, not elements. The first runs
  // through three text nodes, "it'", "s he" inside the b element and "re", and takes one highlight
  // in each; the second lies in a single node. That makes 2 occurrences but 4 elements.
  EXPECT_EQ(awaited<int32_t>([&](auto done) { script.highlightString("it's here", 12, done); }), 2);
  EXPECT_EQ(evaluated(view, "document.querySelectorAll('highlight').length"), "4");
  EXPECT_EQ(evaluated(view,
                "Array.from(document.querySelectorAll('highlight')).map(function(h){return h.textContent;}).join('|')"),
            "it'|s he|re|it's here");
  // Marking may only wrap text: the paragraph read as a whole must still give the original words,
  // with nothing lost or doubled where nodes were split.
  EXPECT_EQ(evaluated(view, "document.querySelector('p').textContent"),
            "Then it's here, and it's here again.");
  // Marking the same note again finds nothing left to mark, so it returns 0 and the element count
  // stays at 4 rather than nesting highlights within highlights.
  EXPECT_EQ(awaited<int32_t>([&](auto done) { script.highlightString("it's here", 12, done); }), 0);
  EXPECT_EQ(evaluated(view, "document.querySelectorAll('highlight').length"), "4");
  EXPECT_EQ(evaluated(view,
                "getComputedStyle(document.querySelector('highlight')).backgroundColor"),
            "rgb(255, 255, 0)");
}

TEST_F(ReaderTest, GetElementFromPointGivesTheMiddleBlocksText) {
  // The top margin brings the paragraph down to the height asked about, y 202, and its text is
  // long enough to reach x 145.
  std::string body =
      "<div style=\"height:405px\"><p style=\"margin-top:170px\">Middle words of the page that "
      "fill the line</p></div><p>Next page</p>";
  open(addBook("b1", {{"One", chapterHtml(body)}}));
  PageScript script(*reader->webView());
  // The whole text of the block under the point comes back, not just the word or line that was
  // hit. The last argument tells the modes apart: with 1 the two coordinates arrive swapped, and
  // the third argument repeats the second in both calls.
  std::string text = awaited<std::string>([&](auto done) { script.getElementFromPoint(145, 202, 202, 0, done); });
  EXPECT_EQ(text, "Middle words of the page that fill the line");
  EXPECT_EQ(awaited<std::string>([&](auto done) { script.getElementFromPoint(202, 145, 145, 1, done); }), text) << "vertical mode passes the point the other way round";
}

TEST_F(ReaderTest, GetSelectionCoordsIsFromTheShownPagesEdge) {
  // Without animation a page turn is complete when the call returns, so the offset can be checked
  // straight after two turns.
  AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
  open(addBook("b1", {{"One", chapterHtml(forcedPages(4))}}));
  MyWebView& view = *reader->webView();
  // With nothing selected the answer is 0.
  EXPECT_EQ(awaited<int32_t>([&](auto done) { PageScript(view).getSelectionCoords(false, done); }), 0);
  reader->gotoNextPage(true);
  reader->gotoNextPage(true);
  // Two turns over pages 290 wide give 580. The checks below mean nothing unless the third page is
  // showing, hence the assertion that stops the test.
  ASSERT_EQ(view.getWebviewCurOffset(), 580);
  // The range covers only the ninth character of the text, the "2", so the selection starts well
  // to the right of its element's edge.
  evaluated(view,
      "var t=document.getElementById('a2').firstChild;var r=document.createRange();r.setStart(t,8);r.setEnd(t,9);"
      "getSelection().removeAllRanges();getSelection().addRange(r);");
  EXPECT_EQ(evaluated(view, "getSelection().toString()"), "2");
  int coords = awaited<int32_t>([&](auto done) { PageScript(view).getSelectionCoords(false, done); });
  int spanLeft = std::stoi(evaluated(view,
      "Math.floor(document.getElementById('a2').getBoundingClientRect().left)"));
  // The element starts exactly at the left edge of the shown page, so a result above 20 must come
  // from the characters before the selection. The upper bound of 290 is one page width: a position
  // measured from the chapter's start would be at least 580 and fail.
  EXPECT_EQ(spanLeft, 0);
  EXPECT_GT(coords, 20);
  EXPECT_LT(coords, 290);
}

namespace {

// A text and the exact script literal expected for it. The rows serve twice: compared as strings
// here, and run by the engine in EncodedArgumentsReachThePageUnchanged.
struct LiteralRow {
  std::string text, literal;
};

// Every character that would end a script string literal or the script itself, and some
// that must pass through untouched.
const LiteralRow kLiterals[] = {
    {"plain", "'plain'"},
    {"", "''"},
    {"it's", "'it\\'s'"},
    {"back\\slash", "'back\\\\slash'"},
    {"\\'", "'\\\\\\''"},
    {"two\nlines", "'two\\u000alines'"},
    {"carriage\rreturn", "'carriage\\u000dreturn'"},
    {"tab\there", "'tab\\u0009here'"},
    {"line\xe2\x80\xa8separator", "'line\\u2028separator'"},
    {"paragraph\xe2\x80\xa9separator", "'paragraph\\u2029separator'"},
    {"\"double\" quotes and </script>", "'\"double\" quotes and </script>'"},
    {"書 é \xe2\x80\xa6", "'書 é \xe2\x80\xa6'"},
};

}  // namespace

TEST(PageScriptEncoding, LiteralsEscapeWhatWouldEndThem) {
  for (const LiteralRow& row : kLiterals) EXPECT_EQ(PageScript::literal(row.text), row.literal) << row.text;
  // The length is given because a string built from the bare pointer would end at the zero byte: 3
  // + 1 + 4 = 8 bytes.
  EXPECT_EQ(PageScript::literal(std::string("nul\0byte", 8)), "'nul\\u0000byte'");
}

TEST(PageScriptAnswers, LinkAtPointKindsAndValues) {
  struct Row {
    std::string answer;
    Kind kind;
    std::string value;
  };
  const Row rows[] = {
      {"", Kind::Nothing, ""},
      {"a;;;file:///b/c.xhtml#x", Kind::Link, "file:///b/c.xhtml#x"},
      {"img;;;file:///b/p.png", Kind::Image, "file:///b/p.png"},
      {"bookmark;;;12", Kind::Note, "12"},
      {"bookmark;;;", Kind::Nothing, ""},
      {"a;;;", Kind::Nothing, ""},
      {"video;;;file:///v.mp4", Kind::Nothing, ""},
      {"a", Kind::Nothing, ""},
      {"a;;;http://x/;;;more", Kind::Link, "http://x/"},
  };
  for (const Row& row : rows) {
    PageScript::LinkAtPoint link = PageScript::parseLinkAtPoint(row.answer);
    EXPECT_EQ(link.kind, row.kind) << row.answer;
    EXPECT_EQ(link.value, row.value) << row.answer;
  }
}

TEST(PageScriptAnswers, PageReportsAreTheMywebUrls) {
  // The address must begin with "myweb" and its colon; nothing need follow. That is why "myweb:"
  // alone passes while "myweb", "mywebs:touch" and an address with "myweb:" further in do not.
  for (const char* url : {"myweb:touch:start:1:2", "myweb:touch:end", "myweb:"})
    EXPECT_TRUE(PageScript::isPageReport(url));
  for (const char* url : {"file:///a/myweb:x", "mywebs:touch", "myweb", "", "http://myweb/"})
    EXPECT_FALSE(PageScript::isPageReport(url)) << url;
}

TEST_F(ReaderTest, EncodedArgumentsReachThePageUnchanged) {
  // A pre element keeps the line break in its text, so the quote, the break and the backslash all
  // stand in the page as they are searched for below.
  open(addBook("b1", {{"One", chapterHtml("<pre>first 'line'\nsecond \\ line</pre><p id=\"it's\">target</p>")}}));
  MyWebView& view = *reader->webView();
  // Running each literal in the engine must give back the text it was made from, which shows that
  // the escapes decode rightly and not merely that they look as expected.
  for (const LiteralRow& row : kLiterals)
    EXPECT_EQ(evaluated(view, PageScript::literal(row.text)), row.text) << row.text;
  PageScript script(view);
  EXPECT_EQ(awaited<int32_t>([&](auto done) { script.highlightString("first 'line'\nsecond \\ line", 5, done); }), 1) << "a note across a line break";
  EXPECT_GE(awaited<int32_t>([&](auto done) { script.anchorOffset("it's", false, done); }), 0);
  // An anchor that is not in the page answers -1, which keeps it apart from 0, a valid offset.
  EXPECT_EQ(awaited<int32_t>([&](auto done) { script.anchorOffset("missing", false, done); }), -1);
  EXPECT_EQ(awaited<int32_t>([&](auto done) { script.jumpToAnchor("it's", done); }), 0) << "a one-page chapter does not scroll";
}
