// The files that make the application known to a desktop, and the command line.
#include "EpubFixture.h"
#include "TestSupport.h"
#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"
#include "ingest/ExternalImport.h"
#include "storage/MiscUtils.h"

#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/init.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The application on a bus of its own, so that it meets no other instance of itself.
ToolResult runApp(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"dbus-run-session", "--", LW_APP_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv);
}

// A home whose application never reaches for the default catalog server: tests stay on loopback.
struct AppHome : TempHome {
  AppHome() { AppSettings::setBoolSetting("leafwrightCommonAutoSync", false); }
};

class Pictures : public ::testing::Environment {
 public:
  void SetUp() override { Gtk::init_gtkmm_internals(); }
};
const auto* const pictures = ::testing::AddGlobalTestEnvironment(new Pictures);

}  // namespace

TEST(DesktopFiles, DesktopEntryAndMetainfoValidate) {
  ToolResult desktop = runProgram({"desktop-file-validate", std::string(LW_SOURCE_DIR) + "/data/org.leafwright.Leafwright.desktop"});
  EXPECT_EQ(desktop.status, 0) << desktop.out << desktop.err;
  ToolResult metainfo = runProgram({"appstreamcli", "validate", "--no-net", "--explain",
                      std::string(LW_SOURCE_DIR) + "/data/org.leafwright.Leafwright.metainfo.xml"});
  EXPECT_EQ(metainfo.status, 0) << metainfo.out << metainfo.err;
}

TEST(DesktopFiles, InstallPutsProgramEntryIconAndMetainfoInPlace) {
  TempHome home;
  ToolResult install = runProgram({"cmake", "--install", LW_BUILD_DIR, "--prefix", home.path()});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  for (const char* file : {"bin/leafwright", "share/applications/org.leafwright.Leafwright.desktop",
                           "share/metainfo/org.leafwright.Leafwright.metainfo.xml",
                           "share/icons/hicolor/scalable/apps/org.leafwright.Leafwright.svg"})
    EXPECT_TRUE(fs::exists(home.path() + "/" + file)) << file;
  auto icon = Gdk::Pixbuf::create_from_file(home.path() + "/share/icons/hicolor/scalable/apps/org.leafwright.Leafwright.svg");
  EXPECT_GT(icon->get_width(), 0);
}

TEST(CommandLine, ScreenshotOfATabWritesAPictureAndQuits) {
  AppHome home;
  std::string shot = home.path() + "/messages.png";
  ToolResult result = runApp({"--tab", "messages", "--screenshot", shot});
  EXPECT_EQ(result.status, 0) << result.err;
  auto image = Gdk::Pixbuf::create_from_file(shot);
  EXPECT_GT(image->get_width(), 0);
}

TEST(CommandLine, WrongArgumentsSayWhyAndFail) {
  AppHome home;
  ToolResult tab = runApp({"--tab", "shelf", "--screenshot", home.path() + "/x.png"});
  EXPECT_EQ(tab.status, 2);
  EXPECT_NE(tab.err.find("unknown tab shelf"), std::string::npos) << tab.err;
  ToolResult book = runApp({"--open", "12345", "--screenshot", home.path() + "/y.png"});
  EXPECT_EQ(book.status, 1);
  EXPECT_NE(book.err.find("no book 12345"), std::string::npos) << book.err;
  EXPECT_FALSE(fs::exists(home.path() + "/y.png"));
}

TEST(CommandLine, ASecondInvocationHandsItsFileToTheRunningWindow) {
  AppHome home;
  std::string book = home.path() + "/handed.epub";
  EpubFixture fixture;
  fixture.metadata = "<dc:title>Handed Over</dc:title>";
  fixture.chapter("a", "a.html");
  ASSERT_TRUE(fixture.write(book));
  // One bus for both instances: the first keeps the window, the second only passes the file.
  const std::string script =
      "\"$0\" & first=$!; "
      "for i in $(seq 100); do gdbus introspect --session --dest org.leafwright.Leafwright "
      "--object-path /org/leafwright/Leafwright >/dev/null 2>&1 && break; sleep 0.1; done; "
      "\"$0\" \"$1\" || exit 3; "
      "for i in $(seq 100); do \"$2\" list | grep -q 'Handed Over' && break; sleep 0.1; done; "
      "gapplication action org.leafwright.Leafwright quit; wait $first";
  ToolResult result =
      runProgram({"dbus-run-session", "--", "bash", "-c", script, LW_APP_PATH, book, LW_TOOL_PATH});
  EXPECT_EQ(result.status, 0) << result.err;
  ToolResult list = runTool({"list"});
  EXPECT_NE(list.out.find("Handed Over"), std::string::npos) << list.out << list.err;
  EXPECT_TRUE(fs::exists(book));  // a copy was taken in
}

// Quitting with a book open ends the process with 0, whether the picture of the page asks
// for the quit or the quit action does in the middle of a page turn, and the place read
// to stays stored.
TEST(CommandLine, QuittingWithABookOpenExitsWithZeroAndKeepsThePlace) {
  AppHome home;
  std::string body;
  for (int i = 0; i < 80; ++i) body += "<p>Paragraph " + std::to_string(i) + " of a chapter long enough for pages.</p>";
  EpubFixture fixture;
  fixture.metadata = "<dc:title>Quit Open</dc:title>";
  fixture.chapter("one", "one.html", body).chapter("two", "two.html", body);
  std::string path = home.path() + "/quit.epub";
  ASSERT_TRUE(fixture.write(path));
  ASSERT_TRUE(DbUtils().initDb());
  std::string id = ExternalImport::importMovedFile(path).bookId;
  ASSERT_FALSE(id.empty());

  std::string shot = home.path() + "/page.png";
  ToolResult screenshot = runApp({"--open", id, "--screenshot", shot});
  EXPECT_EQ(screenshot.status, 0) << screenshot.err;
  EXPECT_TRUE(fs::exists(shot));

  // Turns until a turn has been stored (the reader is up by then), then asks for one more
  // turn and the quit at once, so that the quit arrives while the turn slides.
  const std::string script =
      "\"$0\" --open \"$1\" & app=$!; "
      "for i in $(seq 100); do gdbus introspect --session --dest org.leafwright.Leafwright "
      "--object-path /org/leafwright/Leafwright >/dev/null 2>&1 && break; sleep 0.1; done; "
      "for i in $(seq 300); do gapplication action org.leafwright.Leafwright next-page; "
      "\"$2\" list --json | grep -q '\"chapterPageIndex\": [1-9]' && break; sleep 0.1; done; "
      "gapplication action org.leafwright.Leafwright next-page; "
      "gapplication action org.leafwright.Leafwright quit; wait $app";
  ToolResult quit = runProgram({"dbus-run-session", "--", "bash", "-c", script, LW_APP_PATH, id, LW_TOOL_PATH});
  EXPECT_EQ(quit.status, 0) << quit.err;
  Bookmark stored = DbUtils().getReadingProgress(id);
  EXPECT_GE(stored.chapterPageIndex + stored.chapterIndex, 2) << "the turns before the quit are stored";
}
