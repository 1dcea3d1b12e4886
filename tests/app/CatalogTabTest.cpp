// The catalog tab in the real application window, against a catalog server on 127.0.0.1.
#include "app/AppDelegate.h"

#include "EpubFixture.h"
#include "RawHttpServer.h"
#include "TestCatalogServer.h"
#include "TestSupport.h"
#include "WidgetPixels.h"
#include "XTestInput.h"
#include "catalog/BookInfoViewController.h"
#include "catalog/CatalogLogin.h"
#include "catalog/RequestFailure.h"
#include "catalog/BookStoreViewController.h"
#include "catalog/CatalogListViewController.h"
#include "catalog/WebViewController.h"
#include "platform/Lang.h"
#include "platform/PasswordStore.h"
#include "platform/ScreenResources.h"
#include "prefs/AppSettings.h"
#include "reader/EPubViewController.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// Builds a one-chapter EPUB in memory, with twenty short paragraphs as its body. The title goes
// into the metadata as it stands, so a title with markup characters would have to be escaped by
// the caller.
std::string bookBytes(const std::string& title) {
  EpubFixture book;
  book.metadata = "<dc:title>" + title + "</dc:title><dc:creator>Ann Author</dc:creator>";
  std::string body;
  for (int i = 0; i < 20; ++i) body += "<p>Paragraph " + std::to_string(i) + " of a downloaded book.</p>";
  book.chapter("one", "one.html", body);
  return book.bytes();
}

// headerLinks come before the entries, at the level of the feed itself, which is where a link to
// the next page belongs. The arguments are inserted unescaped, so callers pass finished XML.
std::string feedPage(const std::string& base, const std::string& headerLinks, const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>T</title>"
         "<link rel=\"self\" href=\"" + base + "\"/>" + headerLinks + entries + "</feed>";
}

// The id ends up in both addresses: bookEntry("One", "b1") gives /thumbs/b1.png and
// /books/get.php?id=b1, which lets a test tell from the request log which row was served. The
// links are relative to the server's root, and extra takes further elements of the same entry.
std::string bookEntry(const std::string& title, const std::string& id, const std::string& extra = "") {
  return "<entry><title>" + title + "</title><author><name>Ann Author</name></author>"
         "<link rel=\"x-stanza-cover-image-thumbnail\" type=\"image/png\" href=\"/thumbs/" + id + ".png\"/>"
         "<link type=\"application/epub+zip\" href=\"/books/get.php?id=" + id + "\"/>" + extra + "</entry>";
}

// The alert on screen whose title starts with prefix; null when none is shown.
MyAlertView* shownAlert(const std::string& prefix = "") {
  // rfind with position 0 matches just at the start of the title, so it works as a starts-with
  // check. An empty prefix matches whatever the title is, which makes shownAlert() a test for no
  // alert at all. With several matches the first in the toplevel list is returned.
  for (Gtk::Window* window : Gtk::Window::list_toplevels())
    if (auto* alert = dynamic_cast<MyAlertView*>(window);
        alert && alert->get_visible() && alert->get_title().rfind(prefix, 0) == 0)
      return alert;
  return nullptr;
}

// Clicks a button through the test display, as a person would, once it is on screen.
bool clickButton(Gtk::Button& button) {
  // A button that is not mapped or has no width yet has no centre to click. For one of 80 by 30
  // the click goes to (40, 15). False means that it did not appear in time or that the click
  // failed.
  if (!spinMainLoopUntil([&] { return button.get_mapped() && button.get_width() > 0; })) return false;
  return XTestInput::click(button, button.get_width() / 2.0, button.get_height() / 2.0);
}

// The same for the button labelled label of row row of the message center's downloads.
bool clickDownloadRowButton(MessagesViewController& messages, int32_t row, const std::string& label) {
  // The button is looked up again on each pass of the loop, since the row may not exist yet when
  // the wait starts. Null counts as not ready and does not end the wait.
  Gtk::Button* button = nullptr;
  if (!spinMainLoopUntil([&] {
        button = messages.downloadRowButton(row, label);
        return button && button->get_mapped() && button->get_width() > 0;
      }))
    return false;
  return clickButton(*button);
}

// The first visible, mapped widget of type W under root that satisfies accept.
template <typename W>
W* findShown(Gtk::Widget& root, const std::function<bool(W&)>& accept) {
  // Walks the tree depth first: a child is tested before its own children, and they before its
  // next sibling. An unmapped child is skipped with everything below it, so a hidden label with
  // the right text is not found. The root itself is not tested.
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (!child->get_mapped()) continue;
    if (auto* widget = dynamic_cast<W*>(child); widget && accept(*widget)) return widget;
    if (W* found = findShown<W>(*child, accept)) return found;
  }
  return nullptr;
}

// Fixture that launches the real application with its catalog address pointing at a local server.
// The catalog screens form a stack whose bottom is the list of catalogs; the home level and deeper
// levels lie above it. The helpers push levels and run the main loop until they are ready, because
// pages, images and layout arrive while the loop runs.
class CatalogTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both settings are written before the application object is created, so that its launch
    // already finds them.
    AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", server.url("/catalog/root.xml"));
    AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
    app = std::make_unique<AppDelegate>(false);
    ASSERT_TRUE(app->launchForTesting());
    ASSERT_TRUE(spinMainLoopUntil([&] { return app->window()->get_mapped(); }));
  }
  void TearDown() override {
    // The application goes first, while the server and the temporary home still exist. The loop
    // then runs for 50 ms, as the condition stays false, to let work that was already queued
    // finish.
    app.reset();
    spinMainLoopUntil([] { return false; }, 50);
  }

  // The catalog tab's list of catalogs, then its home level: screens on the stack when a
  // test is back at the home level.
  static constexpr size_t kHomeDepth = 2;
  // Opens the catalog tab and, from its list of catalogs, the configured server's home level.
  BookStoreViewController* openHome() {
    // Returns as soon as the home level is pushed, without waiting for its page. Tests that expect
    // a login dialog rely on this, because the page cannot be listed before they answer it.
    app->selectTab("catalog");
    auto* list = app->catalogScreens().empty()
                     ? nullptr
                     : dynamic_cast<CatalogListViewController*>(app->catalogScreens().front().get());
    EXPECT_NE(list, nullptr);
    if (!list) return nullptr;
    list->openCatalog(0);
    return level(0);
  }
  // openHome, then waits for the home level to list its first page.
  BookStoreViewController* openCatalog() {
    BookStoreViewController* home = openHome();
    // Asks for both conditions, so that a level which has not come on screen yet does not pass for
    // one that has finished loading.
    EXPECT_TRUE(home && spinMainLoopUntil([&] { return home->hasAppeared() && !home->isLoading(); }));
    return home;
  }
  // The catalog level at index, from the home level (0) on.
  BookStoreViewController* level(size_t index) {
    // Index 0 of the stack is the list of catalogs, hence the offset of one. With two screens
    // level(0) is the home level and level(1) is null; a third screen becomes level(1). Comparing
    // index + 1 with the size also avoids an underflow on an empty stack.
    if (index + 1 >= app->catalogScreens().size()) return nullptr;
    return dynamic_cast<BookStoreViewController*>(app->catalogScreens()[index + 1].get());
  }
  // Null when the stack is empty or its top is a screen of another type, so it doubles as a check
  // of what was opened.
  template <typename Screen>
  Screen* top() {
    return app->catalogScreens().empty() ? nullptr : dynamic_cast<Screen*>(app->catalogScreens().back().get());
  }
  // Pushes a level for url and waits until its page is handled.
  BookStoreViewController* openLevel(const std::string& url, const std::string& title) {
    // Goes straight to a page that need not be linked from the home level. The wait ends on
    // failures as well as on listed pages, so callers still check the entries or the failure.
    CatalogInfo info;
    info.currentUrl = url;
    info.catalogTitle = title;
    app->pushViewController(BookStoreViewController::create(*app, info), false);
    auto* opened = top<BookStoreViewController>();
    EXPECT_TRUE(opened && spinMainLoopUntil([&] { return opened->hasAppeared() && !opened->isLoading(); }));
    return opened;
  }
  // Lets the list lay out and its idle work run.
  void settle(int ms = 300) { spinMainLoopUntil([] { return false; }, ms); }
  // The query of the last request for path.
  std::string lastQueryFor(const std::string& path) {
    // The loop does not stop at the first match, so the latest request wins. The result is empty
    // both when the path was not requested and when it was requested without a query.
    std::string query;
    for (const auto& request : server.requests())
      if (request.path == path) query = request.query;
    return query;
  }
  // Counts by the start of the path, unlike lastQueryFor, which needs the whole path. "/thumbs/"
  // therefore counts the thumbnails of all books together, "/thumbs/fine1.png" that of one.
  size_t requestsFor(const std::string& prefix) {
    size_t count = 0;
    for (const auto& request : server.requests())
      if (request.path.rfind(prefix, 0) == 0) ++count;
    return count;
  }

  TempHome home;
  TestCatalogServer server;
  std::unique_ptr<AppDelegate> app;
};

