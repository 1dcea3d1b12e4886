/*
 * Runs the real application window under a forced light and a forced dark colour scheme and
 * measures whether the text drawn there stands out from its background. The fixture fills a
 * temporary home with one book, launches the app and waits until a book row is on screen. The test
 * then paints the library window, opens the preferences and paints that window once per tab. Each
 * painting is checked by walking the widget tree for labels and book rows and measuring the
 * contrast inside their areas.
 */
#include "app/AppDelegate.h"

#include "EpubFixture.h"
#include "TestSupport.h"
#include "WidgetPixels.h"
#include "app/BookRowView.h"
#include "ingest/ExternalImport.h"
#include "prefs/AppSettings.h"
#include "prefs/AppearancePreferencesViewController.h"
#include "prefs/CommonPreferencesViewController.h"
#include "prefs/LayoutPreferencesViewController.h"
#include "prefs/PreferenceViewController.h"
#include "storage/DbUtils.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <functional>

namespace {

// Every shown widget under root of type T.
template <typename T>
std::vector<T*> shown(Gtk::Widget& root) {
  std::vector<T*> found;
  // A std::function is used because the lambda has to call itself. An unmapped widget ends the
  // walk for its whole subtree, so the contents of hidden tabs are not collected.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    if (!widget.get_mapped()) return;
    if (auto* typed = dynamic_cast<T*>(&widget)) found.push_back(typed);
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
  };
  walk(root);
  return found;
}

// Checks that every label and book row shown under root (a window: the screens' bars let its
// background show through) stands out from what is behind it.
void expectReadable(Gtk::Widget& root, const std::string& what) {
  // The areas below are computed relative to the same root that is painted here, so they index
  // straight into this image. A failed ASSERT leaves only this function; the calling test carries
  // on.
  Glib::RefPtr<Gdk::Pixbuf> image = paintedWidget(root);
  ASSERT_TRUE(image) << what;
  int checked = 0;
  for (Gtk::Label* label : shown<Gtk::Label>(root)) {
    if (label->get_text().empty()) continue;
    const Gdk::Rectangle area = areaIn(*label, root);
    // A label the header slides out of sight stays mapped, cut off by the window's edge.
    if (area.get_width() <= 0 || area.get_height() <= 0 || area.get_x() < 0 || area.get_y() < 0 ||
        area.get_x() + area.get_width() > image->get_width() || area.get_y() + area.get_height() > image->get_height())
      continue;
    EXPECT_GE(textContrast(image, area), 3.0) << what << ": \"" << label->get_text() << "\" is hard to read at "
                                              << area.get_x() << "," << area.get_y() << " " << area.get_width() << "x" << area.get_height();
    ++checked;
  }
  for (BookRowView* row : shown<BookRowView>(root)) {
    EXPECT_GE(textContrast(image, areaIn(*row, root)), 3.0) << what << ": the row of " << row->title();
    ++checked;
  }
  // Guards against passing with almost nothing measured, since empty and cut-off labels are
  // skipped: at least four checks must have run.
  EXPECT_GT(checked, 3) << what;
}

// The dark field is the answer expected from the style manager once scheme has been forced.
struct Scheme {
  const char* name;
  AdwColorScheme scheme;
  bool dark;
};

class DarkStyleTest : public ::testing::TestWithParam<Scheme> {
 protected:
  void SetUp() override {
    // The settings, the database and the book are prepared before the AppDelegate is created, so
    // the app starts with them in place.
    AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", "http://127.0.0.1:9/catalog");
    AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
    DbUtils::forThisThread().initDb();
    std::string path = home.path() + "/Night Book.epub";
    EpubFixture book;
    book.metadata = "<dc:title>Night Book</dc:title><dc:creator>Ann Author</dc:creator>";
    book.chapter("one", "one.html", "<p>Text.</p>");
    ASSERT_TRUE(book.write(path));
    ExternalImport::importMovedFile(path);
    app = std::make_unique<AppDelegate>(false);
    ASSERT_TRUE(app->launchForTesting());
    // The style manager is shared by the whole process, so each run forces its own scheme instead
    // of relying on what the run before left.
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), GetParam().scheme);
    ASSERT_EQ(adw_style_manager_get_dark(adw_style_manager_get_default()), GetParam().dark);
    // A mapped window may not have been laid out yet, so the wait also asks for a width and a book
    // row, which the first check needs.
    ASSERT_TRUE(spinMainLoopUntil([&] {
      return app->window()->get_mapped() && app->libraryViewController()->view().get_width() > 0 &&
             !shown<BookRowView>(*app->window()).empty();
    }));
  }
  void TearDown() override { app.reset(); }

  // Declared before app, so it is constructed first and destroyed last.
  TempHome home;
  std::unique_ptr<AppDelegate> app;
};

}  // namespace

TEST_P(DarkStyleTest, TheLibraryAndThePreferencesAreReadable) {
  // The window, whose background is what the screen's bars lie on.
  expectReadable(*app->window(), std::string(GetParam().name) + " library");
  PreferenceViewController* sheet = PreferenceViewController::present(app->window(), {});
  ASSERT_NE(sheet, nullptr);
  Gtk::Window& window = sheet->window();
  const std::vector<std::pair<std::string, Gtk::Widget*>> tabs = {{"common", &sheet->commonTab().view()},
                                                                    {"appearance", &sheet->appearanceTab().view()},
                                                                    {"layout", &sheet->layoutTab().view()}};
  for (const auto& [tab, view] : tabs) {
    sheet->selectTab(tab);
    // Until the stack's transition has ended the tab left is drawn too.
    ASSERT_TRUE(spinMainLoopUntil([&, view = view] {
      // For "layout" this holds once the layout view is mapped and the common and appearance views
      // are not.
      return window.get_mapped() && window.get_width() > 0 &&
             std::all_of(tabs.begin(), tabs.end(), [&](const auto& other) { return other.second->get_mapped() == (other.second == view); });
    }));
    expectReadable(window, std::string(GetParam().name) + " preferences, " + tab);
  }
  window.close();
}

// The last argument names the runs "light" and "dark" instead of by index.
INSTANTIATE_TEST_SUITE_P(Schemes, DarkStyleTest,
                         ::testing::Values(Scheme{"light", ADW_COLOR_SCHEME_FORCE_LIGHT, false},
                                           Scheme{"dark", ADW_COLOR_SCHEME_FORCE_DARK, true}),
                         [](const auto& info) { return std::string(info.param.name); });
