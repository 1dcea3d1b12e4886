// leafwright-tool's commands that need no display start without GTK, its image and widget
// libraries or WebKit: the dynamic loader's own record of every library a run maps (also
// those loaded later by name) holds none of them. render, which does need them, shows that
// the record would see them; feed and download, which may need the catalog server, load
// none of them either. The commands that need neither the catalog server, the keyring nor
// the phrase dictionaries do not load libsoup, libsecret or OpenCC; feed shows that the
// record would see those. And each command maps only the libraries it uses: the XML, ZIP,
// image libraries (with ICU below libxml2) load for the commands that read books or covers,
// GIO for those that show texts of the resources, none of them for user-agent or settings.
#include "storage/MiscUtils.h"

#include "TestCatalogServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

const char* const kBookLibraries[] = {"libxml2.so", "libicuuc.so", "libminizip.so", "libgdk_pixbuf-2.0.so",
                                      "libgio-2.0.so", "libgobject-2.0.so"};

struct LibraryUse {
  std::vector<std::string> args;
  std::vector<const char*> loaded;  // of kBookLibraries; the others stay unmapped
};

}  // namespace

TEST(ToolWithoutDisplay, EachCommandLoadsOnlyTheLibrariesItUses) {
  TempHome home;
  std::string plain = home.path() + "/tiny.epub", covered = home.path() + "/moby.epub";
  fs::copy_file(corpusPath("readium/Tiny-2-NCX.epub"), plain);
  fs::copy_file(corpusPath("feedbooks-epubs/feedbooks-test-catalog-moby.epub"), covered);
  const std::string notABook = home.path() + "/notes.epub";
  ASSERT_TRUE(writeFile(notABook, "plain text, not a book"));
  const std::vector<LibraryUse> uses = {
      {{"user-agent"}, {}},
      {{"settings", "get", "leafwrightNightMode"}, {}},
      {{"import", plain}, {"libxml2.so", "libicuuc.so", "libminizip.so"}},
      // A cover is scaled to its thumbnail.
      {{"import", covered},
       {"libxml2.so", "libicuuc.so", "libminizip.so", "libgdk_pixbuf-2.0.so", "libgio-2.0.so", "libgobject-2.0.so"}},
      // No archive: nothing to parse; the reason is a text of the resources.
      {{"import", notABook}, {"libminizip.so", "libgio-2.0.so", "libgobject-2.0.so"}},
      // The section labels are texts of the resources.
      {{"list"}, {"libgio-2.0.so", "libgobject-2.0.so"}},
      {{"list", "--json"}, {"libgio-2.0.so", "libgobject-2.0.so"}},
  };
  for (const LibraryUse& use : uses) {
    SCOPED_TRACE(use.args[0] + (use.args.size() > 1 ? " " + use.args[1] : ""));
    ToolResult result;
    std::string record = loadedLibraries(use.args, result);
    EXPECT_NE(record.find("libsqlite3.so"), std::string::npos) << "no loader record";
    for (const char* library : kBookLibraries) {
      const bool expected = std::find(use.loaded.begin(), use.loaded.end(), std::string(library)) != use.loaded.end();
      EXPECT_EQ(record.find(library) != std::string::npos, expected) << library;
    }
  }
}
