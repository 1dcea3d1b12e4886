/*
 * Tests the life of the whole preference screen: which tab it opens on, when a change leads to a
 * new pagination, and how its window is shown and closed. A changed setting only raises a flag
 * while the screen is open, and the callback given at creation runs when the screen goes away.
 * Screens made by initWithUpdatePagination belong to the test, whereas those from present()
 * destroy themselves after closing, so the main loop has to run before the outcome is checked.
 */
#include "prefs/AppSettings.h"
#include "prefs/PreferenceViewController.h"

#include "PreferenceScreensFixture.h"
#include "XTestInput.h"
#include "prefs/CommonPreferencesViewController.h"
#include "prefs/MyUISwitch.h"
#include "storage/MiscUtils.h"


namespace {

using PreferenceTabsTest = PreferenceScreensTest;

// Flips the Common switch of key and returns it.
void flip(PreferenceViewController& screen, const std::string& key) {
  MyUISwitch* control = screen.commonTab().switchForKey(key);
  // The assertion leaves only this helper, so the calling test carries on after a missing switch.
  ASSERT_NE(control, nullptr) << key;
  control->set_active(!control->get_active());
}

}  // namespace

TEST_F(PreferenceTabsTest, OpensOnTheCommonTabWithAClearFlag) {
  auto screen = PreferenceViewController::initWithUpdatePagination({});
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->selectedTab(), "common");
  for (const char* tab : {"appearance", "layout", "common"}) {
    screen->selectTab(tab);
    EXPECT_EQ(screen->selectedTab(), tab);
  }
  EXPECT_FALSE(screen->isSettingChanged);
}

TEST_F(PreferenceTabsTest, UpdatesThePaginationOnceOnlyAfterAChangeThatNeedsIt) {
  struct Case {
    const char* what;
    std::vector<std::string> flipped;
    int expectedUpdates;
  };
  // Three flips leave the rotation switch opposite to where it began, and the animation switch is
  // flipped too, yet a single update is expected for all of it.
  const std::vector<Case> cases = {
      {"nothing changed", {}, 0},
      {"switches read where they act", {"leafwrightCommonAutoSync", "leafwrightCommonDisableSleep"}, 0},
      {"rotation, several times",
       {"leafwrightCommonDisableAutoRotation", "leafwrightCommonDisableAutoRotation",
        "leafwrightCommonDisableAutoRotation", "leafwrightCommonPagingAnimate"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lives outside the inner block because the callback writes to it while the screen is being
    // destroyed.
    int updates = 0;
    {
      auto screen = PreferenceViewController::initWithUpdatePagination([&updates] { ++updates; });
      ASSERT_TRUE(screen);
      for (const std::string& key : c.flipped) flip(*screen, key);
      EXPECT_EQ(updates, 0) << "nothing recomposes while the screen is open";
    }
    EXPECT_EQ(updates, c.expectedUpdates);
  }
}

TEST_F(PreferenceTabsTest, WithoutAReaderAChangeIsOnlyStored) {
  {
    // There is no callback to run here, so destroying the screen with its flag raised must do
    // nothing more.
    auto screen = PreferenceViewController::initWithUpdatePagination({});
    ASSERT_TRUE(screen);
    flip(*screen, "leafwrightCommonDisableAutoRotation");
    EXPECT_TRUE(screen->isSettingChanged);
  }
  EXPECT_FALSE(AppSettings::getBoolSetting("leafwrightCommonDisableAutoRotation", true));
}

TEST_F(PreferenceTabsTest, PresentedScreenDestroysItselfWhenClosedAndThenRecomposes) {
  int updates = 0;
  PreferenceViewController* screen = PreferenceViewController::present(nullptr, [&updates] { ++updates; });
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->window().get_visible());
  flip(*screen, "leafwrightCommonDisableAutoRotation");
  screen->commonTab().returnToLastView();
  // The screen may be gone once the loop has run, so only the counter is looked at from here on.
  // The extra time that follows would reveal a second update.
  EXPECT_TRUE(spinMainLoopUntil([&] { return updates > 0; }));
  spinMainLoopUntil([] { return false; }, 100);
  EXPECT_EQ(updates, 1);
}

TEST_F(PreferenceTabsTest, OverAPhoneSizedWindowTheSheetFitsWithItsDoneButton) {
  Gtk::Window parent;
  parent.set_decorated(false);
  parent.set_default_size(400, 760);
  parent.present();
  // The sheet is presented only after the parent has its real width, since the sheet is meant to
  // fit over it.
  ASSERT_TRUE(spinMainLoopUntil([&] { return parent.get_width() == 400; }));
  PreferenceViewController* screen = PreferenceViewController::present(&parent, [] {});
  ASSERT_NE(screen, nullptr);
  Gtk::Window& sheet = screen->window();
  ASSERT_TRUE(spinMainLoopUntil([&] { return sheet.get_mapped() && sheet.get_width() > 0; }));
  spinMainLoopUntil([] { return false; }, 200);
  EXPECT_LE(sheet.get_width(), 400);
  EXPECT_LE(sheet.get_height(), 760);
  auto* done = dynamic_cast<Gtk::Widget*>(sheet.get_titlebar());
  ASSERT_NE(done, nullptr);
  Gtk::Widget* button = nullptr;
  // Walks the title bar's widgets depth first and picks the button by its icon name. It is a
  // std::function because the lambda calls itself.
  std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& widget) {
    if (auto* b = dynamic_cast<Gtk::Button*>(&widget); b && b->get_icon_name() == "object-select-symbolic") button = b;
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) find(*child);
  };
  find(*done);
  ASSERT_NE(button, nullptr);
  graphene_rect_t at;
  // The bounds are relative to the sheet, so a button cut off on the left has a negative x and one
  // cut off on the right ends beyond the sheet's width.
  ASSERT_TRUE(gtk_widget_compute_bounds(button->gobj(), GTK_WIDGET(sheet.gobj()), &at));
  EXPECT_GE(at.origin.x, 0);
  EXPECT_LE(at.origin.x + at.size.width, sheet.get_width()) << "the Done button is whole";
  EXPECT_GE(button->get_width(), 16);
  sheet.close();
  spinMainLoopUntil([] { return false; }, 100);
}

TEST_F(PreferenceTabsTest, EscapeAndControlWCloseTheSheet) {
  for (auto [keyval, modifiers] : {std::pair<unsigned, unsigned>{GDK_KEY_Escape, 0}, {GDK_KEY_w, GDK_CONTROL_MASK}}) {
    SCOPED_TRACE(gdk_keyval_name(keyval));
    PreferenceViewController* screen = PreferenceViewController::present(nullptr, [] {});
    ASSERT_NE(screen, nullptr);
    Gtk::Window& sheet = screen->window();
    ASSERT_TRUE(spinMainLoopUntil([&] { return sheet.get_mapped() && sheet.get_width() > 0; }));
    // The key goes to whatever has the focus in the sheet: here a switch of its list.
    screen->commonTab().switchForKey("leafwrightCommonAutoSync")->grab_focus();
    // The test watches its own variable because the sheet may already be destroyed when the key
    // has been handled.
    bool hidden = false;
    sheet.signal_hide().connect([&hidden] { hidden = true; });
    ASSERT_TRUE(XTestInput::key(sheet, keyval, modifiers));
    EXPECT_TRUE(spinMainLoopUntil([&] { return hidden; }));
    // Lets the closing finish before the next round presents another sheet.
    spinMainLoopUntil([] { return false; }, 100);
  }
}
