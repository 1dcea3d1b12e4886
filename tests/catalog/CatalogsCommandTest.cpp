// leafwright-tool catalogs: the catalog tab's list of catalogs from the command line, over a
// real library file, as the catalog tab shows it.
#include "TestSupport.h"
#include "catalog/CatalogDirectory.h"
#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The commands build on each other: the first added catalog gets id 1 and the second id 2, and the
// later rename and remove rely on those numbers.
TEST(CatalogsCommandTest, AddRenameListAndRemove) {
  // The expected titles and messages are the English texts, so the language has to be set before
  // the tool runs.
  setenv("LANGUAGE", "en", 1);
  TempHome home;
  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", "http://127.0.0.1:9/catalog");
  ToolResult added = runTool({"catalogs", "add", "shop.example/opds", "My shop"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "added 1\n");
  ASSERT_EQ(runTool({"catalogs", "add", CatalogDirectory::suggestions()[0].url}).status, 0);
  EXPECT_EQ(runTool({"catalogs", "rename", "1", "Shop two"}).out, "renamed 1\n");

  ToolResult listed = runTool({"catalogs", "list", "--json"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  nlohmann::json rows = nlohmann::json::parse(listed.out);
  // The configured server, the two added ones, and the suggestions less the one that was added,
  // since that is no longer listed as a suggestion. With four suggestions this makes six rows.
  ASSERT_EQ(rows.size(), 3 + CatalogDirectory::suggestions().size() - 1);
  // The configured server comes from the settings and not from the library, hence no id.
  EXPECT_EQ(rows[0], (nlohmann::json{{"id", nullptr}, {"kind", "configured"}, {"title", "Book store server"},
                                     {"url", "http://127.0.0.1:9/catalog"}}));
  EXPECT_EQ(rows[1], (nlohmann::json{{"id", 1}, {"kind", "added"}, {"title", "Shop two"},
                                     {"url", "https://shop.example/opds"}}));
  EXPECT_EQ(rows[2]["url"], CatalogDirectory::suggestions()[0].url);
  EXPECT_EQ(rows[3]["kind"], "suggested");
  // The same list the catalog tab reads.
  EXPECT_EQ(DbUtils().getCatalogList().size(), 2u);

  EXPECT_EQ(runTool({"catalogs", "remove", "2"}).out, "removed 2\n");
  ToolResult plain = runTool({"catalogs"});
  // Cuts out the first two lines: the inner search finds the end of line one, the outer one the
  // end of line two, and the last + 1 keeps its line break.
  EXPECT_EQ(plain.out.substr(0, plain.out.find('\n', plain.out.find('\n') + 1) + 1),
            "-\tconfigured\tBook store server\thttp://127.0.0.1:9/catalog\n"
            "1\tadded\tShop two\thttps://shop.example/opds\n");
}

TEST(CatalogsCommandTest, RefusalsSayWhyAndBadCommandLinesShowTheUsage) {
  setenv("LANGUAGE", "en", 1);
  TempHome home;
  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", "http://127.0.0.1:9/catalog");
  // Status 1 is a well-formed command that the list refuses, with the reason; status 2 is a
  // command line that can't be read, with the usage.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"catalogs", "add", "http://127.0.0.1:9/catalog"}, 1, "in the list already"},
      {{"catalogs", "add", "ftp://shop.example/"}, 1, "not an http or https address"},
      {{"catalogs", "add", "https://ann:pw@shop.example/"}, 1, "Leave the user name and password out"},
      {{"catalogs", "remove", "7"}, 1, "no longer in the list"},
      {{"catalogs", "rename", "7", "x"}, 1, "no longer in the list"},
      {{"catalogs", "remove", "one"}, 2, "usage: leafwright-tool catalogs"},
      {{"catalogs", "rename", "1"}, 2, "usage: leafwright-tool catalogs"},
      {{"catalogs", "add"}, 2, "usage: leafwright-tool catalogs"},
      {{"catalogs", "drop", "1"}, 2, "usage: leafwright-tool catalogs"},
      {{"catalogs", "remove", "1", "--json"}, 2, "usage: leafwright-tool catalogs"},
  };
  for (const Case& c : cases) {
    ToolResult result = runTool(c.args);
    EXPECT_EQ(result.status, c.status) << c.args[1] << " " << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
  // None of the refused commands may leave an entry behind.
  EXPECT_TRUE(DbUtils().getCatalogList().empty());
}

}  // namespace
