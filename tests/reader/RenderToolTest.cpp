// leafwright-tool render drives the real reader screen and reports where it stands.
#include "ReaderFixture.h"

#include "TestSupport.h"
#include "storage/MiscUtils.h"

#include <nlohmann/json.hpp>

TEST_F(ReaderTest, RenderToolPositionsTurnsAndWritesTheSnapshot) {
  std::string id =
      addBook("b1", {{"One", chapterHtml(forcedPages(4))}, {"Two", chapterHtml(forcedPages(6))}}, "Tool Book");
  std::string png = home.path() + "/page.png";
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
  EXPECT_EQ(readFile(png).substr(1, 3), "PNG");
  EXPECT_FALSE(MiscUtils::getBoolSetting("leafwrightNightMode"));

  ToolResult night = runTool({"render", id, "--night", "--width", "400", "--height", "600", "--json"});
  ASSERT_EQ(night.status, 0) << night.err;
  EXPECT_EQ(nlohmann::json::parse(night.out)["chapter"], 1) << night.out;
  EXPECT_EQ(nlohmann::json::parse(night.out)["chapterLoads"], 1) << night.out;
  ToolResult page = runTool({"render", id, "--page", "2", "--json"});
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(nlohmann::json::parse(page.out)["chapter"], 1) << "the stored chapter";
  EXPECT_EQ(nlohmann::json::parse(page.out)["page"], 2);
  EXPECT_EQ(nlohmann::json::parse(page.out)["chapterLoads"], 1);
  EXPECT_FALSE(MiscUtils::getBoolSetting("leafwrightNightMode")) << "--night holds for one run only";

}

// Bad command lines are refused before any display or library is opened; a library that
// nobody has opened yet simply has no such book.
TEST(RenderTool, RefusesBadArgumentsAndUnknownBooks) {
  TempHome home;
  const std::vector<std::vector<std::string>> cases = {
      {"render"},
      {"render", "a", "b"},
      {"render", "a", "--width"},
      {"render", "a", "--width", "0"},
      {"render", "a", "--width", "4294967616"},
      {"render", "a", "--height", "12px"},
      {"render", "a", "--chapter", "-2"},
      {"render", "a", "--page", "99999999999"},
      {"render", "a", "--next", "-1"},
      {"render", "a", "--percent", "nan"},
      {"render", "a", "--percent", "1.5"},
      {"render", "a", "--page", "1", "--percent", "0.5"},
      {"render", "a", "--sideways"},
      {"render", "a", "--out"},
  };
  expectUsageErrors(cases, "render");
  ToolResult unknown = runTool({"render", "no-such-book"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("no book no-such-book"), std::string::npos) << unknown.err;
  EXPECT_EQ(unknown.err.find("no such table"), std::string::npos) << unknown.err;
}