TEST_F(CatalogTabTest, NothingIsAskedOfTheServerBeforeTheTabOpens) {
  // Nothing signals that a request was not made, so the test gives the loop 200 ms in which a
  // stray one would reach the log.
  spinMainLoopUntil([] { return false; }, 200);
  EXPECT_TRUE(server.requests().empty());
  // The list of catalogs is on the stack from the launch on, before the tab is first selected.
  ASSERT_EQ(app->catalogScreens().size(), 1u);
  EXPECT_EQ(app->bookStoreNavController()->depth(), 1u);
  EXPECT_EQ(app->bookStoreNavController()->topTitle(), Lang::get("Catalogs"));
  // Opening the tab shows the list without contacting a server; that waits until a catalog is
  // chosen.
  app->selectTab("catalog");
  spinMainLoopUntil([] { return false; }, 200);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CatalogTabTest, BrowseLevelDetailDownloadAndRead) {
  server.setRejectBadIdentity(true);
  server.addBook("alice1", bookBytes("Alice Downloaded"));
  BookStoreViewController* home = openCatalog();
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(home->isHome());
  EXPECT_EQ(home->title(), Lang::get("BookStore"));
  // Other tests pick these entries by index: 0 leads to the Fiction level, 2 is the book alice1, 3
  // is the book sanguo2, whose download fails, and 4 is a web page.
  ASSERT_EQ(home->catalogItemRecords().size(), 5u);
  EXPECT_EQ(home->numberOfRows(), 5);
  EXPECT_EQ(app->bookStoreNavController()->topTitle(), Lang::get("BookStore"));
  // The row count is known as soon as the page is parsed, but the row widgets exist only after
  // layout, hence the wait.
  ASSERT_TRUE(spinMainLoopUntil([&] { return home->visibleRows().size() == 5; })) << home->visibleRows().size();

  home->didSelectRowAtIndex(0);
  // level(1) is null until the new level has been pushed, so it is tested before it is used.
  ASSERT_TRUE(spinMainLoopUntil([&] { return level(1) && level(1)->hasAppeared() && !level(1)->isLoading(); }));
  EXPECT_FALSE(level(1)->isHome());
  EXPECT_EQ(level(1)->title(), "Fiction");
  EXPECT_EQ(app->bookStoreNavController()->depth(), kHomeDepth + 1);
  app->bookStoreNavController()->pop();
  ASSERT_TRUE(spinMainLoopUntil([&] { return app->catalogScreens().size() == kHomeDepth; }));

  // Popping the Fiction level left the home level's entries in place, so the same object can open
  // the next one.
  home->didSelectRowAtIndex(2);
  auto* detail = top<BookInfoViewController>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->buttonState(), BookInfoViewController::ButtonState::Download);
  detail->downloadBtnPressed();
  // The second press must change nothing: one download runs, one message is counted, and the
  // server later shows a single request under /books/.
  detail->downloadBtnPressed();
  // The loop does not run between the presses and these checks, so the counters, the badge and the
  // button have to change within the press itself.
  EXPECT_EQ(app->downloads()->runningCount(), 1u);
  EXPECT_EQ(app->downloads()->messageCount(), 1);
  EXPECT_EQ(app->tabBarController()->badge("messages"), 1);
  EXPECT_EQ(detail->buttonState(), BookInfoViewController::ButtonState::Downloading);
  // The button offers the book once the download has ended. The badge and the message count must
  // then be back at 0 and the book must be in the database.
  ASSERT_TRUE(spinMainLoopUntil([&] { return detail->buttonState() == BookInfoViewController::ButtonState::Open; }));
  EXPECT_EQ(requestsFor("/books/"), 1u);
  EXPECT_EQ(app->downloads()->messageCount(), 0);
  EXPECT_EQ(app->tabBarController()->badge("messages"), 0);
  EXPECT_TRUE(DbUtils().isBookExists("alice1"));
  EXPECT_TRUE(server.requests().back().identityValid);

  detail->openBook();
  ASSERT_TRUE(app->isShowingReader());
  EPubViewController* reader = app->reader();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->loadedBookId(), "alice1");
}

TEST_F(CatalogTabTest, NextPageWhenTheListReachesItsEndAndNothingAfterTheLastPage) {
  std::string entries;
  // Forty entries make the list taller than the window. A list that fitted would stand at its end
  // from the start and could ask for the next page before the test scrolls.
  for (int i = 0; i < 40; ++i) entries += bookEntry("Book " + std::to_string(i), "long" + std::to_string(i));
  server.setPage("/catalog/long.xml",
                 feedPage(server.baseUrl(), "<link rel=\"next\" href=\"/catalog/long2.xml\"/>", entries));
  // The second page has no next link, which has to clear nextPageUrl and so end the paging.
  server.setPage("/catalog/long2.xml", feedPage(server.baseUrl(), "", bookEntry("Last book", "last")));
  openCatalog();
  BookStoreViewController* level = openLevel(server.url("/catalog/long.xml"), "Long");
  ASSERT_EQ(level->catalogItemRecords().size(), 40u);
  settle();
  // Checked after settling, so a next page fetched too early would already be in the log.
  EXPECT_EQ(requestsFor("/catalog/long2.xml"), 0u);

  // Scrolled to the end: once the list stands still the next page loads, with the loading
  // row below the entries meanwhile; a second stop at the end starts nothing more.
  Glib::RefPtr<Gtk::Adjustment> adjustment =
      dynamic_cast<Gtk::ScrolledWindow*>(level->view().get_last_child())->get_vadjustment();
  // The largest value an adjustment can take is upper minus page size: with 2000 pixels of content
  // and 500 visible, the end is at 1500.
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  EXPECT_TRUE(level->isScrolling());
  // Loading does not begin with the scroll itself. The list first has to count as standing still,
  // which happens while the loop runs.
  ASSERT_TRUE(spinMainLoopUntil([&] { return level->isLoading(); }));
  // The 40 entries and the loading row.
  EXPECT_EQ(level->numberOfRows(), 41);
  // A further stop at the end while the page is still loading; the single request counted below
  // shows that it started no second load.
  level->scrollViewDidEndDragging(false);
  ASSERT_TRUE(spinMainLoopUntil([&] { return !level->isLoading(); }));
  EXPECT_EQ(requestsFor("/catalog/long2.xml"), 1u);
  ASSERT_EQ(level->catalogItemRecords().size(), 41u);
  EXPECT_EQ(level->catalogItemRecords().back()->title, "Last book");
  EXPECT_FALSE(level->catalogInfo().nextPageUrl.has_value());
  settle();
  // The new page moved the end, so the position is computed again from the adjustment. This time
  // there is no further page, and the stop must start nothing.
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  settle();
  level->scrollViewDidEndDragging(false);
  EXPECT_FALSE(level->isLoading());
  EXPECT_EQ(requestsFor("/catalog/long2.xml"), 1u);
}

