// The catalog tab in the real application window, against a catalog server on 127.0.0.1.
#include "app/AppDelegate.h"

#include "EpubFixture.h"
#include "TestCatalogServer.h"
#include "TestSupport.h"
#include "catalog/BookInfoViewController.h"
#include "catalog/BookStoreViewController.h"
#include "catalog/WebViewController.h"
#include "platform/Lang.h"
#include "reader/EPubViewController.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string bookBytes(const std::string& title) {
  EpubFixture book;
  book.metadata = "<dc:title>" + title + "</dc:title><dc:creator>Ann Author</dc:creator>";
  std::string body;
  for (int i = 0; i < 20; ++i) body += "<p>Paragraph " + std::to_string(i) + " of a downloaded book.</p>";
  book.chapter("one", "one.html", body);
  return book.bytes();
}

std::string feedPage(const std::string& base, const std::string& headerLinks, const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>T</title>"
         "<link rel=\"self\" href=\"" + base + "\"/>" + headerLinks + entries + "</feed>";
}

std::string bookEntry(const std::string& title, const std::string& id, const std::string& extra = "") {
  return "<entry><title>" + title + "</title><author><name>Ann Author</name></author>"
         "<link rel=\"x-stanza-cover-image-thumbnail\" type=\"image/png\" href=\"/thumbs/" + id + ".png\"/>"
         "<link type=\"application/epub+zip\" href=\"/books/get.php?id=" + id + "\"/>" + extra + "</entry>";
}

class CatalogTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MiscUtils::setStringSetting("leafwrightCommonBookStoreUrl", server.url("/catalog/root.xml"));
    MiscUtils::setBoolSetting("leafwrightCommonAutoSync", false);
    app = std::make_unique<AppDelegate>(false);
    ASSERT_TRUE(app->launchForTesting());
    ASSERT_TRUE(spinMainLoopUntil([&] { return app->window->get_mapped(); }));
  }
  void TearDown() override {
    app.reset();
    spinMainLoopUntil([] { return false; }, 50);
  }

  // Opens the catalog tab and waits for its home level to list its first page.
  BookStoreViewController* openCatalog() {
    app->selectTab("catalog");
    BookStoreViewController* home = level(0);
    EXPECT_TRUE(home && spinMainLoopUntil([&] { return home->hasAppeared() && !home->isLoading; }));
    return home;
  }
  BookStoreViewController* level(size_t index) {
    if (index >= app->catalogScreens().size()) return nullptr;
    return dynamic_cast<BookStoreViewController*>(app->catalogScreens()[index].get());
  }
  template <typename Screen>
  Screen* top() {
    return app->catalogScreens().empty() ? nullptr : dynamic_cast<Screen*>(app->catalogScreens().back().get());
  }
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
  spinMainLoopUntil([] { return false; }, 200);
  EXPECT_TRUE(server.requests().empty());
  ASSERT_EQ(app->catalogScreens().size(), 1u);
  EXPECT_EQ(app->bookStoreNavController->depth(), 1u);
  EXPECT_EQ(app->bookStoreNavController->topTitle(), Lang::get("BookStore"));
}

TEST_F(CatalogTabTest, BrowseLevelDetailDownloadAndRead) {
  server.setRejectBadIdentity(true);
  server.addBook("alice1", bookBytes("Alice Downloaded"));
  BookStoreViewController* home = openCatalog();
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(home->isHome);
  EXPECT_EQ(home->title(), Lang::get("BookStore"));
  ASSERT_EQ(home->catalogItemRecords.size(), 5u);
  EXPECT_EQ(home->numberOfRows(), 5);
  EXPECT_EQ(app->bookStoreNavController->topTitle(), Lang::get("BookStore"));
  ASSERT_TRUE(spinMainLoopUntil([&] { return home->visibleRows().size() == 5; })) << home->visibleRows().size();

  home->didSelectRowAtIndex(0);
  ASSERT_TRUE(spinMainLoopUntil([&] { return level(1) && level(1)->hasAppeared() && !level(1)->isLoading; }));
  EXPECT_FALSE(level(1)->isHome);
  EXPECT_EQ(level(1)->title(), "Fiction");
  EXPECT_EQ(app->bookStoreNavController->depth(), 2u);
  app->bookStoreNavController->pop();
  ASSERT_TRUE(spinMainLoopUntil([&] { return app->catalogScreens().size() == 1; }));

  home->didSelectRowAtIndex(2);
  auto* detail = top<BookInfoViewController>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->buttonState(), BookInfoViewController::ButtonState::Download);
  detail->downloadBtnPressed();
  detail->downloadBtnPressed();
  EXPECT_EQ(app->bookDownloadsInProgress.size(), 1u);
  EXPECT_EQ(app->messageCount, 1);
  EXPECT_EQ(app->tabBarController->badge("messages"), 1);
  EXPECT_EQ(detail->buttonState(), BookInfoViewController::ButtonState::Downloading);
  ASSERT_TRUE(spinMainLoopUntil([&] { return detail->buttonState() == BookInfoViewController::ButtonState::Open; }));
  EXPECT_EQ(requestsFor("/books/"), 1u);
  EXPECT_EQ(app->messageCount, 0);
  EXPECT_EQ(app->tabBarController->badge("messages"), 0);
  EXPECT_TRUE(DbUtils().isBookExists("alice1"));
  EXPECT_TRUE(server.requests().back().identityValid);

  detail->openBook();
  ASSERT_TRUE(app->isShowingReader());
  EPubViewController* reader = app->libraryViewController->epubViewController.get();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->loadedBookId(), "alice1");
}

}  // namespace
