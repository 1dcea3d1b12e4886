// The catalog tab against the standard catalogs people already have, recorded and served on
// 127.0.0.1 (RecordedCatalogs): for each, a search from its home level, then the way from
// the home level to a book, its detail page, its download and the book open in the reader.
#include "app/AppDelegate.h"

#include "RecordedCatalogs.h"
#include "TestSupport.h"
#include "XTestInput.h"
#include "catalog/BookInfoViewController.h"
#include "catalog/BookStoreViewController.h"
#include "catalog/CatalogFilterMenu.h"
#include "catalog/CatalogListViewController.h"
#include "platform/Lang.h"
#include "prefs/AppSettings.h"
#include "reader/EPubViewController.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>

namespace {

// The first button under root whose label (or whose child label) reads text.
Gtk::Button* findButtonLabelled(Gtk::Widget& root, const std::string& text) {
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* button = dynamic_cast<Gtk::Button*>(child)) {
      for (Gtk::Widget* inner = button->get_first_child(); inner; inner = inner->get_next_sibling())
        for (Gtk::Widget* label = inner; label; label = label->get_first_child())
          if (auto* shown = dynamic_cast<Gtk::Label*>(label); shown && std::string(shown->get_text()) == text) return button;
    }
    if (Gtk::Button* found = findButtonLabelled(*child, text)) return found;
  }
  return nullptr;
}

// The application with its catalog tab at one recorded catalog's home.
struct CatalogSession {
  bool start(const std::string& homePath) {
    RecordedCatalogs::serve(server);
    AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", server.url(homePath));
    AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
    app = std::make_unique<AppDelegate>(false);
    // The catalog's first level waits for its tab to show (loadedTop).
    return app->launchForTesting();
  }
  ~CatalogSession() {
    app.reset();
    spinMainLoopUntil([] { return false; }, 50);
  }

  // The catalog tab, then the configured catalog (the list's first row) opened from it.
  void openHome() {
    app->selectTab("catalog");
    auto* list = app->catalogScreens().empty()
                     ? nullptr
                     : dynamic_cast<CatalogListViewController*>(app->catalogScreens().front().get());
    if (list) list->openCatalog(0);
  }
  // Screens on the catalog tab's stack with the home level on top: the list and the home.
  static constexpr size_t kHomeDepth = 2;

  template <typename Screen>
  Screen* top() {
    return app->catalogScreens().empty() ? nullptr : dynamic_cast<Screen*>(app->catalogScreens().back().get());
  }
  // Waits for the level on top to list its page.
  BookStoreViewController* loadedTop() {
    BookStoreViewController* level = nullptr;
    bool loaded = spinMainLoopUntil([&] {
      level = top<BookStoreViewController>();
      return level && level->hasAppeared() && !level->isLoading();
    });
    return loaded ? level : nullptr;
  }
  // Selects the row of the level on top whose entry carries title; false when none does.
  bool select(const std::string& title) {
    BookStoreViewController* level = loadedTop();
    if (!level) return false;
    const auto& records = level->catalogItemRecords();
    for (size_t row = 0; row < records.size(); ++row)
      if (records[row]->title == title) {
        level->didSelectRowAtIndex(static_cast<int>(row));
        return true;
      }
    return false;
  }
  std::string lastQueryFor(const std::string& path) {
    std::string query;
    for (const auto& request : server.requests())
      if (request.path == path) query = request.query;
    return query;
  }

  TempHome home;
  TestCatalogServer server;
  std::unique_ptr<AppDelegate> app;
};

class StandardCatalogsTest : public ::testing::TestWithParam<RecordedCatalog> {
 protected:
  void SetUp() override { ASSERT_TRUE(session.start(GetParam().homePath)); }
  CatalogSession session;
};

