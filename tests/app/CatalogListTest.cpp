// The catalog tab's list of catalogs in the real application window: added, renamed, opened
// and removed through real clicks and keys on the test display, against catalog servers on
// 127.0.0.1.
#include "app/AppDelegate.h"

#include "TestCatalogServer.h"
#include "TestSupport.h"
#include "WidgetPixels.h"
#include "XTestInput.h"
#include "catalog/BookInfoViewController.h"
#include "catalog/BookStoreViewController.h"
#include "catalog/CatalogListViewController.h"
#include "catalog/CatalogLogin.h"
#include "platform/Lang.h"
#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace {

// The button under root whose label is label; null when there is none.
Gtk::Button* buttonLabelled(Gtk::Widget& root, const std::string& label) {
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* button = dynamic_cast<Gtk::Button*>(child); button && button->get_label().raw() == label) return button;
    if (Gtk::Button* found = buttonLabelled(*child, label)) return found;
  }
  return nullptr;
}

class CatalogListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", server.url("/catalog/root.xml"));
    AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
    app = std::make_unique<AppDelegate>(false);
    ASSERT_TRUE(app->launchForTesting());
    ASSERT_TRUE(spinMainLoopUntil([&] { return app->window()->get_mapped(); }));
    std::string reason;
    if (!XTestInput::available(&reason)) GTEST_SKIP() << reason;
    app->selectTab("catalog");
    list = dynamic_cast<CatalogListViewController*>(app->catalogScreens().front().get());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(spinMainLoopUntil([&] { return list->view().get_mapped(); }));
  }
  void TearDown() override {
    app.reset();
    spinMainLoopUntil([] { return false; }, 50);
  }

  // A click in the middle of widget once it is on screen and laid out. The first click may
  // only move the window clear of others; it is repeated until done says it landed.
  bool click(Gtk::Widget& widget, const std::function<bool()>& done, double atX = -1) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!spinMainLoopUntil([&] { return widget.get_mapped() && widget.get_width() > 0; })) return false;
      double x = atX >= 0 ? atX : widget.get_width() / 2.0;
      if (!XTestInput::click(widget, x, widget.get_height() / 2.0)) {
        spinMainLoopUntil([] { return false; }, 100);
        continue;
      }
      if (spinMainLoopUntil(done, 5000)) return true;
    }
    return false;
  }
  // The dialog with this tag once it is on screen.
  MyAlertView* shownDialog(int tag) {
    MyAlertView* dialog = nullptr;
    spinMainLoopUntil([&] {
      dialog = list->openDialog();
      return dialog && dialog->tag() == tag && dialog->get_visible() && dialog->is_active();
    });
    return dialog && dialog->tag() == tag ? dialog : nullptr;
  }
  // Types text into the focused field of dialog, then Return.
  bool typeAndReturn(MyAlertView& dialog, const std::string& text) {
    if (!XTestInput::type(dialog, text)) return false;
    return XTestInput::key(dialog, GDK_KEY_Return);
  }
  std::vector<std::string> catalogTitles() const {
    std::vector<std::string> titles;
    for (const auto& row : list->catalogRows()) titles.push_back(row.title);
    return titles;
  }

  TempHome home;
  TestCatalogServer server;
  TestCatalogServer other;
  std::unique_ptr<AppDelegate> app;
  CatalogListViewController* list = nullptr;
};

TEST_F(CatalogListTest, TheConfiguredServerComesFirstThenTheSuggestions) {
  ASSERT_EQ(list->catalogRows().size(), 1u);
  EXPECT_EQ(list->catalogRows()[0].kind, CatalogDirectory::Row::Kind::Configured);
  EXPECT_EQ(list->catalogRows()[0].url, server.url("/catalog/root.xml"));
  // The row follows the setting while the list shows.
  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", other.url("/catalog/root.xml"));
  ASSERT_TRUE(spinMainLoopUntil([&] { return list->catalogRows()[0].url == other.url("/catalog/root.xml"); }));
  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", server.url("/catalog/root.xml"));
  ASSERT_TRUE(spinMainLoopUntil([&] { return list->catalogRows()[0].url == server.url("/catalog/root.xml"); }));
  EXPECT_EQ(list->suggestionRows().size(), CatalogDirectory::suggestions().size());
  EXPECT_EQ(list->renameButton(0), nullptr);
  EXPECT_EQ(list->removeButton(0), nullptr);
  EXPECT_EQ(app->bookStoreNavController()->topTitle(), Lang::get("Catalogs"));
  // Nothing goes to any catalog before one is opened.
  EXPECT_TRUE(server.requests().empty());

  // A click on the configured server's row opens its home level, as the tab always did.
  Gtk::ListBoxRow* row = list->catalogTableView().get_row_at_index(0);
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(click(*row, [&] { return app->catalogScreens().size() == 2; }));
  auto* level = dynamic_cast<BookStoreViewController*>(app->catalogScreens().back().get());
  ASSERT_NE(level, nullptr);
  EXPECT_TRUE(level->isHome());
  ASSERT_TRUE(spinMainLoopUntil([&] { return level->hasAppeared() && !level->isLoading(); }));
  EXPECT_EQ(level->catalogItemRecords().size(), 5u);
}

