/*
 * Drives the layout tab of the preference screen through its real widgets: a slider, segment or
 * combo row is moved, then the stored setting, the screen's change flag and the preview page are
 * read back. Settings are written at once and can be compared straight after a move, while the
 * preview loads through the main loop and has to be waited for. The later tests cover what the
 * previews have in common: the frame left by the margins, a related web view, redrawing without
 * leftovers, and a setting changed while another tab is shown.
 */
#include "prefs/AppSettings.h"
#include "prefs/LayoutPreferencesViewController.h"

#include "PreferenceScreensFixture.h"
#include "WidgetPixels.h"
#include "platform/Lang.h"
#include "platform/WebViewHost.h"
#include "prefs/AppearancePreferencesViewController.h"
#include "prefs/MyUISegmentedControl.h"
#include "prefs/MyUISlider.h"
#include "prefs/PreferencePreview.h"
#include "prefs/PreferenceViewController.h"
#include "storage/MiscUtils.h"

#include <adwaita.h>
#include <gtkmm/adjustment.h>

namespace {

// The screen owns its tabs, so layout is a borrowed pointer that is valid only while screen lives.
// SetUp lets the first preview load finish, so a test starts from a settled load count.
class LayoutTabTest : public PreferenceScreensTest {
 protected:
  void SetUp() override {
    screen = PreferenceViewController::initWithUpdatePagination({});
    ASSERT_TRUE(screen);
    layout = &screen->layoutTab();
    ASSERT_TRUE(waitForPreview());
  }
  bool waitForPreview() {
    return spinMainLoopUntil([this] { return !layout->preview().isLoading(); });
  }
  std::unique_ptr<PreferenceViewController> screen;
  LayoutPreferencesViewController* layout = nullptr;
};

// Gives -1 both for an absent setting and for one stored under another type, so a slider that
// stored a double would fail the comparison instead of being converted quietly.
int32_t storedInt(const std::string& key) {
  std::optional<SettingValue> value = AppSettings::getSetting(key);
  return value && std::holds_alternative<int32_t>(*value) ? std::get<int32_t>(*value) : -1;
}

}  // namespace

TEST_F(LayoutTabTest, SlidersHaveTheirBoundsAndDefaultsAndStoreWholeNumbers) {
  struct Case {
    const char* key;
    double min, max, initial, moved;
    int32_t stored;
  };
  // The moved values show that a fraction is cut off, not rounded: 12.9 is stored as 12 and 187.5
  // as 187. The last one sits exactly on its upper bound.
  const std::vector<Case> cases = {{"leafwrightLayoutMargings", 0, 50, 15, 12.9, 12},
                                   {"leafwrightLayoutLineSpacing", 100, 200, 130, 187.5, 187},
                                   {"leafwrightLayoutParagraphSpacing", 0, 40, 10, 40, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    MyUISlider* slider = layout->sliderForKey(c.key);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->get_adjustment()->get_lower(), c.min);
    EXPECT_EQ(slider->get_adjustment()->get_upper(), c.max);
    EXPECT_EQ(slider->get_value(), c.initial);
    slider->set_value(c.moved);
    EXPECT_EQ(storedInt(c.key), c.stored);
  }
  EXPECT_TRUE(screen->isSettingChanged);
}

TEST_F(LayoutTabTest, IndentSegmentStoresItsIndex) {
  MyUISegmentedControl* indent = layout->segmentedControl();
  ASSERT_NE(indent, nullptr);
  EXPECT_EQ(indent->name, "leafwrightLayoutParagraphIndention");
  EXPECT_EQ(indent->selectedSegmentIndex(), 2);
  // Index 2 is selected at the start, so beginning with 0 makes each step a real change. The
  // preview check below needs the run to end on 0.
  for (int index : {0, 1, 2, 0}) {
    indent->setSelectedSegmentIndex(index);
    EXPECT_EQ(storedInt("leafwrightLayoutParagraphIndention"), index);
  }
  ASSERT_TRUE(waitForPreview());
  layout->preview().loadPreviewContent();
  EXPECT_NE(layout->preview().loadedPage().find("text-indent:0em}"), std::string::npos);
  EXPECT_TRUE(screen->isSettingChanged);
}

