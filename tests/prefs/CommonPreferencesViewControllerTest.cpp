/*
 * Checks the common tab of the preferences screen: its table of setting keys, the switches that
 * write them, and the picker for the book store address. The switches are worked directly and must
 * store a bool at once, while the address goes through didSelectRow, which shows the picker, and
 * then through a picker row or a typed address. As in the real screen, the tab marks
 * isSettingChanged on its owner, and here only the rotation switch does so.
 */
#include "prefs/AppSettings.h"
#include "prefs/CommonPreferencesViewController.h"

#include "PreferenceScreensFixture.h"
#include "prefs/MyUISwitch.h"
#include "prefs/PreferenceViewController.h"
#include "prefs/SettingKeys.h"
#include "storage/MiscUtils.h"

namespace {

// The tab belongs to the screen, so common must not be used once screen is gone.
class CommonTabTest : public PreferenceScreensTest {
 protected:
  void SetUp() override {
    screen = PreferenceViewController::initWithUpdatePagination({});
    ASSERT_TRUE(screen);
    common = &screen->commonTab();
  }
  std::unique_ptr<PreferenceViewController> screen;
  CommonPreferencesViewController* common = nullptr;
};

}  // namespace

TEST(CommonRows, SectionsListTheKeysInOrder) {
  // The position in this table is the section and row that didSelectRow() takes: 0, 0 is the
  // server address and 2, 0 the paging animation.
  const std::vector<std::vector<std::string>> expected = {
      {"leafwrightCommonBookStoreUrl", "leafwrightCommonAutoSync"},
      {"leafwrightCommonDisableAutoRotation", "leafwrightCommonDisableSleep",
       "leafwrightCommonVerticalSwipeToAdjustBrightness", "leafwrightCommonPinchToAdjustTextSize"},
      {"leafwrightCommonPagingAnimate"}};
  EXPECT_EQ(CommonPreferencesViewController::settingsArray(), expected);
  // A key listed here but unknown to SettingKeys would give a row without a setting behind it.
  for (const auto& rows : expected)
    for (const std::string& key : rows) EXPECT_NE(SettingKeys::find(key), nullptr) << key;
}

TEST(CommonRows, OwnServerAddressesTakeOnlyHttpWithAHost) {
  // The refused texts each fail differently: nothing at all, no scheme, a scheme other than http
  // or https, and a scheme with no host after it.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://books.example.org", true}, {"http://127.0.0.1:8080/opds", true}, {"", false},
      {"books.example.org", false},        {"ftp://books.example.org", false},  {"https://", false},
      {"javascript:alert(1)", false}};
  for (const auto& [text, ok] : cases) EXPECT_EQ(CommonPreferencesViewController::isBookStoreUrl(text), ok) << text;
}

TEST_F(CommonTabTest, EverySwitchRowWritesItsKeyAsABool) {
  for (const auto& rows : CommonPreferencesViewController::settingsArray()) {
    for (const std::string& key : rows) {
      SCOPED_TRACE(key);
      MyUISwitch* control = common->switchForKey(key);
      // The address row is text chosen from the picker, so it has no switch and the lookup returns
      // null.
      if (key == "leafwrightCommonBookStoreUrl") {
        EXPECT_EQ(control, nullptr);
        continue;
      }
      ASSERT_NE(control, nullptr);
      EXPECT_EQ(control->get_active(), AppSettings::getBoolSetting(key, true));
      // A switch that starts on changes three times. One that starts off ignores the first value
      // and changes on the next two, so both directions are covered either way.
      for (bool value : {false, true, false}) {
        control->set_active(value);
        std::optional<SettingValue> stored = AppSettings::getSetting(key);
        ASSERT_TRUE(stored);
        ASSERT_TRUE(std::holds_alternative<bool>(*stored));
        EXPECT_EQ(std::get<bool>(*stored), value);
      }
    }
  }
}

TEST_F(CommonTabTest, OnlyTheRotationSwitchAsksForANewComposition) {
  for (const char* key : {"leafwrightCommonAutoSync", "leafwrightCommonDisableSleep",
                          "leafwrightCommonVerticalSwipeToAdjustBrightness", "leafwrightCommonPinchToAdjustTextSize",
                          "leafwrightCommonPagingAnimate"}) {
    MyUISwitch* control = common->switchForKey(key);
    // Set to the opposite of its current state, because setting the same value again would cause
    // no change and prove nothing.
    control->set_active(!control->get_active());
  }
  EXPECT_FALSE(screen->isSettingChanged);
  MyUISwitch* rotation = common->switchForKey("leafwrightCommonDisableAutoRotation");
  rotation->set_active(!rotation->get_active());
  EXPECT_TRUE(screen->isSettingChanged);
}

TEST_F(CommonTabTest, RowsShowAndHideThePicker) {
  struct Case {
    int32_t section, row;
    bool shownBefore, shownAfter;
  };
  // The address row shows the picker or leaves it shown, and every other row tried hides it. The
  // last case checks that such a row does not bring up a picker that was hidden.
  const std::vector<Case> cases = {{0, 0, false, true}, {0, 1, true, false}, {0, 0, true, true},
                                   {1, 2, true, false}, {2, 0, true, true},  {2, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.section << "/" << c.row);
    // The argument is true to hide, hence the negation: this puts the picker into the state the
    // case starts from.
    common->pickerViewAnimation(!c.shownBefore);
    common->didSelectRow(c.section, c.row);
    EXPECT_EQ(common->isPickerShown(), c.shownAfter);
  }
}

TEST_F(CommonTabTest, PickerStoresTheDefaultTheAlternativeOrTheUsersOwnServer) {
  const auto& urls = CommonPreferencesViewController::urlPickerArray();
  EXPECT_EQ(urls[0], SettingKeys::kDefaultBookStoreUrl);
  EXPECT_EQ(urls[1], SettingKeys::kAlternativeBookStoreUrl);
  // If both addresses were equal, the loop below could not tell which row had been stored.
  EXPECT_NE(urls[0], urls[1]);

  // Row 0 comes twice so that the last choice equals the stored address: nothing changes, yet the
  // picker must still close.
  for (int32_t row : {1, 0, 0}) {
    common->didSelectRow(0, 0);
    common->didSelectPickerRow(row);
    EXPECT_EQ(AppSettings::getStringSetting("leafwrightCommonBookStoreUrl"), urls[static_cast<size_t>(row)]);
    EXPECT_FALSE(common->isPickerShown()) << "a choice, even of the stored server, hides the picker";
  }

  common->didSelectRow(0, 0);
  // The spaces and the line break around a pasted address are trimmed before it is checked and
  // stored.
  EXPECT_TRUE(common->useOwnBookStoreUrl("  http://127.0.0.1:9/opds \n"));
  EXPECT_EQ(AppSettings::getStringSetting("leafwrightCommonBookStoreUrl"), "http://127.0.0.1:9/opds");
  EXPECT_FALSE(common->isPickerShown());

  common->didSelectRow(0, 0);
  // A refusal must leave the earlier address stored, so a typing error does not lose a working
  // server.
  EXPECT_FALSE(common->useOwnBookStoreUrl("not an address"));
  EXPECT_EQ(AppSettings::getStringSetting("leafwrightCommonBookStoreUrl"), "http://127.0.0.1:9/opds");
  EXPECT_TRUE(common->isPickerShown()) << "a refused address leaves the picker open to correct it";
  // None of these address changes affects the layout of a page, so no new composition is asked
  // for.
  EXPECT_FALSE(screen->isSettingChanged);
}
