/*
 * Checks that the places which state the application's commands, keys and facts agree with each
 * other: the README, the shortcut tables in the code, the shortcuts window, the primary menu, the
 * about window and the metainfo. The helpers reduce the files and GTK's widgets to plain maps,
 * sets and vectors, which the tests compare with what the code reports. The KeyboardShortcuts
 * tests need no running application, while the fixture launches one for each of its tests. Windows
 * open and resize asynchronously, so those tests run the main loop until a condition holds or the
 * wait gives up.
 */
#include "app/AboutLeafwright.h"
#include "app/AppDelegate.h"
#include "app/AppShortcuts.h"
#include "app/KeyboardShortcutsWindow.h"

#include "TestSupport.h"
#include "XTestInput.h"
#include "platform/Lang.h"
#include "prefs/AppSettings.h"
#include "reader/ReaderCommands.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm/menubutton.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

// The actions of README.md's tables of commands ("| action | keys | what |"), each with its
// keys column.
std::map<std::string, std::string> readmeActionKeys() {
  std::map<std::string, std::string> actions;
  const std::string readme = readFile(std::string(LW_SOURCE_DIR) + "/README.md");
  const std::string header = "| action | keys | what |";
  // Group 1 is the name in backticks, group 2 the next cell without its surrounding spaces: "|
  // `next-page` | Right | Turns |" gives "next-page" and "Right". An empty keys cell still matches
  // and gives "". The header and the dashes below it have no backticks, so they are passed over.
  const std::regex row(R"(^\| `([a-z-]+)`[^|]*\| *([^|]*?) *\|)");
  // Searching on from table + 1 keeps the same header from being found again. An action listed in
  // two tables ends up with the keys of the later one.
  for (size_t table = readme.find(header); table != std::string::npos; table = readme.find(header, table + 1)) {
    // A table ends at the first blank line, or at the end of the text when none follows.
    const size_t end = readme.find("\n\n", table);
    std::istringstream lines(readme.substr(table, end == std::string::npos ? std::string::npos : end - table));
    std::smatch match;
    for (std::string line; std::getline(lines, line);)
      if (std::regex_search(line, match, row)) actions[match[1]] = match[2];
  }
  return actions;
}

// The action names that the two tables of keys give keys to.
std::set<std::string> actionsWithKeys() {
  std::set<std::string> names;
  for (const AppShortcut& shortcut : AppShortcuts::all()) {
    // Drops the four characters of "app.", since the README names actions without the prefix. A
    // name shorter than that would make substr throw.
    std::string name = shortcut.action.substr(4);
    // Cuts off an action's target: "app.tab::library" becomes "tab". Shortcuts that differ only in
    // their target thus count as one name in the set. Without "::" find gives npos and the name
    // stays whole.
    names.insert(name.substr(0, name.find("::")));
  }
  for (const ReaderCommand& command : ReaderCommands::all())
    if (!command.keys.empty()) names.insert(command.name);
  return names;
}

std::string metainfo() { return readFile(std::string(LW_SOURCE_DIR) + "/data/org.leafwright.Leafwright.metainfo.xml"); }

// Gives the first capture group of the first match, so pattern must contain a group. No match
// gives "", which then shows up as a difference in the caller's comparison.
std::string firstMatch(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

// Every toplevel window of the process whose type is type.
std::vector<GtkWindow*> windowsOfType(GType type) {
  std::vector<GtkWindow*> found;
  // The list belongs to GTK and is not released here.
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    // g_list_model_get_item hands over a reference, which the unref below gives back. The pointers
    // returned are therefore borrowed and hold only as long as GTK keeps the window.
    auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
    // Hidden windows are left out, so a caller waiting for a result waits until the window is
    // really shown.
    if (G_TYPE_CHECK_INSTANCE_TYPE(window, type) && gtk_widget_get_visible(GTK_WIDGET(window))) found.push_back(window);
    g_object_unref(window);
  }
  return found;
}

