// leafwright-tool render drives the real reader screen and reports where it stands.
#include "ReaderFixture.h"

#include "TestSupport.h"
#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <nlohmann/json.hpp>

// Runs the render command on books made by the fixture and checks the exit status, the JSON state
// it prints and the PNG files it writes. Pages and chapters count from 0 in that state, while
// pageText counts from 1. Runs within one test share a library, so a place left by one run is
// where the next one opens, and their order matters. The last two tests cover refusals: bad
// arguments, an unknown book and a book with no chapters.
TEST_F(ReaderTest, RenderToolPositionsTurnsAndWritesTheSnapshot) {
  std::string id =
      addBook("b1", {{"One", chapterHtml(forcedPages(4))}, {"Two", chapterHtml(forcedPages(6))}}, "Tool Book");
  std::string png = home.path() + "/page.png";
  // Half of six pages lands on page 3 counted from 0, and --next 1 turns to page 4, shown as
  // "5/6". With 290 to a page, the scroll offset is 4 * 290 = 1160 of 1740.
  ToolResult result =
      runTool({"render", id, "--chapter", "1", "--percent", "0.5", "--next", "1", "--out", png, "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "") << "a healthy run logs nothing";
  nlohmann::json state = nlohmann::json::parse(result.out);
  EXPECT_EQ(state["chapter"], 1);
  EXPECT_EQ(state["page"], 4);
  EXPECT_EQ(state["pageCount"], 6);
  EXPECT_EQ(state["pageText"], "5/6");
  EXPECT_EQ(state["topLabel"], "Two");
  EXPECT_EQ(state["scrollOffset"], 4 * 290);
  EXPECT_EQ(state["contentLength"], 6 * 290);
  EXPECT_EQ(state["chapterLoads"], 1) << "the asked-for place is loaded straight away";
  EXPECT_FALSE(state["percentText"].get<std::string>().empty());
  // A PNG file starts with one non-text byte followed by the letters PNG, so the check skips the
  // first byte.
  EXPECT_EQ(readFile(png).substr(1, 3), "PNG");
  EXPECT_FALSE(AppSettings::getBoolSetting("leafwrightNightMode"));

  // No --chapter is given here: chapter 1 comes from the place the first run left in the library.
  // This run must therefore stay after that one.
  ToolResult night = runTool({"render", id, "--night", "--width", "400", "--height", "600", "--json"});
  ASSERT_EQ(night.status, 0) << night.err;
  EXPECT_EQ(nlohmann::json::parse(night.out)["chapter"], 1) << night.out;
  EXPECT_EQ(nlohmann::json::parse(night.out)["chapterLoads"], 1) << night.out;
  ToolResult page = runTool({"render", id, "--page", "2", "--json"});
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(nlohmann::json::parse(page.out)["chapter"], 1) << "the stored chapter";
  EXPECT_EQ(nlohmann::json::parse(page.out)["page"], 2);
  EXPECT_EQ(nlohmann::json::parse(page.out)["chapterLoads"], 1);
  EXPECT_FALSE(AppSettings::getBoolSetting("leafwrightNightMode")) << "--night holds for one run only";
}

// --all-pages writes every page of the chapter from one load, page by page, and prints
// each page's state with the file it went to.
TEST_F(ReaderTest, RenderToolWritesEveryPageOfTheChapter) {
  std::string id = addBook("b1", {{"One", chapterHtml(paragraphs(2))}, {"Two", chapterHtml(paragraphs(30))}});
  for (bool vertical : {false, true}) {
    // The folder becomes pages0/new or pages1/new. Neither level is made here, so the tool has to
    // create both, and the two directions never overwrite each other's images.
    std::string folder = home.path() + "/pages" + std::to_string(vertical) + "/new";
    std::vector<std::string> args = {"render", id, "--chapter", "1", "--all-pages", "--out-dir", folder};
    if (vertical) args.push_back("--vertical");
    ToolResult result = runTool(args);
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<nlohmann::json> pages;
    // Takes the output apart line by line, one JSON object to a line. When the last line has no
    // newline, its end is the end of the text, and end + 1 then ends the loop.
    for (size_t at = 0; at < result.out.size();) {
      size_t end = result.out.find('\n', at);
      if (end == std::string::npos) end = result.out.size();
      pages.push_back(nlohmann::json::parse(result.out.substr(at, end - at)));
      at = end + 1;
    }
    // With fewer than three pages the checks below would prove little, because neighbouring images
    // are compared.
    ASSERT_GE(pages.size(), 3u) << result.out;
    std::vector<std::string> images;
    for (size_t page = 0; page < pages.size(); ++page) {
      const nlohmann::json& state = pages[page];
      EXPECT_EQ(state["chapter"], 1);
      EXPECT_EQ(state["page"], page);
      EXPECT_EQ(state["pageCount"], pages.size()) << "every page, once";
      // The step from page to page is 290 across, or 405 with --vertical: page 2 stands at 580 or
      // at 810.
      EXPECT_EQ(state["scrollOffset"], page * (vertical ? 405 : 290));
      EXPECT_EQ(state["chapterLoads"], 1) << "one web view for every page";
      EXPECT_EQ(state["file"], folder + "/" + std::to_string(page) + ".png");
      images.push_back(readFile(folder + "/" + std::to_string(page) + ".png"));
      EXPECT_EQ(images.back().substr(1, 3), "PNG") << page;
      // A snapshot taken before the reader has moved on would repeat the image before it, which
      // the page number alone would not show.
      if (page > 0) EXPECT_NE(images[page], images[page - 1]) << "each file shows its own page";
    }
  }
}

// A contents entry that starts inside its file ends where the next one begins: --all-pages
// writes its pages only, not the rest of the file.
TEST_F(ReaderTest, RenderToolAllPagesOfAChapterInsideAFileStopAtItsEnd) {
  std::string id = addBook("b1", {{"Start", chapterHtml(forcedPages(6))}});
  const std::string file = MiscUtils::getExtractedBookFilePathById(id) + "chapter0.xhtml";
  // Both new entries point into the one file the book already has, at the anchors s2 and s4. The
  // last argument, 1 and 2, is the number that --chapter takes below.
  DbUtils db;
  db.addChapter(1, id, "Middle", file + "#s2", 0, 1);
  db.addChapter(1, id, "End", file + "#s4", 0, 2);
  struct Row {
    std::string chapter;
    std::vector<int> pages;
  };
  // Page numbers count from the start of the file, not of the entry, so chapter 1 begins at page
  // 2. Chapter 2 has no entry after it and runs to the end of the file.
  for (const Row& row : {Row{"0", {0, 1}}, Row{"1", {2, 3}}, Row{"2", {4, 5}}}) {
    std::string folder = home.path() + "/chapter" + row.chapter;
    ToolResult result = runTool({"render", id, "--chapter", row.chapter, "--all-pages", "--out-dir", folder});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<int> pages;
    for (size_t at = 0; at < result.out.size();) {
      size_t end = result.out.find('\n', at);
      if (end == std::string::npos) end = result.out.size();
      pages.push_back(nlohmann::json::parse(result.out.substr(at, end - at))["page"].get<int>());
      at = end + 1;
    }
    EXPECT_EQ(pages, row.pages) << "chapter " << row.chapter << ": " << result.out;
  }
}

// Bad command lines are refused before any display or library is opened; a library that
// nobody has opened yet simply has no such book.
TEST(RenderTool, RefusesBadArgumentsAndUnknownBooks) {
  TempHome home;
  // Some values catch a careless number parser: 4294967616 is 2 to the power 32 and would become 0
  // if cut to 32 bits, "12px" starts with a valid number, and "nan" passes a plain range
  // comparison written the wrong way round. 101 is one past the largest --next. The last rows pair
  // options that exclude each other, or give --all-pages and --out-dir one without the other.
  const std::vector<std::vector<std::string>> cases = {
      {"render"},
      {"render", "a", "b"},
      {"render", "a", "--width"},
      {"render", "a", "--width", "0"},
      {"render", "a", "--width", "4294967616"},
      {"render", "a", "--height", "12px"},
      {"render", "a", "--chapter", "-2"},
      {"render", "a", "--chapter", "-1"},
      {"render", "a", "--page", "-1"},
      {"render", "a", "--page", "99999999999"},
      {"render", "a", "--next", "-1"},
      {"render", "a", "--next", "101"},
      {"render", "a", "--next", "1000000000"},
      {"render", "a", "--percent", "nan"},
      {"render", "a", "--percent", "1.5"},
      {"render", "a", "--page", "1", "--percent", "0.5"},
      {"render", "a", "--sideways"},
      {"render", "a", "--out"},
      {"render", "a", "--all-pages"},
      {"render", "a", "--out-dir", "d"},
      {"render", "a", "--all-pages", "--out-dir", "d", "--page", "1"},
      {"render", "a", "--all-pages", "--out-dir", "d", "--percent", "0.5"},
      {"render", "a", "--all-pages", "--out-dir", "d", "--next", "1"},
      {"render", "a", "--all-pages", "--out-dir", "d", "--out", "f.png"},
  };
  expectUsageErrors(cases, "render");
  // The bound is said, not only that the line was wrong.
  ToolResult tooFar = runTool({"render", "a", "--next", "1000000000"});
  EXPECT_NE(tooFar.err.find("--next takes 0 to 100 page turns"), std::string::npos) << tooFar.err;
  ToolResult unknown = runTool({"render", "no-such-book"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("no book no-such-book"), std::string::npos) << unknown.err;
  // The temporary library has no tables yet. The user should read that the book is unknown, not
  // the database's own error.
  EXPECT_EQ(unknown.err.find("no such table"), std::string::npos) << unknown.err;
}

// A book without chapters (imported before such packages were refused) opens no reader:
// render says so and exits 1 instead of crashing on a page that never comes.
TEST_F(ReaderTest, BookWithoutChaptersOpensNoReader) {
  std::string id = addBook("b0", {}, "Empty Book");
  // The capture has to exist before the reader is asked for, or the message would be missed.
  LogCapture log;
  EXPECT_EQ(EPubViewController::initWithBookId(id), nullptr);
  EXPECT_TRUE(log.contains("no chapter to show"));
  // The same refusal seen from outside: the null controller has to end as exit status 1 with the
  // reason on the error output.
  ToolResult result = runTool({"render", id, "--json"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("no chapter to show"), std::string::npos) << result.err;
}