TEST_F(LayoutTabTest, ConversionRowStoresItsConfigurationText) {
  Gtk::Widget* row = layout->conversionRow();
  ASSERT_NE(row, nullptr);
  auto* combo = ADW_COMBO_ROW(row->gobj());
  EXPECT_EQ(adw_combo_row_get_selected(combo), 0u) << "the default, s2t";
  const std::vector<LayoutPreferencesViewController::ConversionChoice>& choices =
      LayoutPreferencesViewController::conversionChoices();
  ASSERT_EQ(choices.size(), 4u);
  GListModel* labels = adw_combo_row_get_model(combo);
  ASSERT_EQ(g_list_model_get_n_items(labels), choices.size());
  for (guint i = 0; i < choices.size(); ++i) {
    EXPECT_EQ(gtk_string_list_get_string(GTK_STRING_LIST(labels), i), Lang::get(choices[i].langKey));
    EXPECT_NE(Lang::get(choices[i].langKey), choices[i].langKey);
  }
  // Row 0 is selected already. This order leaves it first and returns to it last, so each call
  // changes the selection and has something to store.
  for (guint index : {3u, 1u, 2u, 0u}) {
    adw_combo_row_set_selected(combo, index);
    EXPECT_EQ(AppSettings::getStringSetting("leafwrightVerticalModeConversion"), choices[index].config);
  }
  EXPECT_FALSE(screen->isSettingChanged) << "horizontal pages are not converted";
  // With vertical mode on, the same kind of move has to raise the flag. Row 0 was selected last,
  // so choosing row 1 is a change.
  AppSettings::setBoolSetting("leafwrightVerticalMode", true);
  adw_combo_row_set_selected(combo, 1);
  EXPECT_TRUE(screen->isSettingChanged);

  struct Stored {
    const char* config;
    guint index;
  };
  // What another version or a hand-edited store left behind shows as the reader's default.
  for (Stored stored : {Stored{"s2hk", 2}, Stored{"table", 3}, Stored{"t2s", 0}}) {
    // Rows 2 and 3 stand for s2hk and table, whereas t2s is not offered by the row, which
    // therefore falls back to row 0 while the stored text stays as it was.
    AppSettings::setStringSetting("leafwrightVerticalModeConversion", stored.config);
    std::unique_ptr<PreferenceViewController> again = PreferenceViewController::initWithUpdatePagination({});
    ASSERT_TRUE(again);
    EXPECT_EQ(adw_combo_row_get_selected(ADW_COMBO_ROW(again->layoutTab().conversionRow()->gobj())), stored.index)
        << stored.config;
    EXPECT_EQ(AppSettings::getStringSetting("leafwrightVerticalModeConversion"), stored.config) << "showing it stores nothing";
  }
}

TEST_F(LayoutTabTest, MarginsInsetThePreviewPage) {
  MyUISlider* margins = layout->sliderForKey("leafwrightLayoutMargings");
  margins->set_value(0);
  ASSERT_TRUE(waitForPreview());
  layout->preview().loadPreviewContent();
  ViewFrame wide = layout->preview().webFrame();
  ASSERT_TRUE(waitForPreview());
  margins->set_value(50);
  ASSERT_TRUE(waitForPreview());
  ViewFrame narrow = layout->preview().webFrame();
  EXPECT_EQ(narrow.x, 50);
  EXPECT_EQ(narrow.y, 50);
  // The margin is taken from both sides, so going from 0 to 50 costs 2 * 50 = 100 in each
  // direction.
  EXPECT_EQ(wide.width - narrow.width, 100);
  EXPECT_EQ(wide.height - narrow.height, 100);
}

TEST_F(LayoutTabTest, QuickSliderMovesCoalesceIntoOneMoreRedrawOfTheLastValue) {
  MyUISlider* spacing = layout->sliderForKey("leafwrightLayoutParagraphSpacing");
  int before = layout->preview().loadCount();
  // Ten moves in a row without running the main loop, so the preview gets no chance to finish a
  // load between them.
  for (int value = 21; value <= 30; ++value) spacing->set_value(value);
  EXPECT_EQ(storedInt("leafwrightLayoutParagraphSpacing"), 30) << "every move is stored at once";
  ASSERT_TRUE(spinMainLoopUntil([&] {
    return !layout->preview().isLoading() &&
           layout->preview().loadedPage().find("margin-bottom:30px;") != std::string::npos;
  }));
  // One load may already be under way and one more draws the last value, which makes two at most
  // instead of ten.
  EXPECT_LE(layout->preview().loadCount() - before, 2);
  // A condition that is never true keeps the main loop running for the whole time given, so a
  // redraw still waiting would show up here.
  spinMainLoopUntil([] { return false; }, 200);
  EXPECT_FALSE(layout->preview().isLoading());
}