// The accelerators of the shortcuts under a shortcuts window.
void collectAccelerators(GtkWidget* widget, std::multiset<std::string>& accelerators) {
  if (GTK_IS_SHORTCUTS_SHORTCUT(widget)) {
    gchar* accelerator = nullptr;
    // g_object_get returns a copy of the string that the caller must free. A shortcut without an
    // accelerator is recorded as "".
    g_object_get(widget, "accelerator", &accelerator, nullptr);
    accelerators.insert(accelerator ? accelerator : "");
    g_free(accelerator);
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    collectAccelerators(child, accelerators);
}

// Members are destroyed in reverse order, so home must stay declared before app: it exists before
// SetUp stores settings and is still there while the application shuts down.
class DesktopFurnitureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are stored before the AppDelegate is made, so that the launch already finds the
    // loopback address and sync turned off.
    AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", "http://127.0.0.1:9/catalog");
    AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
    app = std::make_unique<AppDelegate>(false);
    ASSERT_TRUE(app->launchForTesting());
    ASSERT_TRUE(spinMainLoopUntil([&] { return app->window()->get_mapped(); }));
  }
  void TearDown() override { app.reset(); }

  Gtk::MenuButton* primaryMenu() {
    // A std::function captured by reference lets the lambda call itself. The search goes depth
    // first and stops at the first menu button in the title bar, so another one placed ahead of
    // the primary menu would be returned instead.
    std::function<Gtk::MenuButton*(Gtk::Widget&)> find = [&](Gtk::Widget& widget) -> Gtk::MenuButton* {
      if (auto* button = dynamic_cast<Gtk::MenuButton*>(&widget)) return button;
      for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling())
        if (Gtk::MenuButton* found = find(*child)) return found;
      return nullptr;
    };
    return app->window()->get_titlebar() ? find(*app->window()->get_titlebar()) : nullptr;
  }

  TempHome home;
  std::unique_ptr<AppDelegate> app;
};

}  // namespace

TEST(KeyboardShortcuts, EveryKeyedCommandOfTheReadmeIsInTheTablesAndTheOtherWayRound) {
  const std::map<std::string, std::string> readme = readmeActionKeys();
  // Stops here when the header or the row format has changed, instead of reporting a long
  // difference between the sets.
  ASSERT_GT(readme.size(), 20u) << "the README's tables were not found";
  std::set<std::string> keyedInReadme;
  for (const auto& [action, keys] : readme)
    if (!keys.empty()) keyedInReadme.insert(action);
  EXPECT_EQ(keyedInReadme, actionsWithKeys());
}

TEST(KeyboardShortcuts, TheWindowListsEveryKeyOnceWithATitle) {
  std::vector<KeyboardShortcutsWindow::Group> groups = KeyboardShortcutsWindow::groups();
  size_t items = 0;
  for (const auto& group : groups) {
    for (const auto& item : group.items) {
      EXPECT_FALSE(item.accelerator.empty()) << item.title;
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(item.title.rfind("Shortcut:", 0), std::string::npos) << "no Lang title for " << item.title;
      ++items;
    }
  }
  // A command counts once however many alternative keys it has, as its alternatives share one item
  // in the window.
  size_t keyed = AppShortcuts::all().size();
  for (const ReaderCommand& command : ReaderCommands::all()) keyed += command.keys.empty() ? 0 : 1;
  EXPECT_EQ(items, keyed);
  // Alternatives parted by "|" come out parted by spaces, without the keypad ones: five go in here
  // and four come out.
  EXPECT_EQ(KeyboardShortcutsWindow::shownAccelerator("Right|Down|Page_Down|space|KP_Page_Down"),
            "Right Down Page_Down space");
  EXPECT_EQ(KeyboardShortcutsWindow::shownAccelerator("<Control>plus|<Control>equal|<Control>KP_Add"),
            "<Control>plus <Control>equal");
  // Titles are text, whatever they hold.
  const std::string xml = KeyboardShortcutsWindow::interfaceXml({{"A & B", {{"<Control>q", "Quit <now>"}}}});
  EXPECT_NE(xml.find("A &amp; B"), std::string::npos);
  EXPECT_NE(xml.find("&lt;Control&gt;q"), std::string::npos);
  EXPECT_NE(xml.find("Quit &lt;now&gt;"), std::string::npos);
}

TEST_F(DesktopFurnitureTest, ControlQuestionOpensTheShortcutsWindowWithEveryKey) {
  std::string reason;
  ASSERT_TRUE(XTestInput::available(&reason)) << reason;
  ASSERT_TRUE(XTestInput::key(*app->window(), GDK_KEY_question, GDK_CONTROL_MASK));
  std::vector<GtkWindow*> shown;
  // The poll that succeeds also fills shown, so front() below has an element.
  ASSERT_TRUE(spinMainLoopUntil([&] { return !(shown = windowsOfType(GTK_TYPE_SHORTCUTS_WINDOW)).empty(); }));
  std::multiset<std::string> accelerators;
  collectAccelerators(GTK_WIDGET(shown.front()), accelerators);
  for (const auto& group : KeyboardShortcutsWindow::groups())
    for (const auto& item : group.items) EXPECT_GE(accelerators.count(item.accelerator), 1u) << item.title;
  gtk_window_close(shown.front());
}