TEST_P(StandardCatalogsTest, BrowseSearchDetailDownloadAndRead) {
  const RecordedCatalog& catalog = GetParam();
  AppDelegate& app = *session.app;
  session.openHome();
  BookStoreViewController* homeLevel = session.loadedTop();
  ASSERT_NE(homeLevel, nullptr);
  ASSERT_FALSE(homeLevel->pageFailure()) << *homeLevel->pageFailure();
  ASSERT_FALSE(homeLevel->catalogItemRecords().empty());

  if (!catalog.searchTerms.empty()) {
    // A catalog that names an OpenSearch description has its template once that is read.
    ASSERT_TRUE(spinMainLoopUntil([&] { return !MiscUtils::stringIsEmpty(homeLevel->catalogInfo().searchUrl); }));
    homeLevel->searchBtnClicked();
    homeLevel->searchBarSearchButtonClicked(catalog.searchTerms);
    BookStoreViewController* results = session.loadedTop();
    ASSERT_NE(results, nullptr);
    ASSERT_NE(results, homeLevel);
    EXPECT_EQ(results->title(), Lang::get("SearchResult"));
    EXPECT_FALSE(results->catalogItemRecords().empty());
    EXPECT_EQ(session.lastQueryFor(catalog.searchPath), catalog.searchQuery);
    app.popViewController(false);
    ASSERT_TRUE(spinMainLoopUntil([&] { return app.catalogScreens().size() == CatalogSession::kHomeDepth; }));
  }

  for (size_t step = 0; step < catalog.route.size(); ++step) {
    BookStoreViewController* level = session.loadedTop();
    ASSERT_TRUE(session.select(catalog.route[step])) << catalog.route[step];
    if (step + 1 == catalog.route.size()) break;
    ASSERT_TRUE(spinMainLoopUntil([&] { return session.top<BookStoreViewController>() != level; })) << catalog.route[step];
    BookStoreViewController* next = session.loadedTop();
    ASSERT_NE(next, nullptr) << catalog.route[step];
    EXPECT_FALSE(next->pageFailure()) << catalog.route[step] << ": " << next->pageFailure().value_or("");
    EXPECT_EQ(next->title(), catalog.route[step]);
  }
  auto* detail = session.top<BookInfoViewController>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->buttonState(), BookInfoViewController::ButtonState::Download);
  EXPECT_EQ(detail->mCatalogItem->bookUrl, session.server.url(catalog.bookPath));
  // The page runs nothing and loads nothing the feed names.
  EXPECT_EQ(detail->bookInfoContent().find("<script"), std::string::npos);
  EXPECT_EQ(detail->bookInfoContent().find("tracker.example"), std::string::npos);

  detail->downloadBtnPressed();
  ASSERT_TRUE(spinMainLoopUntil([&] { return detail->buttonState() != BookInfoViewController::ButtonState::Downloading; }));
  ASSERT_EQ(detail->buttonState(), BookInfoViewController::ButtonState::Open);
  const std::string bookId = MiscUtils::getIdFromUrl(session.server.url(catalog.bookPath));
  ASSERT_TRUE(DbUtils().isBookExists(bookId));
  EXPECT_EQ(DbUtils().getBookInfo(bookId).title, catalog.bookTitle);

  detail->openBook();
  ASSERT_TRUE(app.isShowingReader());
  ASSERT_NE(app.reader(), nullptr);
  EXPECT_EQ(app.reader()->loadedBookId(), bookId);
}

INSTANTIATE_TEST_SUITE_P(Recorded, StandardCatalogsTest, ::testing::ValuesIn(RecordedCatalogs::all()),
                         [](const ::testing::TestParamInfo<RecordedCatalog>& info) {
                           std::string name;
                           for (char c : info.param.name)
                             if (g_ascii_isalnum(c)) name += c;
                           return name;
                         });


// The detail page of a standard entry: every EPUB that downloads as it is, a purchase that
// goes to the desktop's browser, formats it cannot read named without a link.
TEST(StandardCatalogScreensTest, TheDetailPageListsEveryAcquisition) {
  CatalogSession session;
  ASSERT_TRUE(session.start("/opds2/home.json"));
  std::vector<std::string> launched;
  session.app->setUriLauncher([&](const std::string& url) { launched.push_back(url); });
  session.openHome();
  ASSERT_TRUE(session.select("Alice's Adventures in Wonderland"));
  auto* detail = session.top<BookInfoViewController>();
  ASSERT_NE(detail, nullptr);
  const std::string& page = detail->bookInfoContent();
  EXPECT_NE(page.find("<p>Down the <b>rabbit-hole</b>.</p>"), std::string::npos) << page;
  EXPECT_NE(page.find(Lang::get("AcquisitionOpenAccess") + ", EPUB"), std::string::npos) << page;
  EXPECT_NE(page.find(Lang::get("AcquisitionBuy")), std::string::npos) << page;
  EXPECT_NE(page.find("alice-large.png"), std::string::npos) << "the cover is the largest image";

  auto& decide = detail->webView().shouldStartLoadWithRequest;
  const std::string shop = session.server.url("/opds2/shop/alice");
  EXPECT_FALSE(decide(shop, "http", WebViewHost::NavigationType::LinkClicked));
  EXPECT_EQ(launched, std::vector<std::string>{shop});
  EXPECT_EQ(session.server.requests().back().path == "/opds2/shop/alice", false);
  // The EPUB's link is the download button's download.
  EXPECT_FALSE(decide(session.server.url("/opds2/files/alice.epub"), "http", WebViewHost::NavigationType::LinkClicked));
  EXPECT_EQ(detail->buttonState(), BookInfoViewController::ButtonState::Downloading);
  ASSERT_TRUE(spinMainLoopUntil([&] { return detail->buttonState() == BookInfoViewController::ButtonState::Open; }));

  // A book the catalog offers only in other formats has no download button.
  const std::string mobi = session.server.url("/get/mobi/4/Calibre_Library");
  CatalogItem other;
  other.title = "The Art of War";
  CatalogAcquisition acquisition;
  acquisition.href = mobi;
  acquisition.type = "application/x-mobipocket-ebook";
  other.acquisitions = {acquisition};
  const std::string list = BookInfoViewController::acquisitionList(other.acquisitions);
  EXPECT_EQ(list.find("href"), std::string::npos) << list;
  EXPECT_NE(list.find("MOBI"), std::string::npos) << list;
  EXPECT_NE(list.find(Lang::get("AcquisitionOtherFormat")), std::string::npos) << list;
  EXPECT_EQ(BookInfoViewController::acquisitionFor(mobi, other.acquisitions), nullptr);
}

