// leafwright-tool's commands that need no display start without GTK, its image and widget
// libraries or WebKit: the dynamic loader's own record of every library a run maps (also
// those loaded later by name) holds none of them. render, which does need them, shows that
// the record would see them; feed and download, which may need the catalog server, load
// none of them either. The commands that need neither the catalog server, the keyring nor
// the phrase dictionaries do not load libsoup, libsecret or OpenCC; feed shows that the
// record would see those.
#include "storage/MiscUtils.h"

#include "TestCatalogServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char* const kDisplayLibraries[] = {"libgtk-4.so", "libgtkmm-4.0.so", "libadwaita-1.so", "libwebkitgtk-6.0.so",
                                         "libjavascriptcoregtk-6.0.so"};
const char* const kServiceLibraries[] = {"libsoup-3.0.so", "libsecret-1.so", "libopencc.so"};

// The libraries the loader mapped while args ran, from LD_DEBUG=files in a fresh folder.
std::string loadedLibraries(const std::vector<std::string>& args, ToolResult& result) {
  std::string folder = MiscUtils::getLibraryPath() + "/loader";
  fs::remove_all(folder);
  fs::create_directories(folder);
  setenv("LD_DEBUG", "files", 1);
  setenv("LD_DEBUG_OUTPUT", (folder + "/run").c_str(), 1);
  result = runTool(args);
  unsetenv("LD_DEBUG");
  unsetenv("LD_DEBUG_OUTPUT");
  std::string record;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) record += readFile(entry.path().string());
  return record;
}

}  // namespace

TEST(ToolWithoutDisplay, CommandsWithoutScreensNeverLoadGtkOrWebKit) {
  TempHome home;
  std::string book = home.path() + "/tiny.epub";
  fs::copy_file(corpusPath("readium/Tiny-2-NCX.epub"), book);
  const std::string feed = corpusPath("opds/internetarchive-bookserver/ia_index.xml");
  ToolResult imported;
  std::string record = loadedLibraries({"import", book}, imported);
  ASSERT_EQ(imported.status, 0) << imported.err;
  std::string id = imported.out.substr(0, imported.out.find('\t'));
  const std::vector<std::vector<std::string>> commands = {
      {"scan"},  {"list"},    {"chapters", id}, {"fonts"},
      {"convert"}, {"settings", "get", "leafwrightNightMode"}, {"user-agent"},
  };
  for (const auto& args : commands) {
    ToolResult result;
    record += loadedLibraries(args, result);
    EXPECT_EQ(result.status, 0) << args[0] << ": " << result.err;
  }
  ToolResult parsed;
  std::string feedRecord = loadedLibraries({"feed", feed}, parsed);
  EXPECT_EQ(parsed.status, 0) << parsed.err;
  TestCatalogServer server;
  server.addBook("fetched3", readFile(corpusPath("readium/Tiny-2-NCX.epub")));
  ToolResult downloaded;
  std::string downloadRecord = loadedLibraries({"download", server.bookUrl("fetched3")}, downloaded);
  EXPECT_EQ(downloaded.status, 0) << downloaded.err;
  ToolResult rendered;
  std::string renderRecord = loadedLibraries({"render", id}, rendered);
  EXPECT_EQ(rendered.status, 0) << rendered.err;
  ToolResult deleted;
  record += loadedLibraries({"delete", id}, deleted);
  EXPECT_EQ(deleted.status, 0) << deleted.err;

  EXPECT_NE(record.find("libsqlite3.so"), std::string::npos) << "no loader record";
  for (const char* library : kDisplayLibraries) {
    EXPECT_EQ(record.find(library), std::string::npos) << library;
    EXPECT_EQ(feedRecord.find(library), std::string::npos) << library;
    EXPECT_EQ(downloadRecord.find(library), std::string::npos) << library;
    if (std::string(library) != "libadwaita-1.so") EXPECT_NE(renderRecord.find(library), std::string::npos) << library;
  }
  for (const char* library : kServiceLibraries) {
    EXPECT_EQ(record.find(library), std::string::npos) << library;
    EXPECT_NE(feedRecord.find(library), std::string::npos) << library;
  }
}