TEST_F(CatalogTabTest, SearchSendsTheTermsEscapedInUtf8) {
  BookStoreViewController* home = openCatalog();
  ASSERT_TRUE(home->barItem());
  home->searchBtnClicked();
  // The search field takes the place of the navigation bar, which has to return once the search is
  // sent.
  EXPECT_TRUE(app->bookStoreNavController()->isBarHidden());
  home->searchBarSearchButtonClicked("moby dick");
  EXPECT_FALSE(app->bookStoreNavController()->isBarHidden());
  auto* results = top<BookStoreViewController>();
  // The results get a level of their own, and the home level stays below it with its entries.
  ASSERT_NE(results, home);
  ASSERT_TRUE(spinMainLoopUntil([&] { return results->hasAppeared() && !results->isLoading(); }));
  EXPECT_EQ(results->title(), Lang::get("SearchResult"));
  EXPECT_EQ(results->catalogItemRecords().size(), 1u);
  // A space has to travel as %20, not as a plus sign.
  EXPECT_EQ(lastQueryFor("/catalog/search.xml"), "q=moby%20dick");
  // Two words of two Chinese characters, given as UTF-8 bytes. Escaping works byte by byte, so the
  // first character, E4 B8 89, becomes %E4%B8%89.
  home->searchBarSearchButtonClicked("\xE4\xB8\x89\xE5\x9B\xBD \xE6\xBC\x94\xE4\xB9\x89");
  auto* chinese = top<BookStoreViewController>();
  ASSERT_TRUE(spinMainLoopUntil([&] { return chinese->hasAppeared() && !chinese->isLoading(); }));
  EXPECT_EQ(lastQueryFor("/catalog/search.xml"), "q=%E4%B8%89%E5%9B%BD%20%E6%BC%94%E4%B9%89");
  size_t levels = app->catalogScreens().size();
  // Terms of nothing but spaces are dropped: no level is pushed, so the stack keeps its size.
  home->searchBarSearchButtonClicked("  ");
  EXPECT_EQ(app->catalogScreens().size(), levels);
}

TEST_F(CatalogTabTest, RefusedConnectionShowsTheErrorAndOfflineSaysSo) {
  std::string deadUrl;
  {
    // This server lives just until the end of the block. Its address stays well formed, but nobody
    // listens there afterwards, so the connection is refused at once instead of timing out.
    TestCatalogServer gone;
    deadUrl = gone.url("/catalog/root.xml");
  }
  openCatalog();
  BookStoreViewController* level = openLevel(deadUrl, "Gone");
  EXPECT_TRUE(level->isConnError());
  // The one row stands for the error, as no entry was listed.
  EXPECT_EQ(level->numberOfRows(), 1);
  MyAlertView* alert = shownAlert(Lang::get("InfoConnectError"));
  ASSERT_NE(alert, nullptr);
  alert->dismissWithClickedButtonIndex(0);
  // Being offline gets the application's own localized text and the detail is dropped. Other
  // connection errors keep the message they came with, here "refused".
  EXPECT_EQ(BookStoreViewController::errorDescription({HttpError::kNotConnectedToInternet, "resolver failed"}),
            Lang::get("No Connection Error"));
  EXPECT_EQ(BookStoreViewController::errorDescription({HttpError::kCannotConnectToHost, "refused"}), "refused");
}

// A page that cannot be listed says why in its row, with Retry, in place of "NullCatalog":
// no alert, no parser message, nothing of a cut body listed. Retry asks again.
TEST_F(CatalogTabTest, APageThatCannotBeListedSaysWhyWithRetry) {
  std::string xtest;
  // The Retry button is clicked through the test display, which needs the XTEST extension; xtest
  // receives the reason when it cannot be used.
  if (!XTestInput::available(&xtest)) GTEST_SKIP() << xtest;
  std::string many;
  // The loop includes 10000, which makes 10001 entries, one more than a page may have.
  for (int i = 0; i <= 10000; ++i) many += bookEntry("Book", "m" + std::to_string(i));
  // The body is no feed either, but the status has to be reported, not the failed parsing.
  server.setPage("/catalog/broken.xml", "<h1>Oops</h1>", "text/html", 500);
  server.setPage("/catalog/html.xml", "<!DOCTYPE html><html><body><p>Welcome to our shop</body></html>", "text/html");
  // A complete feed with a proper entry, followed by 17 MiB of spaces. The entry "Cut" lies well
  // within the limit, and it still must not be listed once the page turns out to be too large.
  server.setPage("/catalog/huge.xml", feedPage(server.baseUrl(), "", bookEntry("Cut", "c1")) +
                                          std::string(17u * 1024 * 1024, ' '));
  std::string endlessHead = feedPage(server.baseUrl(), "", bookEntry("Endless", "e1"));
  // Cuts the closing tag, so that the repeated entries follow inside a feed that is still open.
  // Such a page has no end to wait for, so the limit has to act while the data is coming in.
  endlessHead.resize(endlessHead.size() - std::string("</feed>").size());
  server.setEndlessPage("/catalog/endless.xml", endlessHead, bookEntry("Again", "e2"));
  server.setPage("/catalog/many.xml", feedPage(server.baseUrl(), "", many));
  struct Case {
    std::string path;
    std::string says;
  } cases[] = {
      {"/catalog/gone.xml", "The catalog answered 404 Not Found"},
      {"/catalog/broken.xml", "The catalog answered 500 Internal Server Error"},
      {"/catalog/html.xml", "This is not a catalog page"},
      {"/catalog/huge.xml", "This catalog page is larger than 16 MB"},
      {"/catalog/endless.xml", "This catalog page is larger than 16 MB"},
      {"/catalog/many.xml", "This catalog page has more than 10000 entries"},
  };
  openCatalog();
  // The first case needs no setup: gone.xml was not given to the server, so it answers 404. The
  // popping at the end of the loop lets the next case start from the home level again.
  for (const Case& c : cases) {
    BookStoreViewController* level = openLevel(server.url(c.path), "Failing");
    ASSERT_NE(level, nullptr) << c.path;
    // A failure that is not set in time names the path, which tells the cases apart in the test's
    // output.
    ASSERT_TRUE(spinMainLoopUntil([&] { return level->pageFailure().has_value(); })) << c.path;
    // The reason is known before its row is laid out, and findShown below sees just mapped
    // widgets.
    settle(100);
    EXPECT_EQ(level->pageFailure(), c.says) << c.path;
    EXPECT_TRUE(level->catalogItemRecords().empty()) << c.path;
    EXPECT_EQ(level->numberOfRows(), 1) << c.path;
    // Without a prefix this rules out an alert of any title; the reason belongs in the row.
    EXPECT_EQ(shownAlert(), nullptr) << c.path;
    // The whole text has to match, so a parser message appended to the reason would make the
    // search fail.
    auto* label = findShown<Gtk::Label>(level->view(), [&](Gtk::Label& l) { return l.get_text().raw() == c.says; });
    EXPECT_NE(label, nullptr) << c.path;
    EXPECT_EQ(findShown<Gtk::Label>(level->view(), [](Gtk::Label& l) { return l.get_text().raw() == Lang::get("NullCatalog"); }),
              nullptr) << c.path;
    EXPECT_NE(findShown<Gtk::Button>(level->view(), [](Gtk::Button& b) { return b.get_label().raw() == Lang::get("Retry"); }),
              nullptr) << c.path;
    app->bookStoreNavController()->pop();
    ASSERT_TRUE(spinMainLoopUntil([&] { return app->catalogScreens().size() == kHomeDepth; }));
  }

  // The server mends its page; a real click on Retry lists it.
  BookStoreViewController* level = openLevel(server.url("/catalog/broken.xml"), "Mended");
  ASSERT_TRUE(level->pageFailure().has_value());
  // The address is the same but now answers with a proper feed. The level does not notice by
  // itself, which is why its failure has to stay until Retry is clicked.
  server.setPage("/catalog/broken.xml", feedPage(server.baseUrl(), "", bookEntry("Mended book", "fixed1")));
  settle(100);
  auto* retry = findShown<Gtk::Button>(level->view(), [](Gtk::Button& b) { return b.get_label().raw() == Lang::get("Retry"); });
  ASSERT_NE(retry, nullptr);
  // The window is moved clear of other windows on the first try; the click lands once it is there.
  ASSERT_TRUE(spinMainLoopUntil([&] { return clickButton(*retry); }, 3000)) << "another window covers the button";
  ASSERT_TRUE(spinMainLoopUntil([&] { return level->catalogItemRecords().size() == 1; }));
  // A successful retry has to clear the failure as well as list the entry; otherwise the level
  // would hold both.
  EXPECT_FALSE(level->pageFailure().has_value());
  EXPECT_EQ(level->catalogItemRecords()[0]->title, "Mended book");
}

