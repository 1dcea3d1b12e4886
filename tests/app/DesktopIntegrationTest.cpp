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
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The application on a bus of its own, so that it meets no other instance of itself.
ToolResult runApp(const std::vector<std::string>& args) {
  // dbus-run-session passes on the exit status of the program it ran, so the status in the result
  // is the application's own.
  std::vector<std::string> argv = {"dbus-run-session", "--", LW_APP_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv);
}

// A home whose application never reaches for the default catalog server: tests stay on loopback.
struct AppHome : TempHome {
  AppHome() { AppSettings::setBoolSetting("leafwrightCommonAutoSync", false); }
};

// A book of two chapters of several pages each at the window's size.
EpubFixture pagedBook(const std::string& title) {
  std::string body;
  for (int i = 0; i < 80; ++i) body += "<p>Paragraph " + std::to_string(i) + " of a chapter long enough for pages.</p>";
  EpubFixture fixture;
  fixture.metadata = "<dc:title>" + title + "</dc:title>";
  fixture.chapter("one", "one.html", body).chapter("two", "two.html", body);
  return fixture;
}

// The application started on the test's own bus, its standard error kept in a file.
bool startApp(ChildProcess& app, const std::vector<std::string>& args, const std::string& errFile) {
  std::vector<std::string> argv = {"sh", "-c", "f=$1; shift; exec \"$0\" \"$@\" 2>\"$f\"", LW_APP_PATH, errFile};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!app.start(argv, nullptr, nullptr, nullptr)) return false;
  return spinMainLoopUntil(
      [] {
        return runProgram({"gdbus", "introspect", "--session", "--dest", "org.leafwright.Leafwright", "--object-path",
                           "/org/leafwright/Leafwright"})
                   .status == 0;
      },
      30000);
}

int appAction(const std::string& name) {
  return runProgram({"gapplication", "action", "org.leafwright.Leafwright", name}).status;
}

using Place = std::pair<int, int>;  // chapter, page in it

// What leafwright-tool list --json says of the library: each title's stored place.
std::map<std::string, Place> storedPlaces() {
  std::map<std::string, Place> places;
  nlohmann::json sections = nlohmann::json::parse(runTool({"list", "--json"}).out, nullptr, false);
  if (!sections.is_array()) return places;
  for (const auto& section : sections)
    for (const auto& book : section.value("books", nlohmann::json::array())) {
      const nlohmann::json& progress = book["readingProgress"];
      places[book.value("title", "")] = {progress.value("chapterIndex", 0), progress.value("chapterPageIndex", 0)};
    }
  return places;
}

// Turns pages in the running application until the book titled title is stored beyond
// place: the reader shows that book and takes the turns.
bool turnUntilBeyond(const std::string& title, const Place& place) {
  return spinMainLoopUntil(
      [&] {
        appAction("next-page");
        std::map<std::string, Place> places = storedPlaces();
        return places.count(title) && places[title] > place;
      },
      60000);
}

// The window's picture as leafwright --screenshot takes it with args; empty when it failed.
std::string windowPicture(const std::vector<std::string>& args, const std::string& file) {
  std::vector<std::string> argv = {LW_APP_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--screenshot", file});
  ToolResult shot = runProgram(argv);
  if (shot.status != 0) return "";
  auto image = Gdk::Pixbuf::create_from_file(file);
  return std::string(reinterpret_cast<const char*>(image->get_pixels()),
                     static_cast<size_t>(image->get_rowstride()) * image->get_height());
}

class Pictures : public ::testing::Environment {
 public:
  // The tests read pictures with Gdk::Pixbuf but create no application that would set up the gtkmm
  // wrappers, so this has to happen before the first of them.
  void SetUp() override { Gtk::init_gtkmm_internals(); }
};
// Runs during static initialisation, before any test starts. GoogleTest takes ownership of the
// environment, so it must not be deleted here.
const auto* const pictures = ::testing::AddGlobalTestEnvironment(new Pictures);

}  // namespace