TEST_F(DesktopFurnitureTest, ThePrimaryMenuOffersPreferencesShortcutsAndAbout) {
  Gtk::MenuButton* menu = primaryMenu();
  ASSERT_NE(menu, nullptr);
  Glib::RefPtr<Gio::MenuModel> model = menu->get_menu_model();
  ASSERT_TRUE(model);
  std::vector<std::string> actions, labels;
  // Reads the menu's top level in order, so the comparisons below also fix the order of the
  // entries.
  for (int i = 0; i < model->get_n_items(); ++i) {
    Glib::VariantBase action = model->get_item_attribute(i, Gio::MenuModel::Attribute::ACTION, Glib::VARIANT_TYPE_STRING);
    Glib::VariantBase label = model->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
    actions.push_back(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(action).get());
    labels.push_back(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get());
  }
  EXPECT_EQ(actions, (std::vector<std::string>{"app.preferences", "app.shortcuts", "app.about"}));
  EXPECT_EQ(labels, (std::vector<std::string>{"Preferences", "Keyboard Shortcuts", "About Leafwright"}));
  // The application's own action map holds the names without "app.".
  for (const std::string& action : actions) EXPECT_TRUE(app->application()->has_action(action.substr(4))) << action;
}

TEST_F(DesktopFurnitureTest, AboutSaysWhatTheMetainfoSays) {
  const std::string info = metainfo();
  const AboutLeafwright::Facts& facts = AboutLeafwright::facts();
  EXPECT_EQ(facts.licence, firstMatch(info, "<project_license>([^<]+)</project_license>"));
  EXPECT_EQ(facts.website, firstMatch(info, "<url type=\"homepage\">([^<]+)</url>"));
  // The pattern needs an attribute on the developer tag, and allows a line break before the name.
  EXPECT_EQ(facts.developer, firstMatch(info, "<developer [^>]*>\\s*<name>([^<]+)</name>"));
  // Only the first release in the metainfo is compared, so the current version has to be listed
  // first.
  EXPECT_EQ(facts.version, firstMatch(info, "<release version=\"([^\"]+)\""));

  app->application()->activate_action("about");
  std::vector<GtkWindow*> shown;
  ASSERT_TRUE(spinMainLoopUntil([&] { return !(shown = windowsOfType(ADW_TYPE_ABOUT_WINDOW)).empty(); }));
  AdwAboutWindow* about = ADW_ABOUT_WINDOW(shown.front());
  EXPECT_STREQ(adw_about_window_get_version(about), facts.version.c_str());
  EXPECT_STREQ(adw_about_window_get_website(about), facts.website.c_str());
  EXPECT_STREQ(adw_about_window_get_application_name(about), "Leafwright");
  // This GTK constant means version 3 or later; the strict form has a name of its own ending in
  // ONLY.
  EXPECT_EQ(adw_about_window_get_license_type(about), GTK_LICENSE_GPL_3_0);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(about)), GTK_WINDOW(app->window()->gobj()));
  gtk_window_close(GTK_WINDOW(about));
}

// Wide, the header shows the tabs with "Library" among them, and the library's own bar does
// not say it a second time; narrow, the bar names the screen again.
TEST_F(DesktopFurnitureTest, TheLibrarysBarNamesItOnlyWhileTheHeaderShowsNoTabs) {
  LibraryViewController& library = *app->libraryViewController();
  // The wide size comes twice so that the way back from narrow is checked too.
  for (const std::pair<int, bool>& size : {std::pair<int, bool>{1280, false}, {400, true}, {1280, false}}) {
    // Plain values: clang lets a lambda capture no structured binding.
    const int width = size.first;
    const bool shown = size.second;
    // A shown window takes a new default size when it is shown again.
    app->window()->hide();
    app->window()->set_default_size(width, 900);
    app->window()->present();
    // Width and title must be right in the same poll. Otherwise a title still left from the
    // previous size could be judged before the resize has happened; for 400 the width has to lie
    // between 380 and 420.
    EXPECT_TRUE(spinMainLoopUntil([&] {
      // The window's own frame takes a few points of the size asked for.
      return std::abs(app->window()->get_width() - width) <= 20 && library.isTitleShown() == shown;
    }))
        << width << " wide (" << app->window()->get_width() << "): the library's title is "
        << (library.isTitleShown() ? "shown" : "hidden");
  }
}