TEST(LayoutPreview, WebFrameForMargins) {
  // A margin of 15 leaves 320 - 2 * 15 = 290 by 240 - 2 * 15 = 210. A margin of 200 would leave
  // 320 - 400 = -80, so the size stops at 0 while the origin keeps the margin.
  EXPECT_EQ(PreferencePreview::webViewFrame(15, 320, 240), (ViewFrame{15, 15, 290, 210}));
  EXPECT_EQ(PreferencePreview::webViewFrame(0, 320, 240), (ViewFrame{0, 0, 320, 240}));
  EXPECT_EQ(PreferencePreview::webViewFrame(200, 320, 240), (ViewFrame{200, 200, 0, 0}));
}

TEST_F(PreferenceScreensTest, PreviewsRelatedToALiveViewDrawTheirPages) {
  // Declared before the screen, so it is destroyed after the screen that refers to it.
  WebViewHost keeper(ViewFrame{});
  keeper.loadHTMLString("", "about:blank");
  auto screen = PreferenceViewController::initWithUpdatePagination({}, &keeper);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->relatedWebView(), &keeper);
  for (PreferencePreview* preview : {&screen->appearanceTab().preview(), &screen->layoutTab().preview()}) {
    EXPECT_TRUE(spinMainLoopUntil([&] { return !preview->isLoading(); }));
    EXPECT_NE(preview->loadedPage().find(Lang::get("PreviewContents").substr(0, 20)), std::string::npos);
  }
}

namespace {

// The preview area of the shown tab as painted, once its page has loaded and drawn.
Glib::RefPtr<Gdk::Pixbuf> paintedPreview(PreferencePreview& preview) {
  EXPECT_TRUE(spinMainLoopUntil([&] { return !preview.isLoading() && preview.view().get_mapped(); }));
  // A finished load does not mean that the page has been painted, so the loop runs on for a while
  // before the widget is captured.
  spinMainLoopUntil([] { return false; }, 600);
  return paintedWidget(preview.view());
}

}  // namespace

TEST_F(PreferenceScreensTest, APreviewRedrawnAfterChangesLooksLikeAFreshOne) {
  PreferenceViewController* screen = PreferenceViewController::present(nullptr, [] {});
  ASSERT_NE(screen, nullptr);
  screen->selectTab("layout");
  PreferencePreview& preview = screen->layoutTab().preview();
  for (int spacing : {200, 160, 100}) {
    // The setting is written past the slider and the redraw is asked for by hand. The last
    // spacing, 100, stays stored, so the fresh screen further down draws with it too.
    AppSettings::setIntSetting("leafwrightLayoutLineSpacing", spacing);
    preview.loadPreviewContent();
    ASSERT_TRUE(paintedPreview(preview));
  }
  Glib::RefPtr<Gdk::Pixbuf> redrawn = paintedPreview(preview);
  screen->window().close();
  spinMainLoopUntil([] { return false; }, 100);

  PreferenceViewController* fresh = PreferenceViewController::present(nullptr, [] {});
  ASSERT_NE(fresh, nullptr);
  fresh->selectTab("layout");
  Glib::RefPtr<Gdk::Pixbuf> drawn = paintedPreview(fresh->layoutTab().preview());
  ASSERT_TRUE(redrawn && drawn);
  ASSERT_EQ(redrawn->get_width(), drawn->get_width());
  ASSERT_EQ(redrawn->get_height(), drawn->get_height());
  int differing = 0;
  for (int y = 0; y < drawn->get_height(); ++y)
    for (int x = 0; x < drawn->get_width(); ++x)
      if (pixelAt(drawn, x, y) != pixelAt(redrawn, x, y)) ++differing;
  // Two renders may differ slightly: a view of 320 by 240 has 76800 pixels, and fewer than 384 of
  // them may differ.
  EXPECT_LT(differing, drawn->get_width() * drawn->get_height() / 200) << "no traces of the earlier renders";
  fresh->window().close();
  spinMainLoopUntil([] { return false; }, 100);
}

TEST_F(PreferenceScreensTest, TheAppearancePreviewTakesTheMarginsSetOnTheLayoutTab) {
  auto screen = PreferenceViewController::initWithUpdatePagination({});
  ASSERT_TRUE(screen);
  PreferencePreview& preview = screen->appearanceTab().preview();
  ASSERT_TRUE(spinMainLoopUntil([&] { return !preview.isLoading(); }));
  screen->selectTab("layout");
  // The default margin of 15 gives the frame 15, 15, 290, 210. A preview that kept it after the
  // return to its tab would miss the expected 40, 40, 240, 160.
  AppSettings::setIntSetting("leafwrightLayoutMargings", 40);
  screen->selectTab("appearance");
  ASSERT_TRUE(spinMainLoopUntil([&] { return !preview.isLoading(); }));
  EXPECT_EQ(preview.webFrame(), PreferencePreview::webViewFrame(40, 320, 240));
}