TEST(DesktopFiles, DesktopEntryAndMetainfoValidate) {
  ToolResult desktop = runProgram({"desktop-file-validate", std::string(LW_SOURCE_DIR) + "/data/org.leafwright.Leafwright.desktop"});
  EXPECT_EQ(desktop.status, 0) << desktop.out << desktop.err;
  ToolResult metainfo = runProgram({"appstreamcli", "validate", "--no-net", "--pedantic",
                      std::string(LW_SOURCE_DIR) + "/data/org.leafwright.Leafwright.metainfo.xml"});
  EXPECT_EQ(metainfo.status, 0) << metainfo.out << metainfo.err;
  // What Debian 12's validator (AppStream 0.16) still says: the application id has capitals
  // (it is the D-Bus name the desktop knows), and <developer> is newer than it.
  std::set<std::string> findings;
  std::istringstream lines(metainfo.out);
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 2 && line[1] == ':' && std::string("EWIP").find(line[0]) != std::string::npos)
      findings.insert(line.substr(0, 1) + " " + line.substr(line.find(' ', line.find(':', 3) + 1) + 1));
  EXPECT_EQ(findings, (std::set<std::string>{"P cid-contains-uppercase-letter org.leafwright.Leafwright",
                                             "I unknown-tag developer"}))
      << metainfo.out;
  const std::string info = readFile(std::string(LW_SOURCE_DIR) + "/data/org.leafwright.Leafwright.metainfo.xml");
  for (const char* part : {"<url type=\"homepage\">", "<developer id=", "<display_length compare=\"ge\">",
                           "<control>keyboard</control>", "<control>pointing</control>", "<control>touch</control>",
                           "<screenshot type=\"default\">"})
    EXPECT_NE(info.find(part), std::string::npos) << part;
}

