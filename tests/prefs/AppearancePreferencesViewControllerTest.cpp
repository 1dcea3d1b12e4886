/*
 * Drives the appearance tab of the preferences screen by calling its handlers as the widgets
 * would, then reads back the stored settings, the row count and the text of the preview page. The
 * fixture builds the whole screen, because the tab reports changes that need a new composition
 * through the screen's isSettingChanged. The preview loads asynchronously, so the fixture waits
 * for it at the start and cases wait again after changes to the font. Pictures and fonts pass
 * through the documents folder, which must exist beforehand.
 */
#include "prefs/AppSettings.h"
#include "prefs/AppearancePreferencesViewController.h"

#include "PreferenceScreensFixture.h"
#include "platform/Lang.h"
#include "prefs/MyFont.h"
#include "prefs/MyListView.h"
#include "prefs/MyUISwitch.h"
#include "prefs/PreferencePreview.h"
#include "prefs/PreferenceViewController.h"
#include "prefs/TextStyle.h"

#include <filesystem>

namespace {

// Cases that use an external font copy this one into the documents folder, so it has to be
// installed on the machine.
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The screen owns the tab, so the plain pointer is valid only while screen is alive.
class AppearanceTabTest : public PreferenceScreensTest {
 protected:
  void SetUp() override {
    // Background pictures are stored in this folder and fonts are copied into it, and copy_file
    // does not create missing folders.
    std::filesystem::create_directories(MiscUtils::getDocumentsPath());
    screen = PreferenceViewController::initWithUpdatePagination({});
    ASSERT_TRUE(screen);
    appearance = &screen->appearanceTab();
    ASSERT_TRUE(waitForPreview());
  }
  bool waitForPreview() {
    return spinMainLoopUntil([this] { return !appearance->preview().isLoading(); });
  }
  std::unique_ptr<PreferenceViewController> screen;
  AppearancePreferencesViewController* appearance = nullptr;
};

// A picture file of width x height in format ("png" or "jpeg"), half transparent for png.
std::string writePicture(const std::string& path, int width, int height, const char* format) {
  // JPEG has no alpha channel, so only the png gets one.
  bool alpha = std::string(format) == "png";
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  // The fill colour is in RGBA order: a last byte of 80 is about half opaque, ff fully opaque.
  gdk_pixbuf_fill(image, alpha ? 0x3366cc80u : 0x3366ccffu);
  gdk_pixbuf_save(image, path.c_str(), format, nullptr, nullptr);
  g_object_unref(image);
  return path;
}

// get_row_at_index() returns null past the last row, so the first index without a row is the
// count.
int rowCount(Gtk::ListBox& list) {
  int rows = 0;
  while (list.get_row_at_index(rows)) ++rows;
  return rows;
}

}  // namespace

TEST(AppearanceRows, BackgroundRowOnlyWithoutTheDefaultBackground) {
  using Rows = std::vector<std::vector<std::string>>;
  // The outer vector holds sections and the inner ones their rows. With the default background
  // that makes 2 + 1 + 2 = 5 rows, and the background row brings it to 6.
  EXPECT_EQ(AppearancePreferencesViewController::listArrayFor(true),
            (Rows{{"leafwrightAppearanceFontfamily", "leafwrightAppearanceUseMultiFontfamily"},
                  {"leafwrightAppearanceUseDefaultBackground"},
                  {"leafwrightAppearanceShowHeader", "leafwrightAppearanceShowFooter"}}));
  EXPECT_EQ(AppearancePreferencesViewController::listArrayFor(false)[1],
            (std::vector<std::string>{"leafwrightAppearanceUseDefaultBackground", "leafwrightAppearanceBackground"}));
}

TEST_F(AppearanceTabTest, SwitchesWriteTheirKeysAndMarkTheChange) {
  struct Case {
    const char* key;
    bool initial;
  };
  // The second value is the state the switch shows while nothing is stored for its key.
  for (const Case& c : std::vector<Case>{{"leafwrightAppearanceUseMultiFontfamily", false},
                                         {"leafwrightAppearanceShowHeader", true},
                                         {"leafwrightAppearanceShowFooter", true}}) {
    SCOPED_TRACE(c.key);
    MyUISwitch* control = appearance->switchForKey(c.key);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->get_active(), c.initial);
    control->set_active(!c.initial);
    // Read back straight after the switch is flipped, with no main loop run between, so the write
    // has to happen inside set_active().
    std::optional<SettingValue> stored = AppSettings::getSetting(c.key);
    ASSERT_TRUE(stored && std::holds_alternative<bool>(*stored));
    EXPECT_EQ(std::get<bool>(*stored), !c.initial);
  }
  EXPECT_TRUE(screen->isSettingChanged);
}