// A home URL that redirects: the page's links resolve against where it was answered from.
TEST(StandardCatalogScreensTest, LinksResolveAgainstThePageAfterARedirect) {
  CatalogSession session;
  session.server.setRedirect("/start", "/feedbooks/catalog/root.xml");
  ASSERT_TRUE(session.start("/start"));
  session.openHome();
  BookStoreViewController* home = session.loadedTop();
  ASSERT_NE(home, nullptr);
  ASSERT_FALSE(home->catalogItemRecords().empty());
  EXPECT_EQ(home->catalogItemRecords()[0]->itemUrl, session.server.url("/feedbooks/catalog/acquisition/main.xml"));
  ASSERT_TRUE(spinMainLoopUntil([&] { return !MiscUtils::stringIsEmpty(home->catalogInfo().searchUrl); }));
  EXPECT_EQ(home->catalogInfo().searchUrl, session.server.url("/feedbooks/catalog/search/results.xml#{searchTerms}"));
}

TEST(StandardCatalogScreensTest, CalibreBooksInOtherFormatsOfferNoDownload) {
  CatalogSession session;
  ASSERT_TRUE(session.start("/opds"));
  session.openHome();
  ASSERT_TRUE(session.select("By Newest"));
  ASSERT_TRUE(spinMainLoopUntil([&] { return session.app->catalogScreens().size() == CatalogSession::kHomeDepth + 1; }));
  BookStoreViewController* level = session.loadedTop();
  ASSERT_NE(level, nullptr);
  // The next page is resolved against the page's URL.
  EXPECT_EQ(level->catalogInfo().nextPageUrl,
            session.server.url("/opds/navcatalog/4f6e6577657374?library_id=Calibre_Library&offset=2"));
  ASSERT_TRUE(session.select("The Art of War"));
  auto* detail = session.top<BookInfoViewController>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->buttonState(), BookInfoViewController::ButtonState::None);
  EXPECT_NE(detail->bookInfoContent().find("MOBI"), std::string::npos);
  EXPECT_NE(detail->bookInfoContent().find("PDF"), std::string::npos);
}

// A level's facets make its filter menu: the groups with their facets, the one in force
// checked, and a facet chosen opens as a level of its own.
TEST(StandardCatalogScreensTest, FacetsAreTheLevelsFilterMenu) {
  CatalogSession session;
  ASSERT_TRUE(session.start("/opds/v1.2/catalog"));
  session.openHome();
  BookStoreViewController* home = session.loadedTop();
  ASSERT_NE(home, nullptr);
  EXPECT_FALSE(home->filterButton().get_visible());
  ASSERT_TRUE(session.select("All series"));
  ASSERT_TRUE(spinMainLoopUntil([&] { return session.app->catalogScreens().size() == CatalogSession::kHomeDepth + 1; }));
  BookStoreViewController* series = session.loadedTop();
  ASSERT_NE(series, nullptr);
  ASSERT_TRUE(spinMainLoopUntil([&] { return series->filterButton().get_mapped(); }));

  auto sections = CatalogFilterMenu::sections(series->catalogInfo().facets);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].heading, "Sort");
  ASSERT_EQ(sections[0].items.size(), 2u);
  EXPECT_TRUE(sections[0].items[0].active);
  EXPECT_EQ(sections[0].items[1].label, "Date added");
  EXPECT_EQ(sections[1].heading, "Library");
  EXPECT_EQ(sections[1].items[0].label, "Classics (1)");

  // Through the test display: the menu opens, the facet is clicked. The level slides in
  // first; the button is clicked where it stands once it has.
  spinMainLoopUntil([] { return false; }, 600);
  ASSERT_TRUE(XTestInput::click(series->filterButton(), series->filterButton().get_width() / 2.0,
                                series->filterButton().get_height() / 2.0));
  Gtk::Popover* popover = series->filterButton().get_popover();
  ASSERT_NE(popover, nullptr);
  ASSERT_TRUE(spinMainLoopUntil([&] { return popover->get_mapped(); }));
  Gtk::Button* dateAdded = findButtonLabelled(*popover, "Date added");
  ASSERT_NE(dateAdded, nullptr);
  ASSERT_TRUE(spinMainLoopUntil([&] { return dateAdded->get_mapped() && dateAdded->get_width() > 0; }));
  ASSERT_TRUE(XTestInput::click(*dateAdded, dateAdded->get_width() / 2.0, dateAdded->get_height() / 2.0));
  ASSERT_TRUE(spinMainLoopUntil([&] { return session.app->catalogScreens().size() == CatalogSession::kHomeDepth + 2; }));
  BookStoreViewController* sorted = session.loadedTop();
  ASSERT_NE(sorted, nullptr);
  EXPECT_EQ(sorted->title(), "Date added");
  EXPECT_EQ(session.lastQueryFor("/opds/v1.2/series"), "sort=added");
}

}  // namespace
