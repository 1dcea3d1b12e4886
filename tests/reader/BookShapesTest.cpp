// Shapes of real books that broke pages: each row is the smallest chapter that shows one
// fault, and every page of it must pass the page check in the modes the row names.
#include "ReaderFixture.h"

#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

namespace {

std::string japanese(int n) {
  std::string body;
  for (int i = 0; i < n; ++i)
    body += "<p>山路を登りながら、こう考えた。智に働けば角が立つ。情に棹させば流される。意地を通せば窮屈だ。"
            "とかくに人の世は住みにくい。住みにくさが高じると、安い所へ引き越したくなる。</p>";
  return body;
}

// n short lines of 20 pixels each (before the text zoom), to take a known part of a page.
std::string lines(int n) {
  std::string text = "<div style=\"line-height:20px\">";
  for (int i = 0; i < n; ++i) text += "Line " + std::to_string(i) + "<br/>";
  return text + "</div>";
}

std::string table(int rows, int columns, const std::string& cell) {
  std::string text = "<table>";
  for (int r = 0; r < rows; ++r) {
    text += "<tr>";
    for (int c = 0; c < columns; ++c) text += "<td>" + cell + " " + std::to_string(r * columns + c) + "</td>";
    text += "</tr>";
  }
  return text + "</table>";
}

}  // namespace

TEST_F(ReaderTest, BookShapesPaginateCleanly) {
  AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
  std::string index;
  for (int i = 0; i < 80; ++i)
    index += "<tr><td>Entry " + std::to_string(i) + " of the index</td><td>12, 34, 56, 78, 90, 123, 145, 167</td></tr>";
  // A chapter header whose large number floats beside its label and is pulled up by a
  // negative margin; every box paints white.
  const std::string numberHead =
      "<style>.h{height:60px;border:1px solid #000;display:block;margin-bottom:20px;background:#fff}"
      ".t{float:left;margin-top:38px;margin-left:-8px;padding:0 16px 0 5px;font-size:26px;background:#fff}"
      ".n{line-height:100%;font-size:94px;margin:-14px 18px -20px 0;float:left;background:#fff}</style>";
  const std::string numberBody =
      "<h2><span class=\"h\"><span class=\"t\">Chapter</span> <span class=\"n\">126</span></span>"
      "The Life-Buoy</h2>" + paragraphs(4);
  struct Row {
    std::string name, head, body;
    bool horizontal, vertical;
    int pages = 0;  // the page count the shape must come to; 0 for any
    std::string root = "";  // attributes of the html element
  };
  const Row rows[] = {
      {"blocks a page wide", "<style>div{width:100%}</style>",
       "<div>" + paragraphs(8) + "</div><div><p>short</p></div><div><p>short</p></div>" + "<div>" + paragraphs(4) +
           "</div>",
       false, true},
      {"Japanese blocks a page wide", "<style>div{width:100%;height:100%}</style>",
       "<div>" + japanese(6) + "</div><div>" + japanese(1) + "</div><div>" + japanese(3) + "</div>", false, true},
      {"a table wider than the page", "<style>td{border:1px solid #888}</style>",
       table(6, 7, "Wednesday") + paragraphs(3), true, true},
      {"a minimum width wider than the page", "<style>div.body{min-width:450px}</style>",
       "<div class=\"body\">" + paragraphs(6) + "</div>", true, true},
      {"an index table", "", "<table>" + index + "</table>", true, true},
      {"absolutely positioned page", "",
       "<div style=\"position:absolute;left:0;top:0;width:600px;height:900px\">"
       "<p style=\"position:absolute;left:40px;top:100px;width:500px\">The top of the page.</p>"
       "<p style=\"position:absolute;left:40px;top:800px;width:500px\">The foot of the page.</p></div>",
       true, true, 1},
      {"fixed-layout page", "<meta name=\"viewport\" content=\"width=600, height=900\"/>",
       "<div style=\"width:600px;height:900px;position:relative\"><p>The top of the page.</p>"
       "<p style=\"position:absolute;top:800px\">The foot of the page.</p></div>",
       true, true, 1},
      {"a fixed-size heading box", "<style>h1{width:300px;height:40px;overflow:hidden;white-space:nowrap}</style>",
       "<h1>Chapter One of the Book 1</h1>" + paragraphs(6), false, true},
      {"a heading at a page's foot", "",
       lines(11) + "<h2>A heading</h2>" + paragraphs(4), true, false},
      {"a heading at a vertical page's foot", "",
       lines(7) + "<h2>A heading</h2>" + paragraphs(4), false, true},
      {"a chapter number pulled up beside its label", numberHead, numberBody, true, true},
      {"a chapter written right to left", "", paragraphs(12), true, true, 0, "dir=\"rtl\""},
      {"a table with side margins in a list three deep", "",
       "<ol><li><ol><li><ol><li><p>An item.</p><table style=\"margin-left:2em\"><tr><td style=\"white-space:nowrap;"
       "padding-right:0.5em\">Note number 1)</td><td>" + std::string("A note that runs over a few lines of the page. ") +
           "</td></tr></table></li></ol></li></ol></li></ol>" + paragraphs(2),
       true, false},
      {"a heading indented for a wide page", "<style>h2{margin:1.23em 2.15em 0.62em 10.77em}</style>",
       paragraphs(3) + "<h2>A heading of a few words</h2>" + paragraphs(4), true, true},
      {"a heading with a wide margin that opens the next page", "<style>h2{margin-top:3em;font-size:2em}</style>",
       lines(5) + "<h2>A heading long enough for two lines</h2>" + paragraphs(4), true, true},
  };
  int n = 0;
  for (bool vertical : {false, true}) {
    for (const Row& row : rows) {
      if (!(vertical ? row.vertical : row.horizontal)) continue;
      std::string id = "shape" + std::to_string(n++);
      addBook(id, {{"One", chapterHtml(row.body, "<title>t</title>" + row.head, row.root)}});
      DbUtils().setBookVerticalMode(id, vertical);
      open(id);
      const std::string where = row.name + (vertical ? " vertical" : " horizontal");
      const int32_t count = reader->pageCountInCurrentChapter();
      PageLayout layout = pageLayout(*reader->webView(), count);
      EXPECT_TRUE(layout.clean()) << where << " of " << count << " pages:" << layout.describe();
      if (row.pages) EXPECT_EQ(count, row.pages) << where;
      TearDown();
    }
  }
}