TEST_F(AppearanceTabTest, DefaultBackgroundSwitchAddsAndRemovesTheBackgroundRow) {
  EXPECT_EQ(rowCount(*appearance->tableView), 5);
  appearance->switchForKey("leafwrightAppearanceUseDefaultBackground")->set_active(false);
  // The table is rebuilt through the main loop, not inside set_active(), so the new count has to
  // be waited for.
  ASSERT_TRUE(spinMainLoopUntil([&] { return rowCount(*appearance->tableView) == 6; }));
  // The added ending turns the path of a real picture into one that does not exist, so the choice
  // must fail.
  ASSERT_FALSE(appearance->didFinishPickingImage(writePicture(home.path() + "/broken.png", 4, 4, "png") + ".none"));
  std::string picture = writePicture(home.path() + "/photo.png", 64, 48, "png");
  ASSERT_TRUE(appearance->didFinishPickingImage(picture));
  EXPECT_EQ(AppSettings::getStringSetting("leafwrightAppearanceBackground"), MiscUtils::getDocumentsPath() + "/bg.jpg");
  appearance->switchForKey("leafwrightAppearanceUseDefaultBackground")->set_active(true);
  ASSERT_TRUE(spinMainLoopUntil([&] { return rowCount(*appearance->tableView) == 5; }));
  // Going back to the default resets the setting only. The stored picture stays on disk, as the
  // next check shows.
  EXPECT_EQ(AppSettings::getStringSetting("leafwrightAppearanceBackground"), "default");
  EXPECT_TRUE(MiscUtils::isFileExists(MiscUtils::getDocumentsPath() + "/bg.jpg"));
  // Changing the background does not mark the screen as changed, unlike the font, header and
  // footer.
  EXPECT_FALSE(screen->isSettingChanged);
}

TEST_F(AppearanceTabTest, BackgroundPicturesAreStoredAsJpegAndBrokenOnesRefused) {
  const std::string stored = MiscUtils::getDocumentsPath() + "/bg.jpg";
  ASSERT_TRUE(appearance->didFinishPickingImage(writePicture(home.path() + "/a.png", 40, 30, "png")));
  // These three bytes open a JPEG file. The source was a png, so the picture was converted and not
  // just copied under a new name.
  EXPECT_EQ(readFile(stored).substr(0, 3), "\xFF\xD8\xFF");
  const std::string before = readFile(stored);

  // Starts like a JPEG but holds no picture, so looking at the first bytes is not enough to refuse
  // it: it has to be decoded.
  writeFile(home.path() + "/broken.jpg", "\xFF\xD8\xFF\xE0 not really a picture");
  EXPECT_FALSE(appearance->didFinishPickingImage(home.path() + "/broken.jpg"));
  EXPECT_FALSE(appearance->didFinishPickingImage(home.path() + "/missing.png"));
  EXPECT_FALSE(appearance->backgroundError().empty());
  EXPECT_EQ(readFile(stored), before) << "a refused picture keeps the last background";
  EXPECT_EQ(AppSettings::getStringSetting("leafwrightAppearanceBackground"), stored);
  // A refused picture must not leave a half-written file beside the stored one.
  EXPECT_FALSE(MiscUtils::isFileExists(stored + ".part"));
}

