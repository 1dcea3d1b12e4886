// One level of the catalog browser, a screen of the catalog tab's navigation stack: loads one
// feed page at a time from currentUrl (then from each page's "next" link as the list is
// scrolled to its end), parses it on a queue of its own, lists the entries with lazily
// fetched thumbnails, searches through the feed's template and opens a selected entry as a
// deeper level, the book detail page or a web page.
//
// The level owns its entries, its page request and its queues;
// closing it cancels its queues. Reports from its workers reach it on the main thread and
// are dropped once it is gone. What it decides (rows, heights, the next page, the search
// URL) are static functions over values. Main thread only.
#pragma once

#include "catalog/CatalogHost.h"
#include "catalog/CatalogInfo.h"
#include "catalog/CatalogItem.h"
#include "catalog/IconDownloader.h"
#include "catalog/ParseOperationDelegate.h"
#include "catalog/SearchDescriptionRequest.h"
#include "platform/HttpConnection.h"
#include "platform/LifeToken.h"
#include "platform/MyAlertView.h"
#include "platform/OperationQueue.h"

#include <giomm/liststore.h>
#include <gtkmm/box.h>
#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/listview.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchentry.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BookStoreViewController : public CatalogScreen, public HttpConnectionDelegate, public MyAlertViewDelegate {
 public:
  static constexpr int kParseErrorSheetTag = 2;

  // initWithNibName + viewDidLoad: the level with currentUrl and catalogTitle as given
  // (no currentUrl: the home URL); it asks for its first page once it is first shown. Null
  // (and a log line) when the layout resource or one of its widgets cannot be loaded.
  static std::unique_ptr<BookStoreViewController> create(CatalogHost& host, const CatalogInfo& info = {});
  ~BookStoreViewController() override;

  // CatalogScreen.
  Gtk::Widget& view() override { return *root_; }
  std::string title() const override { return title_; }
  // The refresh button (home level only) and, once a page brought a search template, the
  // search button.
  Gtk::Widget* barItem() override { return &barItem_; }

  void getCatalogData(const std::string& url);
  void refreshBtnClicked();
  void searchBtnClicked();
  void searchBarSearchButtonClicked(const std::string& text);
  void searchBarCancelButtonClicked();

  // The level has been shown and asked for its first page.
  bool hasAppeared() const { return !firstShown_.connected(); }

  int numberOfRows() const;
  void didSelectRowAtIndex(int row);
  // The failure row's Retry: the page that failed is asked for again.
  void retryFailedPage();
  // The list stopped moving: thumbnails for the rows on screen, then the next page when
  // the list stands at its end.
  void scrollViewDidEndDragging(bool willDecelerate);
  void scrollViewDidEndDecelerating();
  void startIconDownload(const std::shared_ptr<CatalogItem>& entry, int row);
  void loadImagesForOnscreenRows();
  // Entries whose rows are on screen now, in order.
  std::vector<int> visibleRows() const;
  bool isScrolling() const { return scrolling_; }

  // Main-thread halves of the workers' reports.
  void handleLoadedCatalogItems(CatalogRecordList list);
  void handleParseErrorOccurred(const ParseError& error);
  void handleBookthumbFinishDownload(int row, bool written);
  void handleError(const HttpError& error);
  void didReceiveMemoryWarning();

  // HttpConnectionDelegate: the page request, on the main thread.
  void didReceiveResponse(HttpConnection& connection, const HttpResponse& response) override;
  void didReceiveData(HttpConnection& connection, const char* data, size_t length) override;
  void didFailWithError(HttpConnection& connection, const HttpError& error) override;
  void connectionDidFinishLoading(HttpConnection& connection) override;
  std::optional<HttpCredential> didReceiveAuthenticationChallenge(HttpConnection& connection,
                                                                  const HttpAuthenticationChallenge& challenge) override;
  // The login form (tag 1) and the parse-error sheet.
  void alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) override;

  // ---- Decisions over values -----------------------------------------------------------
  // "leafwrightCommonBookStoreUrl".
  static std::string getHomeUrl();
  static bool isHomeUrl(const std::optional<std::string>& currentUrl, const std::string& homeUrl);
  // n entries: n rows, one more while loading or for the failure row, at least one.
  static int numberOfRows(size_t entries, bool loading, bool failed = false);
  static bool isPlaceholderRow(int row, size_t entries);
  // The author, else the summary (a standard catalog's as plain text), else empty.
  static std::string detailText(const CatalogItem& entry);
  // Not while loading, not without a next page, and only with the list at its end.
  static bool shouldLoadNextPage(bool loading, const std::optional<std::string>& nextPageUrl, double offset,
                                 double contentHeight, double frameHeight);
  // The template with every "{searchTerms}" replaced by text, then percent-escaped as UTF-8
  // where a character may not stand in a URL (reserved characters and existing "%XX"
  // escapes stay); empty when the template or the text is empty.
  static std::string getSearchUrl(const std::optional<std::string>& searchTemplate, const std::string& text);
  // The search URL for the level's kind of catalog: the dialect's through getSearchUrl, a
  // standard catalog's through its OpenSearch or URI template (SearchTemplate).
  static std::string searchUrlFor(const CatalogInfo& info, const std::string& text);
  // Opens the facet at href as a level of its own; what the filter menu's items do.
  void openFacet(const std::string& href, const std::string& title);
  // The filter button (shown once a page brought facets).
  Gtk::MenuButton& filterButton() { return filterBtn_; }
  // What the connection-error alert says: "No Connection Error" when offline, else the
  // error's own description.
  static std::string errorDescription(const HttpError& error);
  // The book id of an entry's bookUrl (empty without one).
  static std::string bookIdOf(const CatalogItem& entry);

  // The level shows the home catalog.
  bool isHome() const { return isHome_; }
  // A page request runs.
  bool isLoading() const { return isLoading_; }
  // The last request failed to reach the server.
  bool isConnError() const { return isConnError_; }
  // Why the last page asked for cannot be listed (CatalogPageFailure); the row below the
  // entries says it, with Retry, in place of the "NullCatalog" placeholder.
  const std::optional<std::string>& pageFailure() const { return pageFailure_; }
  // The entries listed, in the feed's order over every page read.
  const std::vector<std::shared_ptr<CatalogItem>>& catalogItemRecords() const { return catalogItemRecords_; }
  // The feed's links (next page, search template) as its pages gave them.
  const CatalogInfo& catalogInfo() const { return catalogInfo_; }
  // The thumbnail fetches running, by row.
  const std::map<int, std::shared_ptr<IconDownloader>>& imageDownloadsInProgress() const {
    return imageDownloadsInProgress_;
  }

 private:
  bool isHome_ = false;
  bool isLoading_ = false;
  bool isConnError_ = false;
  std::optional<std::string> pageFailure_;
  std::vector<std::shared_ptr<CatalogItem>> catalogItemRecords_;
  CatalogInfo catalogInfo_;
  std::shared_ptr<CatalogItem> selectedItem_;
  std::map<int, std::shared_ptr<IconDownloader>> imageDownloadsInProgress_;
  struct Reports;
  class RowItem;

  BookStoreViewController(CatalogHost& host, const Glib::RefPtr<Gtk::Builder>& builder);
  void viewDidLoad();
  // Brings the list's rows up to the level's state; rows from firstChanged on are bound
  // again, rows before it keep their widgets.
  void reloadData(int firstChanged = 0);
  void bindRow(Gtk::Widget& cellView, int row);
  void scheduleOnscreenThumbnails();
  // The list or some bound row has no place on screen yet.
  bool rowsAwaitLayout() const;
  void onScrolled();
  void showAlert(std::unique_ptr<MyAlertView> alert);
  void failPage(const std::string& reason);
  // The login dialog for the refused request (refusedAnswer_), with its login document.
  void showLoginView();
  // A standard page's facets and search (fetching its OpenSearch description once).
  void takeStandardLinks(const CatalogInfo& page);
  void rebuildFilterMenu();
  void resignListFocus();

  CatalogHost& host_;
  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Widget* root_ = nullptr;
  Gtk::ScrolledWindow* scrollView_ = nullptr;
  Gtk::ListView* catalogListView_ = nullptr;
  Gtk::Widget* searchBarView_ = nullptr;
  Gtk::SearchEntry* searchBar_ = nullptr;
  Gtk::Button* searchCancelButton_ = nullptr;
  Gtk::Box barItem_;
  Gtk::Button refreshBtn_;
  Gtk::Button searchBtn_;
  Gtk::MenuButton filterBtn_;
  std::unique_ptr<SearchDescriptionRequest> searchDescription_;
  // The URL the page being received came from (after redirects), and its type.
  std::string pageDocumentUrl_;
  std::string pageContentType_;
  Glib::RefPtr<Gio::ListStore<Glib::Object>> rows_;
  std::string title_;
  std::shared_ptr<Reports> reports_;
  std::unique_ptr<OperationQueue> queue;
  std::unique_ptr<OperationQueue> imageDownloaderQueue;
  std::unique_ptr<HttpConnection> onlineCatalogConnection;
  std::optional<std::string> catalogItemListData;
  std::string requestedPageUrl_;
  std::string loginServerUrl_;
  // A request refused for want of a login, until its answer has been read for a login
  // document; the document's bytes while they arrive.
  std::optional<HttpResponse> refusedAnswer_;
  std::optional<std::string> loginDocument_;  // the server the open login dialog asks for  // the page asked for last, which Retry asks for again
  std::unique_ptr<MyAlertView> alertView_;
  std::map<Gtk::Widget*, int> boundRows_;
  std::map<Gtk::Widget*, std::unique_ptr<class BookStoreTableViewCell>> cells_;
  bool scrolling_ = false;
  sigc::connection scrollStopTimer_;
  sigc::connection onscreenPaint_;
  // Frames waited for rows to be laid out; the wait gives up after kMaxLayoutWaits.
  static constexpr int kMaxLayoutWaits = 30;
  int layoutWaits_ = 0;
  sigc::connection firstShown_;
  // Every widget of the description was found; the factory answers nullptr otherwise.
  bool built_ = false;
  // Declared last: it ends first, before anything its guarded callbacks touch.
  LifeToken life_;
};