TEST_F(CatalogTabTest, ParseErrorShowsTheSheetOverTheEntriesAndGoesBack) {
  // The feed is complete and is followed by the start of another entry after the closing tag,
  // which is not well-formed XML. The parser has delivered both books by the time it meets the
  // error, so here, unlike with a page that is refused as a whole, the entries are listed.
  server.setPage("/catalog/broken.xml",
                 feedPage(server.baseUrl(), "", bookEntry("One", "b1") + bookEntry("Two", "b2")) + "<entry><title>");
  openCatalog();
  BookStoreViewController* level = openLevel(server.url("/catalog/broken.xml"), "Broken");
  ASSERT_TRUE(spinMainLoopUntil([&] { return level->catalogItemRecords().size() == 2; }));
  MyAlertView* sheet = nullptr;
  // The assignment inside the condition keeps the sheet that ended the wait for use after it.
  ASSERT_TRUE(spinMainLoopUntil([&] { return (sheet = shownAlert(Lang::get("CatalogParseError"))) != nullptr; }));
  // The level stays on the stack as long as the sheet is open; answering the sheet is what goes
  // back.
  EXPECT_EQ(app->catalogScreens().size(), kHomeDepth + 1);
  sheet->dismissWithClickedButtonIndex(0);
  ASSERT_TRUE(spinMainLoopUntil([&] { return app->catalogScreens().size() == kHomeDepth; }));
}

TEST_F(CatalogTabTest, LoginDialogThenTheLevelLoadsAgain) {
  if (!passwordStoreWorks()) GTEST_SKIP() << "no Secret Service";
  // Without this a password kept by an earlier test could answer the challenge, and the dialog
  // would not appear.
  PasswordStore::deletePassword("catalogPassword");
  server.requireAuth({"/catalog/", "ann", "right", "Members", "Please sign in", std::nullopt});
  BookStoreViewController* home = openHome();
  MyAlertView* login = nullptr;
  ASSERT_TRUE(spinMainLoopUntil([&] { return (login = shownAlert("Members")) != nullptr; }));
  ASSERT_NE(home, nullptr);
  // While the dialog waits, the level has ended its first load and counts as having a connection
  // error.
  EXPECT_TRUE(home->isConnError());
  EXPECT_FALSE(home->isLoading());
  dynamic_cast<Gtk::Entry*>(login->viewWithTag(CatalogLogin::kUserNameFieldTag))->set_text("ann");
  dynamic_cast<Gtk::Entry*>(login->viewWithTag(CatalogLogin::kPasswordFieldTag))->set_text("right");
  login->dismissWithClickedButtonIndex(1);
  // The level loads again by itself after the login, in the same object, so home is still valid.
  // The five entries show that the second attempt got through.
  ASSERT_TRUE(spinMainLoopUntil([&] { return home->catalogItemRecords().size() == 5; }));
  EXPECT_FALSE(home->isConnError());
  EXPECT_TRUE(server.requests().back().authorized);
}

// The server people host, as the app meets it: the login its catalog asks for, a book of its
// library folder downloaded and opened, and the reading position synchronised into the
// user's own rows on the server.
TEST_F(CatalogTabTest, BrowsesDownloadsAndSynchronisesWithLeafwrightServer) {
  if (!passwordStoreWorks()) GTEST_SKIP() << "no Secret Service";
  PasswordStore::deletePassword("catalogPassword");
  const std::string shelf = home.path() + "/shelf";
  fs::create_directories(shelf);
  // The file name matters: the book id expected further down is computed from "alice.epub", not
  // from the title or the content.
  ASSERT_TRUE(writeFile(shelf + "/alice.epub", bookBytes("Served Alice")));
  ChildProcess process;
  // Starts the server as a separate process, with its own database, the shelf folder and one
  // account. An empty address means that it did not start.
  const std::string base = startLeafwrightServer(process, home.path() + "/server.sqlite", shelf, {{"ann", "right"}});
  ASSERT_FALSE(base.empty());
  // The application was already launched with the address of the test server. The changed setting
  // still takes effect, because the catalog is opened only after this line.
  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", base + "/catalog");

  BookStoreViewController* catalog = openHome();
  ASSERT_NE(catalog, nullptr);
  MyAlertView* login = nullptr;
  // No prefix is given, so the login dialog is accepted under whatever title the server sends; no
  // other alert is expected at this point.
  ASSERT_TRUE(spinMainLoopUntil([&] { return (login = shownAlert()) != nullptr; }));
  dynamic_cast<Gtk::Entry*>(login->viewWithTag(CatalogLogin::kUserNameFieldTag))->set_text("ann");
  dynamic_cast<Gtk::Entry*>(login->viewWithTag(CatalogLogin::kPasswordFieldTag))->set_text("right");
  login->dismissWithClickedButtonIndex(1);
  // The "Authors" level, then the book.
  ASSERT_TRUE(spinMainLoopUntil([&] { return catalog->catalogItemRecords().size() == 2; }));
  EXPECT_EQ(catalog->catalogItemRecords()[1]->title, "Served Alice");

  catalog->didSelectRowAtIndex(1);
  auto* detail = top<BookInfoViewController>();
  ASSERT_NE(detail, nullptr);
  detail->downloadBtnPressed();
  ASSERT_TRUE(spinMainLoopUntil([&] { return detail->buttonState() == BookInfoViewController::ButtonState::Open; }));
  // The client takes its id from the server's download address, so the same value has to turn up
  // in the local database, in the reader and in the server's table.
  const std::string bookId = MiscUtils::MD5_16("alice.epub");
  EXPECT_TRUE(DbUtils().isBookExists(bookId));
  detail->openBook();
  ASSERT_TRUE(app->isShowingReader());
  EXPECT_EQ(app->reader()->loadedBookId(), bookId);

  MessagesViewController* messages = app->messagesViewController();
  // Row 1 of section 0 starts the exchange and also shows its outcome. The book was opened just
  // before, so there is a reading position to send.
  messages->didSelectRow(0, 1);
  // An exchange with the separate process gets up to 20 seconds, more than the default wait.
  ASSERT_TRUE(spinMainLoopUntil([&] { return !messages->isSynchronizing(); }, 20000));
  EXPECT_EQ(messages->rowDetail(0, 1).find(Lang::get("SyncNotStored")), std::string::npos);
  // Ann's rows on the server now hold the book's reading position.
  ToolResult rows = runProgram({"sqlite3", home.path() + "/server.sqlite",
                                "select username || ' ' || bookid from readinginfo where rowkey = '" + bookId + "|0'"});
  // The comparison covers the whole output: one line with the user's name and the book id. A
  // missing row, a second one or a row under another user would make it fail.
  EXPECT_EQ(rows.out, "ann " + bookId + "\n") << rows.err;
}

// A level of the catalog server redirected to another server that asks for a login: the
// dialog names that server and says the password would travel unencrypted; the login typed
// there goes to it alone, and the catalog server's own login stays as it was.
TEST_F(CatalogTabTest, TheLoginDialogNamesTheRedirectedServerAndItsLoginGoesOnlyThere) {
  if (!passwordStoreWorks()) GTEST_SKIP() << "no Secret Service";
  // Gives the catalog server a login of its own, so that the test can see whether the redirect
  // sends it along or the new login overwrites it.
  ASSERT_TRUE(CatalogLogin::storeCredentials(server.baseUrl(), "ann", "pw-a"));
  TestCatalogServer other;
  other.requireAuth({"/catalog/", "bob", "pw-b", "Other shop", "Members only", std::nullopt});
  server.setRedirect("/moved/root.xml", other.url("/catalog/root.xml"));
  openCatalog();
  CatalogInfo info;
  info.currentUrl = server.url("/moved/root.xml");
  info.catalogTitle = "Moved";
  // Pushed without openLevel, so the test goes straight on to the dialog and does not first wait
  // for the page.
  app->pushViewController(BookStoreViewController::create(*app, info), false);
  auto* moved = top<BookStoreViewController>();
  MyAlertView* login = nullptr;
  ASSERT_TRUE(spinMainLoopUntil([&] { return (login = shownAlert("Other shop")) != nullptr; }));
  std::string texts = shownTexts(*login);
  EXPECT_NE(texts.find("Members only"), std::string::npos) << texts;
  // Both servers run on the same host and differ in their port, so the dialog has to show enough
  // of the address to tell them apart.
  EXPECT_NE(texts.find(CatalogLogin::serverOf(other.baseUrl())), std::string::npos) << texts;
  EXPECT_NE(texts.find(Lang::get("LoginUnencrypted")), std::string::npos) << texts;
  dynamic_cast<Gtk::Entry*>(login->viewWithTag(CatalogLogin::kUserNameFieldTag))->set_text("bob");
  dynamic_cast<Gtk::Entry*>(login->viewWithTag(CatalogLogin::kPasswordFieldTag))->set_text("pw-b");
  login->dismissWithClickedButtonIndex(1);
  ASSERT_TRUE(spinMainLoopUntil([&] { return moved->catalogItemRecords().size() == 5; }));
  EXPECT_EQ(shownAlert(Lang::get("LoginNotSaved")), nullptr);
  EXPECT_TRUE(other.requests().back().authorized);
  // The catalog server did not ask for a login, so neither its own stored password nor bob's may
  // appear in a request to it.
  for (const auto& request : server.requests())
    EXPECT_FALSE(findHttpHeader(request.headers, "Authorization")) << request.path;
  // The two logins differ in server port alone. Reading both back shows that storing the second
  // did not replace the first.
  EXPECT_EQ(CatalogLogin::loginForServer(server.baseUrl())->password, "pw-a");
  EXPECT_EQ(CatalogLogin::loginForServer(other.baseUrl())->password, "pw-b");
}