TEST_F(CatalogListTest, AddRenameOpenAndRemoveWithClicksAndKeys) {
  const std::string address = other.url("/catalog/root.xml");
  // Add: the button, the address typed, Return to the name, the name typed, Return.
  ASSERT_TRUE(click(list->addButton(), [&] { return shownDialog(CatalogListViewController::kAddDialogTag); }));
  MyAlertView* add = shownDialog(CatalogListViewController::kAddDialogTag);
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(typeAndReturn(*add, address));
  ASSERT_TRUE(spinMainLoopUntil([&] {
    Gtk::Widget* focus = add->get_focus();
    Gtk::Widget* name = add->viewWithTag(CatalogListViewController::kTitleFieldTag);
    return focus && (focus == name || focus->is_ancestor(*name));
  }));
  ASSERT_TRUE(typeAndReturn(*add, "Second shop"));
  ASSERT_TRUE(spinMainLoopUntil([&] { return list->catalogRows().size() == 2; }));
  EXPECT_EQ(catalogTitles(), (std::vector<std::string>{Lang::get("leafwrightCommonBookStoreUrl"), "Second shop"}));
  EXPECT_EQ(list->catalogRows()[1].url, address);
  ASSERT_EQ(DbUtils().getCatalogList().size(), 1u);
  EXPECT_EQ(DbUtils().getCatalogList()[0].title, "Second shop");

  // Rename: the row's button, the name replaced, Return.
  ASSERT_NE(list->renameButton(1), nullptr);
  ASSERT_TRUE(click(*list->renameButton(1), [&] { return shownDialog(CatalogListViewController::kRenameDialogTag); }));
  MyAlertView* rename = shownDialog(CatalogListViewController::kRenameDialogTag);
  ASSERT_NE(rename, nullptr);
  auto* name = dynamic_cast<Gtk::Entry*>(rename->viewWithTag(CatalogListViewController::kTitleFieldTag));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->get_text().raw(), "Second shop");
  name->set_text("");
  ASSERT_TRUE(typeAndReturn(*rename, "Renamed shop"));
  ASSERT_TRUE(spinMainLoopUntil([&] { return list->catalogRows().size() == 2 && list->catalogRows()[1].title == "Renamed shop"; }));
  EXPECT_EQ(DbUtils().getCatalogList()[0].title, "Renamed shop");

  // Open: a click on the row pushes the catalog's first level, loaded from its address.
  Gtk::ListBoxRow* row = list->catalogTableView().get_row_at_index(1);
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(click(*row, [&] { return app->catalogScreens().size() == 2; }, 20));
  auto* level = dynamic_cast<BookStoreViewController*>(app->catalogScreens().back().get());
  ASSERT_NE(level, nullptr);
  EXPECT_FALSE(level->isHome());
  EXPECT_EQ(level->title(), "Renamed shop");
  ASSERT_TRUE(spinMainLoopUntil([&] { return level->hasAppeared() && !level->isLoading(); }));
  EXPECT_EQ(level->catalogItemRecords().size(), 5u);
  EXPECT_FALSE(other.requests().empty());
  EXPECT_TRUE(server.requests().empty());
  ASSERT_TRUE(click(app->bookStoreNavController()->backButton(), [&] { return app->catalogScreens().size() == 1; }));

  // Remove: the row's button, then the dialog's own Remove button.
  ASSERT_TRUE(click(*list->removeButton(1), [&] { return shownDialog(CatalogListViewController::kRemoveDialogTag); }));
  MyAlertView* remove = shownDialog(CatalogListViewController::kRemoveDialogTag);
  ASSERT_NE(remove, nullptr);
  Gtk::Button* confirm = buttonLabelled(*remove, Lang::get("Remove"));
  ASSERT_NE(confirm, nullptr);
  ASSERT_TRUE(click(*confirm, [&] { return list->catalogRows().size() == 1; }));
  EXPECT_TRUE(DbUtils().getCatalogList().empty());
}

TEST_F(CatalogListTest, ASuggestionIsAddedWithOneClickAndLeavesTheSuggestions) {
  const size_t offered = list->suggestionRows().size();
  ASSERT_GT(offered, 0u);
  const std::string url = list->suggestionRows()[0].url;
  ASSERT_TRUE(click(*list->suggestionButton(0), [&] { return list->catalogRows().size() == 2; }));
  EXPECT_EQ(list->catalogRows()[1].url, url);
  EXPECT_EQ(list->catalogRows()[1].title, CatalogDirectory::suggestions()[0].title);
  EXPECT_EQ(list->suggestionRows().size(), offered - 1);
}