TEST(DesktopFiles, InstallPutsProgramEntryIconAndMetainfoInPlace) {
  TempHome home;
  ToolResult install = runProgram({"cmake", "--install", LW_BUILD_DIR, "--prefix", home.path()});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  for (const char* file : {"bin/leafwright", "share/applications/org.leafwright.Leafwright.desktop",
                           "share/metainfo/org.leafwright.Leafwright.metainfo.xml",
                           "share/icons/hicolor/scalable/apps/org.leafwright.Leafwright.svg",
                           "share/icons/hicolor/symbolic/apps/org.leafwright.Leafwright-symbolic.svg"})
    EXPECT_TRUE(fs::exists(home.path() + "/" + file)) << file;
  auto icon = Gdk::Pixbuf::create_from_file(home.path() + "/share/icons/hicolor/scalable/apps/org.leafwright.Leafwright.svg");
  EXPECT_GT(icon->get_width(), 0);
  auto symbolic =
      Gdk::Pixbuf::create_from_file(home.path() + "/share/icons/hicolor/symbolic/apps/org.leafwright.Leafwright-symbolic.svg");
  EXPECT_EQ(symbolic->get_width(), 16);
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
  // An unknown tab ends with status 2 and a missing book with status 1, so a calling script can
  // tell them apart. The second run must not leave a picture behind either.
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
  // bash assigns the arguments after the script from $0 on: the application, the book, the
  // command-line tool. The script polls up to 100 times, 0.1 s apart, until the first instance is
  // on the bus, and then until the tool lists the book. It exits with 3 if the second invocation
  // fails, and otherwise with the status of the first instance, collected by the final wait.
  ToolResult result =
      runProgram({"dbus-run-session", "--", "bash", "-c", script, LW_APP_PATH, book, LW_TOOL_PATH});
  EXPECT_EQ(result.status, 0) << result.err;
  // Asked again after the application has quit, so the book must have been stored and not merely
  // shown in the window.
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

// A second `leafwright FILE` that hands over a file which is no book prints the reason the
// running application found, as the first instance does for a file it was given, and both
// exit with 1 (the first when it quits).
TEST(CommandLine, AFileThatIsNoBookIsRefusedWithItsReasonByEitherInstance) {
  AppHome home;
  const std::string bad = home.path() + "/Holiday notes.epub";
  ASSERT_TRUE(writeFile(bad, "plain text, not a book"));
  SessionBus bus;
  ASSERT_TRUE(bus.started());
  ChildProcess first;
  ASSERT_TRUE(startApp(first, {bad}, home.path() + "/first.err"));
  ToolResult second = runProgram({LW_APP_PATH, bad});
  EXPECT_EQ(second.status, 1) << second.err;
  const std::string line = "leafwright: " + bad + ": not imported: It is not an EPUB file";
  EXPECT_NE(second.err.find(line), std::string::npos) << second.err;
  EXPECT_EQ(appAction("quit"), 0);
  EXPECT_EQ(first.wait(), 1);
  EXPECT_NE(readFile(home.path() + "/first.err").find(line), std::string::npos) << readFile(home.path() + "/first.err");
  EXPECT_EQ(readFile(bad), "plain text, not a book");
  EXPECT_TRUE(storedPlaces().empty());
}

// Books opened from the desktop while another is open in the reader: the new one is imported
// and takes the reader, the first keeps the place it was read to; handed over again, a book
// is the one in the library, opened where it was left, and the book already open stays.
TEST(CommandLine, ABookOpenedFromTheDesktopTakesTheReaderFromTheOpenBook) {
  AppHome home;
  const std::string first = home.path() + "/First.epub", second = home.path() + "/Second.epub";
  ASSERT_TRUE(pagedBook("First Book").write(first));
  ASSERT_TRUE(pagedBook("Second Book").write(second));
  SessionBus bus;
  ASSERT_TRUE(bus.started());
  ChildProcess app;
  ASSERT_TRUE(startApp(app, {first}, home.path() + "/app.err"));
  ASSERT_TRUE(turnUntilBeyond("First Book", {0, 0})) << readFile(home.path() + "/app.err");
  const Place firstPlace = storedPlaces()["First Book"];

  ToolResult handed = runProgram({LW_APP_PATH, second});
  EXPECT_EQ(handed.status, 0) << handed.err;
  ASSERT_TRUE(turnUntilBeyond("Second Book", {0, 0}));
  EXPECT_EQ(storedPlaces()["First Book"], firstPlace) << "the turns went to the second book";

  // Handed over again: the same book, opened at its place, and the second one left alone.
  const Place secondPlace = storedPlaces()["Second Book"];
  handed = runProgram({LW_APP_PATH, first});
  EXPECT_EQ(handed.status, 0) << handed.err;
  ASSERT_TRUE(turnUntilBeyond("First Book", firstPlace));
  EXPECT_EQ(storedPlaces()["Second Book"], secondPlace);
  // The book open already, handed over once more: it stays open, no new entry.
  const Place firstAgain = storedPlaces()["First Book"];
  handed = runProgram({LW_APP_PATH, first});
  EXPECT_EQ(handed.status, 0) << handed.err;
  ASSERT_TRUE(turnUntilBeyond("First Book", firstAgain));
  EXPECT_EQ(storedPlaces().size(), 2u);

  EXPECT_EQ(appAction("quit"), 0);
  EXPECT_EQ(app.wait(), 0);
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
}

// The book open when the application ended opens again, at its place, at the next plain
// launch; a session that went back to the library starts in the library; so does one whose
// book has been deleted since. A launch that names a tab shows the tab.
TEST(CommandLine, ALaunchOpensTheBookTheLastSessionEndedIn) {
  AppHome home;
  const std::string path = home.path() + "/reopened.epub";
  ASSERT_TRUE(pagedBook("Reopened Book").write(path));
  ASSERT_TRUE(DbUtils().initDb());
  const std::string id = ExternalImport::importMovedFile(path).bookId;
  ASSERT_FALSE(id.empty());
  SessionBus bus;
  ASSERT_TRUE(bus.started());
  const std::string shots = home.path() + "/";

  // Quit while reading, two pages in.
  {
    ChildProcess app;
    ASSERT_TRUE(startApp(app, {"--open", id}, shots + "read.err"));
    ASSERT_TRUE(turnUntilBeyond("Reopened Book", {0, 1})) << readFile(shots + "read.err");
    EXPECT_EQ(appAction("quit"), 0);
    EXPECT_EQ(app.wait(), 0);
  }
  const std::string reopened = windowPicture({}, shots + "reopened.png");
  ASSERT_FALSE(reopened.empty());
  EXPECT_EQ(reopened, windowPicture({"--open", id}, shots + "opened.png")) << "the book at its stored page";
  const std::string tab = windowPicture({"--tab", "library"}, shots + "tab.png");
  ASSERT_FALSE(tab.empty());
  EXPECT_NE(reopened, tab);

  // Back to the library before quitting: the next launch shows the library.
  {
    ChildProcess app;
    ASSERT_TRUE(startApp(app, {}, shots + "back.err"));
    EXPECT_EQ(appAction("escape"), 0);
    EXPECT_EQ(appAction("quit"), 0);
    EXPECT_EQ(app.wait(), 0);
  }
  EXPECT_EQ(windowPicture({}, shots + "library.png"), tab);

  // Ended inside a book that is deleted since: the library.
  EXPECT_FALSE(windowPicture({"--open", id}, shots + "again.png").empty());
  ASSERT_EQ(runTool({"delete", id}).status, 0);
  const std::string empty = windowPicture({}, shots + "empty.png");
  ASSERT_FALSE(empty.empty());
  EXPECT_EQ(empty, windowPicture({"--tab", "library"}, shots + "emptytab.png"));
}