TEST(AppearanceBackground, HugePicturesAreScaledDownToTheScreenKeepingTheirShape) {
  TempHome home;
  std::filesystem::create_directories(MiscUtils::getDocumentsPath());
  struct Case {
    int width, height;
    ScreenSize screen;
    int storedWidth, storedHeight;
  };
  // The smaller of the two ratios decides. For 4000x3000 on 800x1200 these are 0.2 and 0.4, giving
  // 800x600; for 1000x4000 they are 0.8 and 0.3, giving 300x1200. A picture that already fits is
  // not enlarged, and a screen size of 0x0 means no scaling.
  for (const Case& c : std::vector<Case>{{4000, 3000, {800, 1200}, 800, 600},
                                         {1000, 4000, {800, 1200}, 300, 1200},
                                         {200, 100, {800, 1200}, 200, 100},
                                         {300, 200, {0, 0}, 300, 200}}) {
    std::string path = AppearancePreferencesViewController::saveBackgroundImage(
        writePicture(home.path() + "/in.jpg", c.width, c.height, "jpeg"), c.screen);
    ASSERT_FALSE(path.empty());
    Pixbuf stored = MiscUtils::loadImage(path);
    EXPECT_EQ(stored.width(), c.storedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(stored.height(), c.storedHeight) << c.width << "x" << c.height;
  }
}

TEST_F(AppearanceTabTest, FontListOffersTheDefaultThenTheDocumentsFolderFonts) {
  // With no fonts in the documents folder, the default is the only entry.
  EXPECT_EQ(AppearancePreferencesViewController::fontListItems(), (std::vector<std::string>{Lang::get("default")}));
  ASSERT_TRUE(MiscUtils::isFileExists(kDejaVu));
  std::filesystem::copy_file(kDejaVu, MiscUtils::getDocumentsPath() + "/DejaVuSans.ttf");
  std::vector<MyFont> fonts = MyFont::getExternalFontList();
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(AppearancePreferencesViewController::fontListItems(),
            (std::vector<std::string>{Lang::get("default"), fonts[0].friendly_name}));

  // Section 0, row 0 is the font row, and selecting it opens the list. Row 0 there is the default,
  // so external fonts start at row 1.
  appearance->didSelectRow(0, 0);
  ASSERT_NE(appearance->fontList(), nullptr);
  EXPECT_EQ(appearance->fontList()->markedRow(), 0);
  appearance->fontList()->didSelectRow(1);
  // Both the family name and the file path are stored: the name selects the font in the page's
  // rules, and the path is needed to declare it.
  EXPECT_EQ(AppSettings::getStringSetting("leafwrightAppearanceFontfamily"), fonts[0].font_family_name.value_or(""));
  EXPECT_EQ(AppSettings::getStringSetting("leafwrightAppearanceFontfamilyUrl"), fonts[0].font_filepath);
  EXPECT_TRUE(screen->isSettingChanged);
  EXPECT_EQ(AppearancePreferencesViewController::selectedFontItem(), fonts[0].friendly_name);
  // Opened a second time to check that the mark is worked out from the stored font and not
  // remembered from the last choice.
  appearance->didSelectRow(0, 0);
  ASSERT_NE(appearance->fontList(), nullptr);
  EXPECT_EQ(appearance->fontList()->markedRow(), 1) << "the stored external font is marked";
  appearance->fontList()->doneAction();
  ASSERT_TRUE(waitForPreview());
  // Composes the page anew, so the text checked below reflects the settings just stored.
  appearance->preview().loadPreviewContent();
  const std::string& page = appearance->preview().loadedPage();
  EXPECT_NE(page.find(TextStyle::composeTextRules(AppSettings::getAllSettings(), TextStyle::storedFonts())),
            std::string::npos)
      << "the preview uses the reader's text rules";
  EXPECT_NE(page.find("@font-face"), std::string::npos);

  // The load started above has to finish before the next choice changes the preview again.
  ASSERT_TRUE(waitForPreview());
  // Choosing item 0 must clear the file path along with the family, or the page would go on
  // declaring the old font.
  appearance->didFinishSelectItem(0, 0);
  EXPECT_EQ(AppSettings::getStringSetting("leafwrightAppearanceFontfamily"), "default");
  EXPECT_EQ(AppSettings::getStringSetting("leafwrightAppearanceFontfamilyUrl"), "");
  ASSERT_TRUE(waitForPreview());
  appearance->preview().loadPreviewContent();
  EXPECT_EQ(appearance->preview().loadedPage().find("@font-face"), std::string::npos);
}

TEST_F(AppearanceTabTest, LayoutPreviewNamesAnExternalFamilyWithoutDeclaringIt) {
  std::filesystem::copy_file(kDejaVu, MiscUtils::getDocumentsPath() + "/DejaVuSans.ttf");
  // Item 1 is the font just copied in, the first after the default.
  appearance->didFinishSelectItem(0, 1);
  // A preview made with false uses the chosen family by name but leaves out its @font-face rule,
  // unlike the appearance tab's own preview.
  PreferencePreview layoutPreview(false);
  layoutPreview.loadPreviewContent();
  EXPECT_NE(layoutPreview.loadedPage().find("font-family:'DejaVu Sans'"), std::string::npos);
  EXPECT_EQ(layoutPreview.loadedPage().find("@font-face"), std::string::npos);
  // The preview is a local, so its load is allowed to end before it is destroyed.
  EXPECT_TRUE(spinMainLoopUntil([&] { return !layoutPreview.isLoading(); }));
}
