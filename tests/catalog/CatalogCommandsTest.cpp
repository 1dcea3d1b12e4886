#include "TestCatalogServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace {

nlohmann::json jsonOf(const ToolResult& result) { return nlohmann::json::parse(result.out, nullptr, false); }

TEST(CatalogCommandsTest, FeedFileAsJson) {
  TempHome home;
  ToolResult result = runTool({"feed", corpusPath("opds/internetarchive-bookserver/oreilly_A.xml"), "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  nlohmann::json output = jsonOf(result);
  ASSERT_TRUE(output.is_object()) << result.out;
  EXPECT_TRUE(output["parseError"].is_null());
  ASSERT_GT(output["entries"].size(), 10u);
  const nlohmann::json& first = output["entries"][0];
  EXPECT_EQ(first["itemType"], 1);
  EXPECT_EQ(first["thumbUrl"], "http://covers.oreilly.com/images/9780596102722/icon.gif");
  EXPECT_EQ(first["coverUrl"], "http://covers.oreilly.com/images/9780596102722/cat.gif");
  EXPECT_TRUE(first["bookUrl"].is_null());
  EXPECT_TRUE(first["content"].is_null());
  ASSERT_EQ(first["otherLinks"].size(), 1u);
  EXPECT_EQ(first["otherLinks"][0]["linkRel"], "buynow");
  EXPECT_EQ(first["otherLinks"][0]["LinkHref"],
            "https://epoch.oreilly.com/shop/cart.orm?prod=9780596102722.EBOOK&p=STANZACAT");
  EXPECT_TRUE(first["otherLinks"][0]["LinkTitle"].is_null());
  EXPECT_TRUE(output["catalogInfo"]["baseUrl"].is_null());
}

TEST(CatalogCommandsTest, FeedUrlCarriesTheIdentityHeaders) {
  TempHome home;
  TestCatalogServer server;
  server.setRejectBadIdentity(true);
  ToolResult result = runTool({"feed", server.url("/catalog/root.xml"), "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  nlohmann::json output = jsonOf(result);
  ASSERT_EQ(output["entries"].size(), 5u) << result.out;
  EXPECT_EQ(output["entries"][0]["itemType"], 0);
  EXPECT_EQ(output["entries"][0]["itemUrl"], server.url("/catalog/fiction.xml"));
  EXPECT_EQ(output["entries"][2]["itemType"], 1);
  EXPECT_EQ(output["entries"][2]["bookUrl"], server.bookUrl("alice1"));
  EXPECT_EQ(output["entries"][3]["title"], "\xE4\xB8\x89\xE5\x9B\xBD\xE6\xBC\x94\xE4\xB9\x89");
  EXPECT_EQ(output["entries"][4]["itemType"], 2);
  EXPECT_EQ(output["catalogInfo"]["baseUrl"], server.baseUrl());
  EXPECT_EQ(output["catalogInfo"]["nextPageUrl"], server.url("/catalog/page2.xml"));
  EXPECT_EQ(output["catalogInfo"]["searchUrl"], server.url("/catalog/search.xml?q={searchTerms}"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].identityValid);
}

TEST(CatalogCommandsTest, FeedReportsALoginRequestAndAMissingServer) {
  TempHome home;
  std::string url;
  {
    TestCatalogServer server;
    server.requireAuth({"/catalog/", "ann", "pw", "Library login", std::nullopt, std::nullopt});
    ToolResult refused = runTool({"feed", server.url("/catalog/root.xml")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Library login"), std::string::npos) << refused.err;
    url = server.url("/catalog/root.xml");
  }
  ToolResult offline = runTool({"feed", url});
  EXPECT_EQ(offline.status, 1);
  EXPECT_NE(offline.err.find("cannot load"), std::string::npos) << offline.err;
}

TEST(CatalogCommandsTest, MalformedFeedPrintsTheEntriesAndTheError) {
  TempHome home;
  std::string path = home.path() + "/broken.xml";
  ASSERT_TRUE(writeFile(path, "<feed><entry><title>One</title></entry><entry><title>Two</entry></feed>"));
  ToolResult result = runTool({"feed", path, "--json"});
  EXPECT_EQ(result.status, 1);
  nlohmann::json output = jsonOf(result);
  ASSERT_TRUE(output.is_object()) << result.out;
  EXPECT_TRUE(output["parseError"].is_string());
  EXPECT_EQ(output["entries"].size(), 1u);
  EXPECT_EQ(runTool({"feed", home.path() + "/missing.xml"}).status, 1);
}

TEST(CatalogCommandsTest, BadArgumentsShowTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"feed"}, {"feed", "a.xml", "b.xml"}, {"feed", "a.xml", "--xml"}, {"user-agent", "extra"}, {"user-agent", "--json"}};
  for (const auto& args : cases) {
    ToolResult result = runTool(args);
    EXPECT_EQ(result.status, 2) << args.back() << result.err;
    EXPECT_NE(result.err.find("usage: leafwright-tool " + args[0]), std::string::npos) << result.err;
  }
}

TEST(CatalogCommandsTest, UserAgent) {
  ToolResult result = runTool({"user-agent"});
  ASSERT_EQ(result.status, 0);
  static const std::regex kForm("^Leafwright/[^/]+/[^/]+/[^/]+/guid/[^/]+//[0-9A-F]{32}\n$");
  EXPECT_TRUE(std::regex_match(result.out, kForm)) << result.out;
}

}  // namespace