// A desktop without a "login" keyring: the typed login serves at once, and the user is
// told, once, that it was not saved.
TEST_F(CatalogTabTest, WithoutADefaultKeyringTheLoginServesAtOnceAndTheUserIsToldOnce) {
  // The order matters: the keyring is dropped only after the store has proved to work, and a
  // failure of either call skips the test.
  if (!passwordStoreWorks() || !dropDefaultKeyring()) GTEST_SKIP() << "no Secret Service of the tests' own";
  // The next case finds a keyring again.
  struct Restore {
    // Runs on every way out of the test body, also when an ASSERT returns early, so the keyring
    // does not stay missing for the tests that follow.
    ~Restore() { passwordStoreWorks(); }
  } restore;
  // Both rounds use a new server, for which no login has been typed yet, so the dialog appears
  // again. With one server the second round could be answered by the login of the first.
  for (int attempt = 0; attempt < 2; ++attempt) {
    TestCatalogServer shop;
    shop.requireAuth({"/catalog/", "ann", "right", "Members", "Please sign in", std::nullopt});
    // In the second round the stack is already back at the home level, so the catalog is not
    // opened again.
    if (attempt == 0) openCatalog();
    CatalogInfo info;
    info.currentUrl = shop.url("/catalog/root.xml");
    info.catalogTitle = "Shop";
    app->pushViewController(BookStoreViewController::create(*app, info), false);
    auto* shopLevel = top<BookStoreViewController>();
    MyAlertView* login = nullptr;
    ASSERT_TRUE(spinMainLoopUntil([&] { return (login = shownAlert("Members")) != nullptr; })) << attempt;
    dynamic_cast<Gtk::Entry*>(login->viewWithTag(CatalogLogin::kUserNameFieldTag))->set_text("ann");
    dynamic_cast<Gtk::Entry*>(login->viewWithTag(CatalogLogin::kPasswordFieldTag))->set_text("right");
    login->dismissWithClickedButtonIndex(1);
    // The list fills although the password could not be stored; the typed login is used directly.
    ASSERT_TRUE(spinMainLoopUntil([&] { return shopLevel->catalogItemRecords().size() == 5; })) << attempt;
    EXPECT_TRUE(shop.requests().back().authorized) << attempt;
    MyAlertView* notice = shownAlert(Lang::get("LoginNotSaved"));
    if (attempt == 0) {
      ASSERT_NE(notice, nullptr) << "the user is told the password was not saved";
      // Closing the notice matters for the second round, which would otherwise find this one still
      // on screen.
      notice->dismissWithClickedButtonIndex(0);
    } else {
      EXPECT_EQ(notice, nullptr) << "told once only";
    }
    // Leaves the level while its server still exists; the server goes at the end of the round.
    app->bookStoreNavController()->pop();
    ASSERT_TRUE(spinMainLoopUntil([&] { return app->catalogScreens().size() == kHomeDepth; }));
  }
}

TEST_F(CatalogTabTest, ThumbnailsOnlyForRowsOnScreenAndFromTheCacheAfterwards) {
  std::string entries;
  for (int i = 0; i < 40; ++i) entries += bookEntry("Book " + std::to_string(i), "t" + std::to_string(i));
  server.setPage("/catalog/many.xml", feedPage(server.baseUrl(), "", entries));
  openCatalog();
  // Lets the home level fetch its own thumbnails first. The log is then cleared, so the counts
  // below belong to the new level alone.
  settle();
  server.clearRequests();
  BookStoreViewController* level = openLevel(server.url("/catalog/many.xml"), "Many");
  // The request count is part of the condition because an empty list of running image downloads is
  // also what the level has before the first one starts.
  ASSERT_TRUE(spinMainLoopUntil([&] { return !level->visibleRows().empty() && level->imageDownloadsInProgress().empty() &&
                                             requestsFor("/thumbs/") > 0; }));
  settle();
  std::vector<int> visible = level->visibleRows();
  // If all 40 rows were on screen, the next check would say nothing about rows outside it.
  ASSERT_LT(visible.size(), 40u);
  EXPECT_EQ(requestsFor("/thumbs/"), visible.size());
  for (const auto& request : server.requests())
    if (request.path.rfind("/thumbs/", 0) == 0) EXPECT_FALSE(findHttpHeader(request.headers, "Reader-Accept-Language"));
  // A record takes the size of its thumbnail once the image is there, here a height of 30; until
  // then it has the placeholder's size.
  ASSERT_TRUE(spinMainLoopUntil([&] { return level->catalogItemRecords()[0]->thumbSize.height == 30; }));

  // Rows drawn while the list moves keep the placeholder until it stops.
  Glib::RefPtr<Gtk::Adjustment> adjustment =
      dynamic_cast<Gtk::ScrolledWindow*>(level->view().get_last_child())->get_vadjustment();
  size_t before = requestsFor("/thumbs/");
  // Jumps to the middle, where rows without a thumbnail appear. The 60 ms that follow have to be
  // shorter than the pause after which the list counts as stopped, or the check for no new request
  // would fail.
  adjustment->set_value(adjustment->get_upper() / 2);
  spinMainLoopUntil([] { return false; }, 60);
  EXPECT_EQ(requestsFor("/thumbs/"), before);
  ASSERT_TRUE(spinMainLoopUntil([&] { return requestsFor("/thumbs/") > before; }));

  ASSERT_TRUE(spinMainLoopUntil([&] { return level->imageDownloadsInProgress().empty(); }));
  // Remembers which thumbnails were fetched, as the reopened list may also show rows that were not
  // on screen before and rightly ask for theirs.
  std::set<std::string> fetched;
  for (const auto& request : server.requests())
    if (request.path.rfind("/thumbs/", 0) == 0) fetched.insert(request.path);
  server.clearRequests();
  app->bookStoreNavController()->pop();
  BookStoreViewController* again = openLevel(server.url("/catalog/many.xml"), "Many again");
  settle();
  EXPECT_FALSE(again->visibleRows().empty());
  // No thumbnail in the set may be requested again. The request for the feed page itself passes,
  // since the set holds just paths under /thumbs/.
  for (const auto& request : server.requests()) EXPECT_EQ(fetched.count(request.path), 0u) << request.path;
  // The size is right although the log has no request for this image, so it was read from the
  // cache.
  EXPECT_EQ(again->catalogItemRecords()[0]->thumbSize.height, 30);
}

