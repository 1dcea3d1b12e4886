// The files that make the application known to a desktop, and the command line.
#include "TestSupport.h"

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
  TempHome home;
  std::string shot = home.path() + "/messages.png";
  ToolResult result = runApp({"--tab", "messages", "--screenshot", shot});
  EXPECT_EQ(result.status, 0) << result.err;
  auto image = Gdk::Pixbuf::create_from_file(shot);
  EXPECT_GT(image->get_width(), 0);
}

TEST(CommandLine, WrongArgumentsSayWhyAndFail) {
  TempHome home;
  ToolResult tab = runApp({"--tab", "shelf", "--screenshot", home.path() + "/x.png"});
  EXPECT_EQ(tab.status, 2);
  EXPECT_NE(tab.err.find("unknown tab shelf"), std::string::npos) << tab.err;
  ToolResult book = runApp({"--open", "12345", "--screenshot", home.path() + "/y.png"});
  EXPECT_EQ(book.status, 1);
  EXPECT_NE(book.err.find("no book 12345"), std::string::npos) << book.err;
  EXPECT_FALSE(fs::exists(home.path() + "/y.png"));
}