// Vertical pages turn quotation marks into their vertical forms in Chinese text only: an
// English apostrophe stays one, in a book that says it is English or says nothing.
TEST_F(ReaderTest, VerticalFormsOfQuotationMarksAreForChineseTextOnly) {
  struct Row {
    std::string html;
    bool turned;
  };
  const Row rows[] = {
      {chapterHtml("<p>The package’s “name”</p>"), false},
      {"<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\"><head><title>t</title></head><body><p>漢字 "
       "’s</p></body></html>",
       false},
      {chapterHtml("<p>他说：“你好。”</p>"), true},
  };
  int n = 0;
  for (const Row& row : rows) {
    std::string id = "quotes" + std::to_string(n++);
    addBook(id, {{"One", row.html}});
    DbUtils().setBookVerticalMode(id, true);
    open(id);
    const std::string text = reader->debugState().composedText;
    EXPECT_EQ(text.find("﹂") != std::string::npos || text.find("﹃") != std::string::npos, row.turned) << row.html;
    TearDown();
  }
}

// Text is hyphenated by its language: the chapter's own, else the book's; a chapter in no
// known language is not.
TEST_F(ReaderTest, TextIsHyphenatedByItsLanguage) {
  std::string words;
  for (int i = 0; i < 12; ++i)
    words += "extraordinarily incomprehensible characteristically uncharacteristically internationalization ";
  struct Row {
    std::string name, html, bookLanguage;
    bool hyphenated;
  };
  const Row rows[] = {
      {"the chapter's language", "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en-US\"><head><title>t</title>"
                                 "</head><body><p>" + words + "</p></body></html>", "", true},
      {"the book's language", chapterHtml("<p>" + words + "</p>"), "en", true},
      {"no language", chapterHtml("<p>" + words + "</p>"), "", false},
  };
  int n = 0;
  for (const Row& row : rows) {
    std::string id = "hyphens" + std::to_string(n++);
    addBook(id, {{"One", row.html}});
    if (!row.bookLanguage.empty()) DbUtils().setBookPackageFacts(id, row.bookLanguage, false);
    open(id);
    // A word whose characters stand on two lines was broken at a hyphenation point: each
    // of these fits a line of its own.
    std::string broken = evaluated(*reader->webView(),
        "(function(){var node=document.querySelector('p').firstChild,text=node.nodeValue,range=document.createRange(),"
        "broken=0,re=/\\S+/g,m;while((m=re.exec(text))){range.setStart(node,m.index);range.setEnd(node,m.index+"
        "m[0].length);var tops={};Array.prototype.forEach.call(range.getClientRects(),function(r){if(r.width>0)"
        "tops[Math.round(r.top)]=1;});if(Object.keys(tops).length>1)broken++;}return broken;})()");
    EXPECT_EQ(std::stoi(broken) > 0, row.hyphenated) << row.name << ": " << broken << " words broken";
    TearDown();
  }
}

// In vertical Chinese and Japanese text a number of one or two digits stands upright in one
// cell; longer numbers run with the line.
TEST_F(ReaderTest, VerticalShortNumbersStandUprightInOneCell) {
  addBook("digits", {{"One", chapterHtml("<p>第12章は2024年の3月の話です。</p>")}});
  DbUtils().setBookVerticalMode("digits", true);
  open("digits");
  EXPECT_EQ(evaluated(*reader->webView(),
                "Array.prototype.map.call(document.querySelectorAll('.leafwright-upright'),function(e){"
                "return e.textContent+':'+getComputedStyle(e).textCombineUpright;}).join(',')"),
            "12:all,3:all");
  EXPECT_EQ(evaluated(*reader->webView(), "document.querySelector('p').textContent"),
            "第12章は2024年の3月の話です。")
      << "the text itself is unchanged";
}