// A thumbnail that declares 20000 x 20000 pixels leaves its row with the placeholder and
// the app's memory where it was; the row beside it shows its own thumbnail.
TEST_F(CatalogTabTest, AThumbnailBombKeepsThePlaceholder) {
  // The file is small, but 20000 x 20000 pixels at four bytes each would take 1.6 GB once decoded.
  server.setPage("/thumbs/bomb1.png", declaredHugePng(20000, 20000), "image/png");
  server.setPage("/catalog/bomb.xml", feedPage(server.baseUrl(), "", bookEntry("Bomb", "bomb1") + bookEntry("Fine", "fine1")));
  openCatalog();
  // Measured after the home level is listed, so the memory for starting up and for the first
  // screens is not counted.
  long before = peakMemoryKb();
  BookStoreViewController* level = openLevel(server.url("/catalog/bomb.xml"), "Bomb");
  // Both images have to be requested exactly once and dealt with, so a refused image is not tried
  // again in a loop.
  ASSERT_TRUE(spinMainLoopUntil([&] { return requestsFor("/thumbs/bomb1.png") == 1 && requestsFor("/thumbs/fine1.png") == 1 &&
                                             level->imageDownloadsInProgress().empty(); }))
      << requestsFor("/thumbs/bomb1.png") << " " << requestsFor("/thumbs/fine1.png") << " "
      << level->imageDownloadsInProgress().size() << " visible " << level->visibleRows().size();
  ASSERT_TRUE(spinMainLoopUntil([&] { return level->catalogItemRecords()[1]->thumbSize.height == 30; }));
  settle();
  Glib::RefPtr<Gdk::Texture> placeholder = ScreenResources::loadTexture("images/Placeholder.png");
  ASSERT_TRUE(placeholder);
  // Compared with the real placeholder, so the test holds if that picture is replaced by one of
  // another size.
  EXPECT_EQ(level->catalogItemRecords()[0]->thumbSize.width, placeholder->get_width());
  EXPECT_EQ(level->catalogItemRecords()[0]->thumbSize.height, placeholder->get_height());
  // The refused image must not stay in the cache, from where a later visit to the page would load
  // it.
  EXPECT_FALSE(MiscUtils::isFileExists(MiscUtils::getCachedThumbImagePath(server.url("/thumbs/bomb1.png"))));
  // The peak does not fall again, so even a large block that was freed at once would show. The
  // limit is 128 MiB, far below the 1.6 GB of the decoded picture.
  EXPECT_LT(peakMemoryKb() - before, 128 * 1024) << "KB taken";
}

TEST_F(CatalogTabTest, FailedDownloadOffersTheDownloadAgainAndLeavesNothing) {
  BookStoreViewController* home = openCatalog();
  home->didSelectRowAtIndex(3);
  auto* detail = top<BookInfoViewController>();
  ASSERT_NE(detail, nullptr);
  detail->downloadBtnPressed();
  // The press has already switched the button to Downloading, so seeing Download here means that
  // the attempt has ended.
  ASSERT_TRUE(spinMainLoopUntil([&] { return detail->buttonState() == BookInfoViewController::ButtonState::Download; }));
  EXPECT_FALSE(detail->isDownloading());
  EXPECT_TRUE(app->downloads()->runningCount() == 0);
  EXPECT_EQ(app->tabBarController()->badge("messages"), 0);
  EXPECT_FALSE(DbUtils().isBookExists("sanguo2"));
  std::error_code error;
  // The error_code forms do not throw: if the folder does not exist, the iterator equals the end
  // and the loop does nothing. Empty folders may remain, but a regular file, such as a partial
  // download, fails the test.
  for (auto it = fs::recursive_directory_iterator(MiscUtils::getBooksPath(), error);
       it != fs::recursive_directory_iterator(); it.increment(error))
    EXPECT_FALSE(it->is_regular_file()) << it->path();
}

// A failed download stays in the message center with its reason, told in a toast when the
// message center is not on screen, until Retry (which downloads it) or Remove.
TEST_F(CatalogTabTest, AFailedDownloadStaysInTheMessageCenterUntilRetriedOrRemoved) {
  MessagesViewController* messages = app->messagesViewController();
  auto item = std::make_shared<CatalogItem>();
  item->itemType = CatalogItem::kBook;
  item->title = "Later Book";
  // The server does not have this book yet, so the first attempt ends with 404.
  item->bookUrl = server.bookUrl("later1");
  // Another tab is in front, which is the case in which a failure has to be told in a toast.
  app->selectTab("library");
  app->startBookDownload(item);
  ASSERT_TRUE(spinMainLoopUntil([&] { return app->downloads()->runningCount() == 0; }));
  ASSERT_EQ(app->downloads()->failures().size(), 1u);
  // The badge counts downloads that are under way, so a failed one does not keep it up even though
  // its row stays.
  EXPECT_EQ(app->tabBarController()->badge("messages"), 0);
  EXPECT_EQ(messages->rowTitle(1, 0), "Later Book");
  const std::string detail = messages->rowDetail(1, 0);
  // The detail starts with the localized text for the time of the failure and has the reason after
  // it, so the two are checked separately.
  EXPECT_EQ(detail.rfind(Lang::get("FailedAt"), 0), 0u) << detail;
  EXPECT_NE(detail.find(RequestFailure::forStatus(404, "Not Found")), std::string::npos) << detail;
  EXPECT_NE(app->lastToast().find("Later Book"), std::string::npos) << app->lastToast();
  EXPECT_NE(app->lastToast().find(RequestFailure::forStatus(404, "Not Found")), std::string::npos) << app->lastToast();

  // From here on the same address works, so Retry can succeed without a change to the item.
  server.addBook("later1", bookBytes("Later Book"));
  app->selectTab("messages");
  ASSERT_TRUE(clickDownloadRowButton(*messages, 0, Lang::get("Retry")));
  // Waits for the book in the database as well as for the end of the download, because the count
  // could be 0 before the click has taken effect.
  ASSERT_TRUE(spinMainLoopUntil([&] { return DbUtils().isBookExists("later1") && app->downloads()->runningCount() == 0; }));
  EXPECT_TRUE(app->downloads()->failures().empty());
  // An empty title means that the section has no such row, so the retried entry is gone.
  EXPECT_EQ(messages->rowTitle(1, 0), "");

  // Failing while the message center is shown: the row says it, no toast.
  app->selectTab("messages");
  // The last toast stays readable after it was shown, so the text is saved here and compared
  // later; an unchanged text means that no toast about the new failure came.
  const std::string toast = app->lastToast();
  auto other = std::make_shared<CatalogItem>();
  other->title = "Missing Book";
  other->bookUrl = server.bookUrl("missing2");
  app->startBookDownload(other);
  ASSERT_TRUE(spinMainLoopUntil([&] { return app->downloads()->runningCount() == 0; }));
  EXPECT_EQ(app->lastToast(), toast);
  EXPECT_EQ(messages->rowTitle(1, 0), "Missing Book");
  ASSERT_TRUE(clickDownloadRowButton(*messages, 0, Lang::get("Remove")));
  ASSERT_TRUE(spinMainLoopUntil([&] { return app->downloads()->failures().empty(); }));
  EXPECT_EQ(messages->rowTitle(1, 0), "");
}

// A running download stops from its message-center row or from its detail page; a cancel is
// no failure, and nothing of the book stays.
TEST_F(CatalogTabTest, CancelStopsADownloadFromItsRowOrItsDetailPage) {
  // The header announces 1000000 bytes and the server sends 5000 of them, so the download stops
  // partway and keeps running until it is cancelled.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/epub+zip\r\nContent-Length: 1000000\r\n\r\n";
  {
    RawHttpServer stalled(head + std::string(5000, 'x'), true);
    auto item = std::make_shared<CatalogItem>();
    item->title = "Slow Book";
    item->bookUrl = stalled.url("slow3");
    app->startBookDownload(item);
    // Waits until the bytes sent have arrived, so that the cancel hits a download with data
    // already received.
    ASSERT_TRUE(spinMainLoopUntil([&] { return item->downloadedSize == 5000; }));
    MessagesViewController* messages = app->messagesViewController();
    app->selectTab("messages");
    EXPECT_EQ(messages->rowTitle(1, 0), "Slow Book");
    ASSERT_TRUE(clickDownloadRowButton(*messages, 0, Lang::get("Cancel")));
    ASSERT_TRUE(spinMainLoopUntil([&] { return app->downloads()->runningCount() == 0; }));
    EXPECT_EQ(app->tabBarController()->badge("messages"), 0);
    // The partial file may go a moment after the download leaves the count, hence a wait of its
    // own.
    ASSERT_TRUE(spinMainLoopUntil([&] {
      return !fs::exists(BookDownloader::partialFilePath(MiscUtils::getBookFileById("slow3")));
    }));
    // A cancel must not be listed like a failure, with Retry and Remove.
    EXPECT_TRUE(app->downloads()->failures().empty());
    EXPECT_EQ(messages->rowTitle(1, 0), "");
  }
  RawHttpServer stalled(head + std::string(5000, 'x'), true);
  const std::string url = stalled.url("slow4");
  server.setPage("/catalog/slow.xml",
                 feedPage(server.baseUrl(), "",
                          "<entry><title>Slow Book</title><author><name>Ann Author</name></author>"
                          "<link type=\"application/epub+zip\" href=\"" + url + "\"/></entry>"));
  app->selectTab("catalog");
  // The feed comes from the catalog server while its book link leads to the stalled one, so the
  // page opens normally and just the download hangs.
  BookStoreViewController* slow = openLevel(server.url("/catalog/slow.xml"), "Slow");
  ASSERT_NE(slow, nullptr);
  slow->didSelectRowAtIndex(0);
  auto* detail = top<BookInfoViewController>();
  ASSERT_NE(detail, nullptr);
  detail->downloadBtnPressed();
  ASSERT_EQ(detail->buttonState(), BookInfoViewController::ButtonState::Downloading);
  ASSERT_TRUE(spinMainLoopUntil([&] {
    // Running downloads are looked up by the address of the book; null, before it has started or
    // after it has ended, counts as not ready.
    auto download = app->bookDownloadInProgress(url);
    return download && download->downloadedSize == 5000;
  }));
  ASSERT_TRUE(clickButton(detail->cancelButton()));
  // The detail page has to offer the download again, as it does after a failure, but without an
  // entry among the failures.
  ASSERT_TRUE(spinMainLoopUntil([&] { return detail->buttonState() == BookInfoViewController::ButtonState::Download; }));
  EXPECT_TRUE(app->downloads()->runningCount() == 0);
  EXPECT_TRUE(app->downloads()->failures().empty());
  ASSERT_TRUE(spinMainLoopUntil([&] {
    return !fs::exists(BookDownloader::partialFilePath(MiscUtils::getBookFileById("slow4")));
  }));
}

