// A healthy run of every leafwright-tool command writes nothing on stderr: a log line there
// means something went wrong, so none may appear on every call. (render, which starts a web
// engine, is checked with the reader's tests.)
#include "storage/MiscUtils.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(ToolQuietRun, HealthyCommandsWriteNothingOnStderr) {
  TempHome home;
  std::string book = home.path() + "/tiny.epub";
  fs::copy_file(corpusPath("readium/Tiny-2-NCX.epub"), book);
  ToolResult imported = runTool({"import", book});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.err, "");
  std::string id = imported.out.substr(0, imported.out.find('\t'));
  fs::copy_file(corpusPath("epubcheck/cli__valid.epub"), MiscUtils::getDocumentsPath() + "/scanned.epub");
  const std::string feed = corpusPath("opds/internetarchive-bookserver/ia_index.xml");

  // In order: each runs on the library the ones before it left, and the first ones (a second
  // start of the database among them) on one that already exists.
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"list", "--sort", "3", "--json"},
      {"chapters", id},
      {"chapters", id, "--json"},
      {"scan"},
      {"fonts"},
      {"fonts", "--json"},
      {"convert"},
      {"settings", "set", "leafwrightNightMode", "true"},
      {"settings", "get", "leafwrightNightMode"},
      {"feed", feed},
      {"feed", feed, "--json"},
      {"user-agent"},
      {"delete", id},
  };
  for (const auto& args : commands) {
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    ToolResult result = runTool(args);
    EXPECT_EQ(result.status, 0) << line;
    EXPECT_EQ(result.err, "") << line;
  }
}