// An address the list cannot take says why and changes nothing; Escape leaves a dialog.
TEST_F(CatalogListTest, AnAddressThatCannotBeAddedSaysWhy) {
  ASSERT_TRUE(click(list->addButton(), [&] { return shownDialog(CatalogListViewController::kAddDialogTag); }));
  MyAlertView* add = shownDialog(CatalogListViewController::kAddDialogTag);
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(XTestInput::key(*add, GDK_KEY_Escape));
  ASSERT_TRUE(spinMainLoopUntil([&] { return !add->get_visible(); }));
  EXPECT_EQ(list->catalogRows().size(), 1u);

  ASSERT_TRUE(click(list->addButton(), [&] { return shownDialog(CatalogListViewController::kAddDialogTag); }));
  add = shownDialog(CatalogListViewController::kAddDialogTag);
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(typeAndReturn(*add, server.url("/catalog/root.xml")));
  ASSERT_TRUE(XTestInput::key(*add, GDK_KEY_Return));
  MyAlertView* failure = nullptr;
  ASSERT_TRUE(spinMainLoopUntil([&] {
    failure = list->openDialog();
    return failure && failure->get_visible() && failure->get_title().raw() == Lang::get("CatalogNotChanged");
  }));
  EXPECT_NE(shownTexts(*failure).find(Lang::get("CatalogAlreadyListed")), std::string::npos) << shownTexts(*failure);
  EXPECT_EQ(list->catalogRows().size(), 1u);
  EXPECT_TRUE(DbUtils().getCatalogList().empty());
}

// An added catalog whose server asks for a Digest login with an "Authentication for OPDS"
// document: the dialog shows the document's title, the login typed there opens the level,
// its thumbnails come with it, and it is that catalog's login alone.
TEST_F(CatalogListTest, AnAddedCatalogsLoginIsItsOwn) {
  if (!passwordStoreWorks()) GTEST_SKIP() << "no Secret Service";
  other.requireAuth({"/", "ann", "s3cret", std::nullopt, std::nullopt, std::nullopt, true,
                     std::string(R"({"title":"Shop Library Card","authentication":[]})")});
  DbUtils& db = DbUtils::forThisThread();
  ASSERT_EQ(CatalogDirectory(db).add(other.url("/catalog/root.xml"), "Members' shop", 1).error, "");
  list->reloadData();
  ASSERT_EQ(list->catalogRows().size(), 2u);
  const std::string key = list->catalogRows()[1].loginKey;
  Gtk::ListBoxRow* row = list->catalogTableView().get_row_at_index(1);
  ASSERT_TRUE(click(*row, [&] { return app->catalogScreens().size() == 2; }, 20));
  auto* level = dynamic_cast<BookStoreViewController*>(app->catalogScreens().back().get());
  ASSERT_NE(level, nullptr);

  MyAlertView* login = nullptr;
  ASSERT_TRUE(spinMainLoopUntil([&] {
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
      if (auto* alert = dynamic_cast<MyAlertView*>(window); alert && alert->get_visible()) login = alert;
    return login != nullptr;
  }));
  EXPECT_EQ(login->get_title().raw(), "Shop Library Card");
  Gtk::Widget* user = login->viewWithTag(CatalogLogin::kUserNameFieldTag);
  ASSERT_NE(user, nullptr);
  ASSERT_TRUE(click(*user, [&] { return login->get_focus() && login->get_focus()->is_ancestor(*user); }));
  ASSERT_TRUE(typeAndReturn(*login, "ann"));
  ASSERT_TRUE(XTestInput::type(*login, "s3cret"));
  Gtk::Button* ok = buttonLabelled(*login, Lang::get("Ok"));
  ASSERT_NE(ok, nullptr);
  ASSERT_TRUE(click(*ok, [&] { return !level->isLoading() && level->catalogItemRecords().size() == 5; }));
  EXPECT_TRUE(other.requests().back().authorized);
  // The entries' thumbnails came with the login too.
  ASSERT_TRUE(spinMainLoopUntil([&] {
    for (const auto& request : other.requests())
      if (request.path.rfind("/thumbs/", 0) == 0 && request.authorized) return true;
    return false;
  }));

  // A book's detail page shows its cover, which came with the catalog's login.
  level->didSelectRowAtIndex(2);
  auto* detail = dynamic_cast<BookInfoViewController*>(app->catalogScreens().back().get());
  ASSERT_NE(detail, nullptr);
  ASSERT_TRUE(spinMainLoopUntil(
      [&] { return detail->bookInfoContent().find("src=\"data:image/png;base64,") != std::string::npos; }))
      << detail->bookInfoContent();
  bool coverAuthorized = false;
  for (const auto& request : other.requests())
    if (request.path.size() > 10 && request.path.rfind("-cover.png") == request.path.size() - 10)
      coverAuthorized = request.authorized;
  EXPECT_TRUE(coverAuthorized);

  // It is the catalog's login: not the configured server's way, not another catalog's.
  EXPECT_TRUE(CatalogLogin::loginForServer(other.baseUrl(), key).has_value());
  EXPECT_FALSE(CatalogLogin::loginForServer(other.baseUrl()).has_value());
  EXPECT_FALSE(CatalogLogin::loginForServer(other.baseUrl(), "another").has_value());
  // Removing the catalog forgets it.
  ASSERT_EQ(CatalogDirectory(db).remove(list->catalogRows()[1].catalogId).error, "");
  EXPECT_FALSE(CatalogLogin::loginForServer(other.baseUrl(), key).has_value());
}

}  // namespace