TEST_F(CatalogTabTest, APageOpenedDuringTheDownloadFollowsIt) {
  if (!passwordStoreWorks()) GTEST_SKIP() << "no Secret Service";
  PasswordStore::deletePassword("catalogPassword");
  // The download waits at the login form until the test answers it.
  server.requireAuth({"/books/", "ann", "right", "Members", std::nullopt, std::nullopt});
  // Only paths under /books/ ask for a login, so the catalog pages open freely and the book
  // request alone brings up the dialog.
  server.addBook("alice1", bookBytes("Alice Downloaded"));
  BookStoreViewController* home = openCatalog();
  home->didSelectRowAtIndex(2);
  auto* first = top<BookInfoViewController>();
  first->downloadBtnPressed();
  MyAlertView* login = nullptr;
  ASSERT_TRUE(spinMainLoopUntil([&] { return (login = shownAlert("Members")) != nullptr; }));
  // Opens a second page for the same entry while the first download is held by the dialog. Both
  // pages are on the stack at once.
  home->didSelectRowAtIndex(2);
  auto* second = top<BookInfoViewController>();
  ASSERT_NE(first, second);
  // The new page has to take its state from the running download, not start with the Download
  // button.
  EXPECT_EQ(second->buttonState(), BookInfoViewController::ButtonState::Downloading);
  // The press must join the download that is under way, so the count stays at 1.
  second->downloadBtnPressed();
  EXPECT_EQ(app->downloads()->runningCount(), 1u);
  dynamic_cast<Gtk::Entry*>(login->viewWithTag(CatalogLogin::kUserNameFieldTag))->set_text("ann");
  dynamic_cast<Gtk::Entry*>(login->viewWithTag(CatalogLogin::kPasswordFieldTag))->set_text("right");
  login->dismissWithClickedButtonIndex(1);
  // One download has to bring both pages to Open, including the one that did not start it.
  ASSERT_TRUE(spinMainLoopUntil([&] {
    return first->buttonState() == BookInfoViewController::ButtonState::Open &&
           second->buttonState() == BookInfoViewController::ButtonState::Open;
  }));
  EXPECT_EQ(app->downloads()->messageCount(), 0);
  // A page opened now offers to open the book.
  home->didSelectRowAtIndex(2);
  EXPECT_EQ(top<BookInfoViewController>()->buttonState(), BookInfoViewController::ButtonState::Open);
}

TEST_F(CatalogTabTest, ThreeDownloadsShowTheBadgeUntilTheyEnd) {
  openCatalog();
  // Every item is started twice in a row. The second call must not add a download, so the count is
  // 3 and not 6.
  for (const char* id : {"d1", "d2", "d3"}) {
    server.addBook(id, bookBytes(id));
    auto item = std::make_shared<CatalogItem>();
    item->itemType = CatalogItem::kBook;
    item->bookUrl = server.bookUrl(id);
    app->startBookDownload(item);
    app->startBookDownload(item);
  }
  // The loop has not run since the downloads were started, so none can have finished and the
  // numbers are exact.
  EXPECT_EQ(app->downloads()->messageCount(), 3);
  EXPECT_EQ(app->tabBarController()->badge("messages"), 3);
  ASSERT_TRUE(spinMainLoopUntil([&] { return app->downloads()->runningCount() == 0; }));
  EXPECT_EQ(app->downloads()->messageCount(), 0);
  EXPECT_EQ(app->tabBarController()->badge("messages"), 0);
  for (const char* id : {"d1", "d2", "d3"}) EXPECT_TRUE(DbUtils().isBookExists(id)) << id;
}

// A feed's entry carries script in its title and summary: the page shows the title as
// text and runs nothing.
TEST_F(CatalogTabTest, HostileEntryShowsAsTextAndRunsNothing) {
  // Each of the payloads would set document.title to a value of its own, so the title of the page
  // tells whether one ran, and which.
  const std::string title = "<script>document.title='pwned-title'</script>Hostile";
  server.setPage("/catalog/hostile.xml",
                 feedPage(server.baseUrl(), "",
                          "<entry><title>" + BookInfoViewController::htmlEscaped(title) +
                              "</title><author><name>Mallory</name></author><content type=\"html\">" +
                              BookInfoViewController::htmlEscaped(
                                  "<p>Summary</p><script>document.title='pwned-summary'</script>"
                                  "<img src=\"data:,x\" onerror=\"document.title='pwned-img'\">") +
                              "</content><link rel=\"related\" href=\"javascript:document.title='pwned-link'\" "
                              "title=\"More\"/><link type=\"application/epub+zip\" href=\"/books/get.php?id=h1\"/>"
                              "</entry>"));
  openCatalog();
  BookStoreViewController* level = openLevel(server.url("/catalog/hostile.xml"), "Hostile");
  ASSERT_EQ(level->catalogItemRecords().size(), 1u);
  // The title was escaped once for the feed, so parsing gives back the raw text with its script
  // tag. It is harmless in a record but has to be escaped again when the page is composed.
  EXPECT_EQ(level->catalogItemRecords()[0]->title, title);
  level->didSelectRowAtIndex(0);
  auto* detail = top<BookInfoViewController>();
  ASSERT_NE(detail, nullptr);
  EXPECT_NE(detail->bookInfoContent().find("&lt;script&gt;document.title"), std::string::npos);
  WebKitWebView* view = detail->webView().webView();
  ASSERT_TRUE(spinMainLoopUntil([&] { return !webkit_web_view_is_loading(view); }));
  // An image error or a late script can come after loading has ended, so the page gets another
  // half second.
  settle(500);
  // WebKit returns null when a page has no title, and a std::string must not be built from null.
  const char* shownTitle = webkit_web_view_get_title(view);
  EXPECT_EQ(std::string(shownTitle ? shownTitle : ""), "");
  // Scripting is switched off for this view altogether, so the page does not depend on the
  // escaping alone.
  EXPECT_FALSE(webkit_settings_get_enable_javascript(webkit_web_view_get_settings(view)));
}

TEST_F(CatalogTabTest, ExtraLinksOpenLevelsOtherLinksLoadInThePage) {
  server.setPage("/catalog/linked.xml",
                 feedPage(server.baseUrl(), "",
                          bookEntry("Linked", "l1",
                                    "<link rel=\"related\" type=\"application/atom+xml\" href=\"/catalog/fiction.xml\" "
                                    "title=\"More fiction\"/>")));
  openCatalog();
  BookStoreViewController* level = openLevel(server.url("/catalog/linked.xml"), "Linked");
  level->didSelectRowAtIndex(0);
  auto* detail = top<BookInfoViewController>();
  ASSERT_NE(detail, nullptr);
  // The hook the web view asks before it loads an address, called directly here. True lets the
  // page load it; false keeps it out, also when the application deals with the address in another
  // way.
  auto& decide = detail->webView().shouldStartLoadWithRequest;
  std::vector<std::string> launched;
  app->setUriLauncher([&](const std::string& url) { launched.push_back(url); });
  // A summary's links elsewhere go to the desktop; local files and script nowhere.
  EXPECT_FALSE(decide("http://elsewhere.invalid/x", "http", WebViewHost::NavigationType::LinkClicked));
  EXPECT_FALSE(decide("file:///etc/passwd", "file", WebViewHost::NavigationType::LinkClicked));
  EXPECT_FALSE(decide("data:text/html,x", "data", WebViewHost::NavigationType::Other));
  EXPECT_EQ(launched, std::vector<std::string>({"http://elsewhere.invalid/x"}));
  EXPECT_TRUE(decide(server.url("/pages/about.html"), "http", WebViewHost::NavigationType::LinkClicked));
  // The same address gets two answers. As a navigation of another kind it may load; as a clicked
  // link it is recognised as one of the entry's extra links and opens a catalog level instead.
  EXPECT_TRUE(decide(server.url("/catalog/fiction.xml"), "http", WebViewHost::NavigationType::Other));
  EXPECT_FALSE(decide(server.url("/catalog/fiction.xml"), "http", WebViewHost::NavigationType::LinkClicked));
  auto* opened = top<BookStoreViewController>();
  ASSERT_NE(opened, nullptr);
  // The new level is named after the title attribute of the link, since its own page has not been
  // read yet.
  EXPECT_EQ(opened->title(), "More fiction");
  ASSERT_TRUE(spinMainLoopUntil([&] { return opened->hasAppeared() && !opened->isLoading(); }));
  EXPECT_EQ(opened->catalogItemRecords().size(), 1u);
}

TEST_F(CatalogTabTest, WebPageEntryOpensItsPage) {
  BookStoreViewController* home = openCatalog();
  home->didSelectRowAtIndex(4);
  auto* page = top<WebViewController>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title(), "About this catalog");
  // The page is pushed before the web view has asked for anything, so its request is waited for
  // separately.
  ASSERT_TRUE(spinMainLoopUntil([&] { return requestsFor("/pages/about.html") == 1; }));
  EXPECT_FALSE(findHttpHeader(server.requests().back().headers, "Reader-Accept-Language"));
}

}  // namespace

namespace {

// An entry whose link is a web page and not a book. The address is escaped because some tests pass
// ones with markup in them, such as data:text/html,<title>; the title is inserted as it stands.
std::string webPageEntry(const std::string& title, const std::string& href) {
  return "<entry><title>" + title + "</title><author><name>Ann Author</name></author><link type=\"text/html\" href=\"" +
         BookInfoViewController::htmlEscaped(href) + "\"/></entry>";
}

// Checks the rules as plain functions, without a window or a server. chosen says whether the user
// picked the address: another host's page goes to the desktop when chosen and is refused
// otherwise.
TEST(CatalogWebPageRules, OnlyPagesOfTheCatalogsOwnHostLoad) {
  using Route = WebViewController::Route;
  const std::string catalog = "http://books.example.org:8080/catalog/root.xml";
  const struct {
    const char* url;
    bool chosen;
    Route route;
  } cases[] = {{"http://books.example.org:8080/pages/a.html", false, Route::Load},
               {"https://BOOKS.example.org/pages/a.html", true, Route::Load},
               {"http://elsewhere.example.org/a.html", true, Route::Desktop},
               {"http://elsewhere.example.org/a.html", false, Route::Refuse},
               {"http://books.example.org.evil.example/a.html", true, Route::Desktop},
               {"file:///etc/passwd", true, Route::Refuse},
               {"file:///etc/passwd", false, Route::Refuse},
               {"javascript:document.title='x'", true, Route::Refuse},
               {"data:text/html,<b>x</b>", false, Route::Refuse},
               {"ftp://books.example.org/a.html", true, Route::Refuse},
               {"about:blank", false, Route::Load},
               {"about:blank", true, Route::Refuse},
               {"", true, Route::Refuse}};
  for (const auto& c : cases)
    EXPECT_EQ(WebViewController::routeFor(c.url, c.chosen, catalog), c.route) << c.url << " chosen " << c.chosen;
  // isOwnServer is stricter than routeFor: the same host without port 8080, or with https in place
  // of http, is no longer the same server.
  EXPECT_TRUE(WebViewController::isOwnServer("http://books.example.org:8080/x", catalog));
  EXPECT_FALSE(WebViewController::isOwnServer("http://books.example.org/x", catalog));
  EXPECT_FALSE(WebViewController::isOwnServer("https://books.example.org:8080/x", catalog));
}

// Web page entries that point out of the catalog: a local file, script, inline data and
// another host. None shows in the catalog's page; the other host goes to the desktop.
TEST_F(CatalogTabTest, WebPageEntriesOutsideTheCatalogNeverShow) {
  const std::string secret = (fs::path(home.path()) / "secret.html").string();
  // The file exists and has a title of its own, so if it were loaded, the view would show
  // "leaked-file".
  writeFile(secret, "<html><head><title>leaked-file</title></head><body>secret</body></html>");
  const std::string foreign = "http://localhost:" + server.baseUrl().substr(server.baseUrl().rfind(':') + 1) +
                              "/pages/about.html";
  const std::vector<std::string> hrefs = {"file://" + secret, "javascript:document.title='ran-javascript'",
                                          "data:text/html,<title>leaked-data</title>", foreign};
  std::string entries;
  for (size_t i = 0; i < hrefs.size(); ++i) entries += webPageEntry("Page " + std::to_string(i), hrefs[i]);
  server.setPage("/catalog/pages.xml", feedPage(server.baseUrl(), "", entries));
  std::vector<std::string> launched;
  app->setUriLauncher([&](const std::string& url) { launched.push_back(url); });
  openCatalog();
  BookStoreViewController* level = openLevel(server.url("/catalog/pages.xml"), "Pages");
  ASSERT_EQ(level->catalogItemRecords().size(), hrefs.size());
  for (size_t i = 0; i < hrefs.size(); ++i) {
    // Clears the log so that the count under /pages/ belongs to this entry alone.
    server.clearRequests();
    // The page is pushed even for an address that it refuses, so there is a view to examine.
    level->didSelectRowAtIndex(static_cast<int>(i));
    auto* page = top<WebViewController>();
    ASSERT_NE(page, nullptr) << hrefs[i];
    WebKitWebView* view = page->webView().webView();
    // Half a second in which a wrong load could begin; without it a view that has not started yet
    // would look like one that refused.
    settle(500);
    ASSERT_TRUE(spinMainLoopUntil([&] { return !webkit_web_view_is_loading(view); })) << hrefs[i];
    // Both values are null in a view that has loaded nothing, and the checks below read null as
    // empty.
    const char* uri = webkit_web_view_get_uri(view);
    const char* title = webkit_web_view_get_title(view);
    EXPECT_EQ(std::string(uri ? uri : ""), "") << hrefs[i] << " was loaded";
    EXPECT_EQ(std::string(title ? title : ""), "") << hrefs[i];
    EXPECT_EQ(requestsFor("/pages/"), 0u) << hrefs[i];
    app->popViewController(false);
    settle(100);
  }
  // Selecting an entry counts as the user's choice, so the other host's page is launched, exactly
  // once. The file, script and data addresses must not be handed to the desktop either.
  EXPECT_EQ(launched, std::vector<std::string>({foreign})) << "only the other host's page, on the desktop";
}

// The catalog's own pages run their scripts; a detail page composed from the feed never.
TEST_F(CatalogTabTest, OwnWebPagesRunTheirScripts) {
  // The page has no title element, so the title can come from nothing but its script.
  server.setPage("/pages/scripted.html", "<html><body><script>document.title='ran-own'</script></body></html>",
                 "text/html");
  server.setPage("/catalog/scripted.xml",
                 feedPage(server.baseUrl(), "", webPageEntry("Scripted", server.url("/pages/scripted.html"))));
  openCatalog();
  BookStoreViewController* level = openLevel(server.url("/catalog/scripted.xml"), "Scripted");
  level->didSelectRowAtIndex(0);
  auto* page = top<WebViewController>();
  ASSERT_NE(page, nullptr);
  WebKitWebView* view = page->webView().webView();
  // The title is null until the script has run, and it may be set after the page was pushed, so
  // the wait is on the title itself.
  ASSERT_TRUE(spinMainLoopUntil([&] {
    const char* title = webkit_web_view_get_title(view);
    return title && std::string(title) == "ran-own";
  }));
}

}  // namespace
