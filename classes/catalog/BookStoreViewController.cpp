/*
 * Runs one level of a catalog as a list: it requests a feed page, has it parsed on a worker queue,
 * appends the entries and asks for the next page when the list stands at its end. getCatalogData
 * starts a request, the connection callbacks gather the body, and connectionDidFinishLoading
 * passes it to a parse operation whose result returns through Reports to handleLoadedCatalogItems.
 * Failures lead to a Retry row, an alert or a login dialog. The records, isLoading_ and
 * pageFailure_ together decide the row count, so a change to them has to be followed by
 * reloadData. Choosing a row, a facet or a search pushes a new screen on the host.
 */
#include "catalog/BookStoreViewController.h"

#include "catalog/CatalogFilterMenu.h"

#include "catalog/BookInfoViewController.h"
#include "catalog/BookStoreTableViewCell.h"
#include "catalog/CatalogLogin.h"
#include "catalog/CatalogPageFailure.h"
#include "catalog/ClientIdentity.h"
#include "catalog/FeedParseOperation.h"
#include "catalog/SearchTemplate.h"
#include "catalog/WebViewController.h"
#include "platform/AccessibleText.h"
#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/RequiredWidget.h"
#include "platform/Resources.h"
#include "platform/ScreenResources.h"
#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <glibmm/main.h>
#include <gdkmm/frameclock.h>
#include <gtkmm/label.h>
#include <gtkmm/listitem.h>
#include <gtkmm/popover.h>
#include <gtkmm/separator.h>
#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringobject.h>

namespace {

constexpr char kHomeUrlSetting[] = "leafwrightCommonBookStoreUrl";
// The list counts as still once its position has not changed for this long.
constexpr int kScrollSettleMs = 150;

bool isHexDigit(char c) { return g_ascii_isxdigit(c); }

// Loaded on the first call and shared by the rows after that. Whatever the first call yields is
// kept, a null texture included, so bindRow copes with having no image at all.
Glib::RefPtr<Gdk::Texture> placeholderImage() {
  static Glib::RefPtr<Gdk::Texture> image = ScreenResources::loadTexture("images/Placeholder.png");
  return image;
}

}  // namespace

// Hands the workers' reports to the main thread and on to the level while it lives; the
// level clears `level` when it goes, on the main thread, so a late report finds nothing.
struct BookStoreViewController::Reports : ParseOperationDelegate,
                                          IconDownloaderDelegate,
                                          std::enable_shared_from_this<Reports> {
  BookStoreViewController* level = nullptr;

  // The posted closure holds its own share of Reports, so the object outlives a level destroyed
  // before the closure runs. It is mutable so that the list can be moved on to the level instead
  // of copied.
  void didFinishParsing(CatalogRecordList list) override {
    runOnMainThread([self = shared_from_this(), list = std::move(list)]() mutable {
      if (!self->level) return;
      self->level->queue.reset();
      self->level->handleLoadedCatalogItems(std::move(list));
    });
  }
  void parseErrorOccurred(const ParseError& error) override {
    runOnMainThread([self = shared_from_this(), error] {
      if (!self->level) return;
      self->level->handleParseErrorOccurred(error);
    });
  }
  // The row number is the key under which startIconDownload recorded the download; written says
  // whether there is now a file worth binding the row again for.
  void appImageDidLoad(int row, bool written) override {
    runOnMainThread([self = shared_from_this(), row, written] {
      if (self->level) self->level->handleBookthumbFinishDownload(row, written);
    });
  }
};

// ---- Decisions over values ---------------------------------------------------------------

std::string BookStoreViewController::getHomeUrl() { return AppSettings::getStringSetting(kHomeUrlSetting); }

// A level created without an address counts as the home level. The emptiness test has to come
// first, because the comparison dereferences the optional.
bool BookStoreViewController::isHomeUrl(const std::optional<std::string>& currentUrl, const std::string& homeUrl) {
  return MiscUtils::stringIsEmpty(currentUrl) || *currentUrl == homeUrl;
}

// One row follows the entries while a page loads or after it failed, and an empty list still has
// one row. So 20 entries give 20 rows at rest and 21 while loading; 0 entries give 1 in either
// case.
int BookStoreViewController::numberOfRows(size_t entries, bool loading, bool failed) {
  size_t rows = entries + (loading || failed ? 1 : 0);
  return static_cast<int>(std::max<size_t>(rows, 1));
}

// The extra row is the one just past the last entry: row 20 for 20 entries, row 0 for none.
bool BookStoreViewController::isPlaceholderRow(int row, size_t entries) {
  return (entries == 0 && row == 0) || static_cast<size_t>(row) == entries;
}

// The first text present wins: author, then summary, then content. An empty result is meaningful,
// since the cell's layout then centres the title in the row.
std::string BookStoreViewController::detailText(const CatalogItem& entry) {
  if (!MiscUtils::stringIsEmpty(entry.author)) return *entry.author;
  if (!MiscUtils::stringIsEmpty(entry.summaryText)) return *entry.summaryText;
  if (!MiscUtils::stringIsEmpty(entry.content)) return *entry.content;
  return std::string();
}

// The one unit of slack absorbs fractional scroll positions. With content 1260 high in a frame of
// 600, an offset of 659 or more counts as the end. Content no taller than its frame is at its end
// already at offset 0.
bool BookStoreViewController::shouldLoadNextPage(bool loading, const std::optional<std::string>& nextPageUrl,
                                                 double offset, double contentHeight, double frameHeight) {
  if (loading || MiscUtils::stringIsEmpty(nextPageUrl)) return false;
  // A GTK list cannot be dragged beyond its end: standing at the end is the same wish.
  return offset >= contentHeight - frameHeight - 1;
}

// Fills the template first and escapes the finished address afterwards. An empty result means
// there is nothing to search for, and searchBarSearchButtonClicked then opens no level.
std::string BookStoreViewController::getSearchUrl(const std::optional<std::string>& searchTemplate,
                                                  const std::string& text) {
  if (MiscUtils::stringIsEmpty(searchTemplate) || MiscUtils::stringIsEmpty(text)) return std::string();
  std::string url = *searchTemplate;
  const std::string placeholder = "{searchTerms}";
  // The search resumes behind the inserted text. If the text itself held the placeholder, starting
  // again at the same place would replace it without end.
  for (size_t at = url.find(placeholder); at != std::string::npos; at = url.find(placeholder, at + text.size()))
    url.replace(at, placeholder.size(), text);
  std::string escaped;
  static const char kHex[] = "0123456789ABCDEF";
  // Works byte by byte, so a space becomes %20 and a two-byte UTF-8 letter such as é becomes
  // %C3%A9. The template passes through here too, which is why address delimiters like / and ? are
  // kept.
  for (size_t i = 0; i < url.size(); ++i) {
    // Unsigned, so that bytes above 127 shift to table indexes between 0 and 15 below; a signed
    // char could give a negative index.
    unsigned char c = static_cast<unsigned char>(url[i]);
    bool keeps = g_ascii_isalnum(c) || strchr("-._~:/?#[]@!$&'()*+,;=", c);
    // An escape already in the address is not escaped twice: "%20" stays, while the lone sign in
    // "100%" becomes "%25".
    if (c == '%') keeps = i + 2 < url.size() && isHexDigit(url[i + 1]) && isHexDigit(url[i + 2]);
    // strchr also matches the terminating zero of its string, so a zero byte would pass as a kept
    // character without the first test.
    if (c != 0 && keeps) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  return escaped;
}

// Dialect feeds use the plain replacement above; the other kinds go through SearchTemplate, with a
// missing template passed as an empty string.
std::string BookStoreViewController::searchUrlFor(const CatalogInfo& info, const std::string& text) {
  if (info.feedKind == CatalogInfo::FeedKind::Dialect) return getSearchUrl(info.searchUrl, text);
  return SearchTemplate::fill(info.searchUrl.value_or(""), text);
}

std::string BookStoreViewController::errorDescription(const HttpError& error) {
  return error.code == HttpError::kNotConnectedToInternet ? Lang::get("No Connection Error") : error.description;
}

// An entry without a book address gives an empty id, which bindRow takes as not in the library
// without asking it.
std::string BookStoreViewController::bookIdOf(const CatalogItem& entry) {
  return entry.bookUrl ? MiscUtils::getIdFromUrl(*entry.bookUrl) : std::string();
}

// ---- The screen --------------------------------------------------------------------------

std::unique_ptr<BookStoreViewController> BookStoreViewController::create(CatalogHost& host, const CatalogInfo& info) {
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("BookStoreViewController");
  if (!builder) return nullptr;
  std::unique_ptr<BookStoreViewController> level(new BookStoreViewController(host, builder));
  // viewDidLoad dereferences the widgets unchecked, so a level with one missing has to be dropped
  // before that call.
  if (!level->built_) return nullptr;
  // Must be set before viewDidLoad, which decides from currentUrl whether this is the home level.
  // Only these three fields come from the caller; the next page, search template and facets are
  // taken from the pages this level loads itself.
  level->catalogInfo_.currentUrl = info.currentUrl;
  level->catalogInfo_.catalogTitle = info.catalogTitle;
  level->catalogInfo_.catalogKey = info.catalogKey;
  level->viewDidLoad();
  return level;
}

BookStoreViewController::BookStoreViewController(CatalogHost& host, const Glib::RefPtr<Gtk::Builder>& builder)
    : host_(host), builder_(builder), reports_(std::make_shared<Reports>()) {
  reports_->level = this;
  title_ = Lang::get("BookStore");
  root_ = requiredWidget<Gtk::Widget>(builder, "BookStoreViewController");
  scrollView_ = requiredWidget<Gtk::ScrolledWindow>(builder, "scrollView");
  catalogListView_ = requiredWidget<Gtk::ListView>(builder, "catalogListView");
  searchBarView_ = requiredWidget<Gtk::Widget>(builder, "searchBarView");
  searchBar_ = requiredWidget<Gtk::SearchEntry>(builder, "searchBar");
  searchCancelButton_ = requiredWidget<Gtk::Button>(builder, "searchCancelButton");
  // A missing widget does not stop the constructor; it is recorded here for create to act on. The
  // destructor can therefore run on a half-built level, which is why it tests catalogListView_.
  built_ = allWidgetsFound(root_, scrollView_, catalogListView_, searchBarView_, searchBar_, searchCancelButton_);
}

BookStoreViewController::~BookStoreViewController() {
  // Cleared before anything is cancelled, so reports already posted to the main thread find no
  // level when they run after this destructor.
  reports_->level = nullptr;
  if (queue) queue->cancelAllOperations();
  if (imageDownloaderQueue) imageDownloaderQueue->cancelAllOperations();
  // The connection was given this level as its delegate, so it goes while the level's members
  // still exist.
  onlineCatalogConnection.reset();
  // The list's cells go before the cell objects that own their widgets' builders.
  if (catalogListView_) catalogListView_->set_model({});
}

void BookStoreViewController::viewDidLoad() {
  catalogItemRecords_.clear();
  isHome_ = false;
  std::string homeUrl = getHomeUrl();
  // With no address of its own the level takes the home address from the settings; one whose
  // address equals it is treated the same way. isHome_ decides on the refresh button here and
  // later keeps a dismissed dialog from closing the level.
  if (isHomeUrl(catalogInfo_.currentUrl, homeUrl)) {
    catalogInfo_.currentUrl = homeUrl;
    title_ = Lang::get("BookStore");
    isHome_ = true;
  } else {
    title_ = catalogInfo_.catalogTitle.value_or("");
  }

  refreshBtn_.set_icon_name("view-refresh-symbolic");
  AccessibleText::name(refreshBtn_, Lang::get("Refresh"));
  refreshBtn_.signal_clicked().connect([this] { refreshBtnClicked(); });
  // Refreshing loads the home address, so the button is offered on the home level alone.
  refreshBtn_.set_visible(isHome_);
  searchBtn_.set_icon_name("system-search-symbolic");
  AccessibleText::name(searchBtn_, Lang::get("SearchPlaceHolder"));
  searchBtn_.signal_clicked().connect([this] { searchBtnClicked(); });
  // Hidden until a page or its search description supplies a template; see
  // handleLoadedCatalogItems and takeStandardLinks.
  searchBtn_.set_visible(false);
  filterBtn_.set_icon_name("view-more-symbolic");
  filterBtn_.set_tooltip_text(Lang::get("CatalogFilter"));
  filterBtn_.set_visible(false);
  barItem_.set_spacing(6);
  barItem_.append(refreshBtn_);
  barItem_.append(filterBtn_);
  barItem_.append(searchBtn_);
  // GTK 4.8's search entry is no GtkEntry: the placeholder is only a property there.
  g_object_set(searchBar_->gobj(), "placeholder-text", Lang::get("SearchPlaceHolder").c_str(), nullptr);
  // track_obj ties the handler to this level: sigc++ drops it when the level is destroyed, so the
  // captured pointer is not used afterwards even if the widget lives longer. The other builder
  // widgets' lambdas are wrapped for the same reason.
  searchBar_->signal_activate().connect(
      sigc::track_obj([this] { searchBarSearchButtonClicked(searchBar_->get_text()); }, *this));
  searchBar_->signal_stop_search().connect(sigc::mem_fun(*this, &BookStoreViewController::searchBarCancelButtonClicked));
  searchCancelButton_->set_label(Lang::get("Cancel"));
  searchCancelButton_->signal_clicked().connect(
      sigc::mem_fun(*this, &BookStoreViewController::searchBarCancelButtonClicked));
  searchBarView_->set_visible(false);

  // The model's items carry no data. bindRow reads the content from catalogItemRecords_ by
  // position, and swapping an item for a new object is what makes GTK bind that row again.
  rows_ = Gio::ListStore<Glib::Object>::create();
  auto factory = Gtk::SignalListItemFactory::create();
  // Runs when GTK needs another row widget, not once per entry, as widgets are reused while
  // scrolling. If the cell cannot be built the item stays without a child, and the handlers below
  // skip it.
  auto setup = [this](const Glib::RefPtr<Gtk::ListItem>& item) {
    std::unique_ptr<BookStoreTableViewCell> cell = BookStoreTableViewCell::create();
    if (!cell) return;
    item->set_activatable(true);
    item->set_child(cell->view());
    // Connected here and not in bind, since a reused cell would otherwise gain another connection
    // with each binding.
    cell->retryButton().signal_clicked().connect(sigc::track_obj([this] { retryFailedPage(); }, *this));
    // The key is read from the cell before the assignment empties it: std::move by itself is only
    // a cast.
    cells_[&cell->view()] = std::move(cell);
  };
  factory->signal_setup().connect(sigc::track_obj(setup, *this));
  auto bind = [this](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (Gtk::Widget* child = item->get_child()) {
      // This position stays right until the row is unbound, because the splices in this code
      // either replace the tail of the list or swap one row for one, and so do not shift the rows
      // they keep.
      boundRows_[child] = static_cast<int>(item->get_position());
      bindRow(*child, static_cast<int>(item->get_position()));
    }
  };
  factory->signal_bind().connect(sigc::track_obj(bind, *this));
  auto unbind = [this](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (Gtk::Widget* child = item->get_child()) boundRows_.erase(child);
  };
  factory->signal_unbind().connect(sigc::track_obj(unbind, *this));
  auto teardown = [this](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (Gtk::Widget* child = item->get_child()) {
      boundRows_.erase(child);
      // The item lets go of the widget before the cell is erased, since the cell owns the builder
      // the widget came from.
      item->unset_child();
      cells_.erase(child);
    }
  };
  factory->signal_teardown().connect(sigc::track_obj(teardown, *this));
  catalogListView_->set_factory(factory);
  catalogListView_->set_model(Gtk::NoSelection::create(rows_));
  catalogListView_->set_single_click_activate(true);
  catalogListView_->signal_activate().connect(
      sigc::track_obj([this](guint position) { didSelectRowAtIndex(static_cast<int>(position)); }, *this));

  Glib::RefPtr<Gtk::Adjustment> adjustment = scrollView_->get_vadjustment();
  adjustment->signal_value_changed().connect(sigc::mem_fun(*this, &BookStoreViewController::onScrolled));
  // Rows are laid out for the list's width: a new width lays them all out again.
  scrollView_->get_hadjustment()->property_page_size().signal_changed().connect(
      sigc::track_obj([this] { reloadData(0); }, *this));
  // When the list already stands at its end, or is too short to scroll, pulling further does not
  // change its position and onScrolled is not called. The overshoot then serves as the wish for
  // the next page. During a scroll the settling timer asks instead.
  auto overshot = [this](Gtk::PositionType position) {
    if (position == Gtk::PositionType::BOTTOM && !scrolling_) scrollViewDidEndDragging(false);
  };
  scrollView_->signal_edge_overshot().connect(sigc::track_obj(overshot, *this));

  imageDownloadsInProgress_.clear();
  imageDownloaderQueue = std::make_unique<OperationQueue>(4);
  // The first page is asked for when the level first shows: the home level exists from
  // start-up, and nothing goes to the catalog server before the user opens the tab.
  auto firstShown = [this] {
    // Disconnects itself, so that showing the level again later does not request its first page a
    // second time.
    firstShown_.disconnect();
    getCatalogData(catalogInfo_.currentUrl.value_or(""));
  };
  firstShown_ = root_->signal_map().connect(sigc::track_obj(firstShown, *this));
  root_->signal_map().connect(sigc::track_obj([this] { scheduleOnscreenThumbnails(); }, *this));
}

// Serves first pages, further pages and retries alike: it clears the state of the last request but
// keeps the entries, to which the new page will be appended. A caller that wants to start over has
// to clear catalogItemRecords_ first.
void BookStoreViewController::getCatalogData(const std::string& url) {
  isLoading_ = true;
  isConnError_ = false;
  pageFailure_.reset();
  // Kept for Retry. From retryFailedPage the argument is this very string, which a self-assignment
  // leaves intact.
  requestedPageUrl_ = url;
  refusedAnswer_.reset();
  loginDocument_.reset();
  HttpRequest request;
  request.url = url;
  request.headers = ClientIdentity::getIdentityHeaders();
  request.maxBodyBytes = CatalogPageFailure::kMaxPageBytes;
  // Without a value here, incoming data is dropped; only a 200 answer gives it one.
  catalogItemListData.reset();
  // A request still in flight (the refresh button pressed while loading) is abandoned.
  onlineCatalogConnection = std::make_unique<HttpConnection>(request, this);
  // Rebinds from just past the last entry, so the loading row appears there and the rows above
  // stay untouched.
  reloadData(static_cast<int>(catalogItemRecords_.size()));
}

// ---- The page request --------------------------------------------------------------------

void BookStoreViewController::didReceiveResponse(HttpConnection&, const HttpResponse& response) {
  // Set by didReceiveAuthenticationChallenge when no credential was at hand. What arrives now
  // belongs to the refusal and must not be taken for a catalog page.
  if (refusedAnswer_) {
    // The refused request's own answer: read only for a login document.
    if (!CatalogLogin::isLoginDocument(response)) return showLoginView();
    // An engaged but empty document is the sign for didReceiveData to collect the body.
    loginDocument_.emplace();
    return;
  }
  if (response.statusCode == 200) {
    // Engaged although empty, so a 200 answer without a body still reaches the parser as an empty
    // document.
    catalogItemListData = std::string();
    pageDocumentUrl_ = response.url;
    pageContentType_ = findHttpHeader(response.headers, "Content-Type").value_or("");
    return;
  }
  // An error page is not the catalog: its body is never read, the row says what the server said.
  catalogItemListData.reset();
  onlineCatalogConnection.reset();
  failPage(CatalogPageFailure::forStatus(response.statusCode, response.statusText));
}

// Entries already listed stay, with the failure row after them. isLoading_ must be off for bindRow
// to show that row, and pageFailure_ keeps scrolling from asking for the page until a new request
// clears it.
void BookStoreViewController::failPage(const std::string& reason) {
  logLine("catalog page %s: %s", requestedPageUrl_.c_str(), reason.c_str());
  pageFailure_ = reason;
  isLoading_ = false;
  isConnError_ = true;
  reloadData(static_cast<int>(catalogItemRecords_.size()));
}

void BookStoreViewController::retryFailedPage() {
  // A second click while the retry is running finds isLoading_ set and does nothing.
  if (!pageFailure_ || isLoading_) return;
  getCatalogData(requestedPageUrl_);
}

void BookStoreViewController::didReceiveData(HttpConnection&, const char* data, size_t length) {
  if (refusedAnswer_ && loginDocument_) {
    // Tested before appending, so the buffer does not grow past the limit. A document that is too
    // long is dropped whole and the login dialog opens without it, rather than with a cut-off
    // part.
    if (loginDocument_->size() + length > CatalogLogin::kMaxLoginDocumentBytes) {
      loginDocument_.reset();
      return showLoginView();
    }
    loginDocument_->append(data, length);
    return;
  }
  if (catalogItemListData) catalogItemListData->append(data, length);
}

// isLoading_ stays set while the page is parsed: the loading row remains, and reaching the end of
// the list does not start another request. It is cleared when the parse result or error arrives.
void BookStoreViewController::connectionDidFinishLoading(HttpConnection&) {
  if (refusedAnswer_) return showLoginView();
  onlineCatalogConnection.reset();
  if (isConnError_) return;
  queue = std::make_unique<OperationQueue>();
  queue->addOperation(
      std::make_shared<FeedParseOperation>(std::move(catalogItemListData), pageDocumentUrl_, reports_, pageContentType_));
  // Moving from an optional leaves it engaged, so it is emptied explicitly.
  catalogItemListData.reset();
}

void BookStoreViewController::didFailWithError(HttpConnection&, const HttpError& error) {
  if (refusedAnswer_) {
    loginDocument_.reset();
    return showLoginView();
  }
  // A failure that has a reason becomes the row with its Retry button. The others are shown in an
  // alert; pageFailure_ then stays empty, so the extra row disappears unless the list has no
  // entries.
  if (std::optional<std::string> reason = CatalogPageFailure::forConnectionError(error)) {
    catalogItemListData.reset();
    onlineCatalogConnection.reset();
    return failPage(*reason);
  }
  HttpError shown = error;
  shown.description = errorDescription(error);
  handleError(shown);
  isLoading_ = false;
  isConnError_ = true;
  onlineCatalogConnection.reset();
  reloadData(static_cast<int>(catalogItemRecords_.size()));
}

// Answers with a credential for this catalog if there is one. Otherwise it keeps the refusal and
// returns nothing, and the callbacks above, finding refusedAnswer_ set, lead to showLoginView.
std::optional<HttpCredential> BookStoreViewController::didReceiveAuthenticationChallenge(
    HttpConnection& connection, const HttpAuthenticationChallenge& challenge) {
  if (auto credential = CatalogLogin::credentialForChallenge(challenge, connection.request().url, catalogInfo_.catalogKey))
    return credential;
  // The refusal comes through as the answer, whose body may say what the login is for.
  refusedAnswer_ = challenge.failureResponse;
  // Replaces the address in the kept answer with the one that asks for the login; showLoginView
  // passes it on to confirmLogin through loginServerUrl_.
  refusedAnswer_->url = CatalogLogin::askingUrl(challenge, connection.request().url);
  loginDocument_.reset();
  return std::nullopt;
}

// Requires refusedAnswer_ to be set, as it is dereferenced at once. The answer and document are
// moved to locals and the members cleared first, so the next request's callbacks do not take its
// page for another refusal.
void BookStoreViewController::showLoginView() {
  HttpResponse asking = std::move(*refusedAnswer_);
  refusedAnswer_.reset();
  std::string document = loginDocument_.value_or("");
  loginDocument_.reset();
  loginServerUrl_ = asking.url;
  onlineCatalogConnection.reset();
  isLoading_ = false;
  isConnError_ = true;
  reloadData(static_cast<int>(catalogItemRecords_.size()));
  alertView_ = CatalogLogin::showLoginView(asking, this, CatalogLogin::Owner::CatalogBrowser, host_.alertParent(),
                                           document);
}

void BookStoreViewController::alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) {
  int tag = alertView.tag();
  // Button 1 of the login dialog confirms: the login is handed over under this catalog's key, then
  // the level's address is requested again. Its other buttons, and dismissing the parse error
  // sheet, fall through to closing a level that is not home.
  if (tag == CatalogLogin::kLoginViewTag && buttonIndex == 1) {
    CatalogLogin::confirmLogin(alertView, loginServerUrl_, host_.alertParent(), catalogInfo_.catalogKey);
    getCatalogData(catalogInfo_.currentUrl.value_or(""));
    return;
  }
  if (tag == CatalogLogin::kLoginViewTag || tag == kParseErrorSheetTag) {
    resignListFocus();
    // Closing the level destroys it: nothing may touch it afterwards.
    if (!isHome_) host_.popViewController(true);
  }
}

// ---- Parse results -----------------------------------------------------------------------

void BookStoreViewController::handleLoadedCatalogItems(CatalogRecordList list) {
  // The first new entry takes the place of the loading row. With 20 entries listed and 20
  // arriving, reloadData(20) replaces row 20 and adds 19 more, giving 40 rows.
  int firstChanged = static_cast<int>(catalogItemRecords_.size());
  // The page's own record is looked for at the end of the list. Without one there is no next page
  // address, and scrolling to the end asks for nothing more.
  std::shared_ptr<CatalogInfo> page;
  if (!list.empty())
    if (auto* last = std::get_if<std::shared_ptr<CatalogInfo>>(&list.back())) page = *last;
  // A refused page's links lead nowhere: Retry asks for it again instead.
  if (!pageFailure_) catalogInfo_.nextPageUrl = page ? page->nextPageUrl : std::nullopt;
  // A list of one holds no more than the page record, so there is nothing to append.
  if (list.size() > 1 && !pageFailure_) {
    // The base address and search template are replaced only by a page that has its own, so a
    // later page without them does not take the search away. The next page address is overwritten
    // even by nothing, or the same page would be fetched again.
    if (page && page->baseUrl) catalogInfo_.baseUrl = page->baseUrl;
    if (page && page->searchUrl) catalogInfo_.searchUrl = page->searchUrl;
    if (page) takeStandardLinks(*page);
    if (!MiscUtils::stringIsEmpty(catalogInfo_.searchUrl)) searchBtn_.set_visible(true);
    // Entries are given the level's key because the book screen receives only the entry, not a
    // CatalogInfo.
    for (CatalogRecord& record : list)
      if (auto* entry = std::get_if<std::shared_ptr<CatalogItem>>(&record)) {
        (*entry)->catalogKey = catalogInfo_.catalogKey;
        catalogItemRecords_.push_back(*entry);
      }
  }
  isLoading_ = false;
  reloadData(firstChanged);
}

void BookStoreViewController::takeStandardLinks(const CatalogInfo& page) {
  if (page.feedKind == CatalogInfo::FeedKind::Dialect) return;
  catalogInfo_.feedKind = page.feedKind;
  // Every page of a level lists the same facets; the latest page's are the ones in force.
  if (!page.facets.empty()) {
    catalogInfo_.facets = page.facets;
    rebuildFilterMenu();
  }
  // The search description is asked for at most once per level: searchDescription_ stays set after
  // the answer, so further pages do not repeat the request even if it brought no template.
  if (!MiscUtils::stringIsEmpty(catalogInfo_.searchUrl) || !page.openSearchUrl || searchDescription_) return;
  catalogInfo_.openSearchUrl = page.openSearchUrl;
  auto found = [this](const std::optional<std::string>& searchTemplate) {
    // Tested again on arrival, as a page loaded in the meantime may have brought a template, which
    // then takes precedence.
    if (searchTemplate && MiscUtils::stringIsEmpty(catalogInfo_.searchUrl)) {
      catalogInfo_.searchUrl = searchTemplate;
      searchBtn_.set_visible(true);
    }
  };
  searchDescription_ = std::make_unique<SearchDescriptionRequest>(*page.openSearchUrl, life_.guard(found));
}

void BookStoreViewController::rebuildFilterMenu() {
  CatalogFilterMenu::fill(filterBtn_, catalogInfo_.facets,
                          [this](const std::string& href, const std::string& title) { openFacet(href, title); });
}

void BookStoreViewController::openFacet(const std::string& href, const std::string& title) {
  CatalogInfo info;
  info.currentUrl = href;
  info.catalogTitle = title;
  // A facet opens as a level of its own on top of this one, leaving this list as it is.
  if (auto level = BookStoreViewController::create(host_, info)) host_.pushViewController(std::move(level), true);
}

void BookStoreViewController::handleParseErrorOccurred(const ParseError& error) {
  if (std::optional<std::string> reason = CatalogPageFailure::forParseError(error)) return failPage(*reason);
  auto sheet = std::make_unique<MyAlertView>(Lang::get("CatalogParseError") + error.message, "", this, Lang::get("Ok"));
  // The tag lets alertViewClickedButtonAtIndex recognise this sheet; dismissing it closes the
  // level unless it is the home level.
  sheet->setTag(kParseErrorSheetTag);
  showAlert(std::move(sheet));
  isLoading_ = false;
  reloadData(static_cast<int>(catalogItemRecords_.size()));
}

// The alert gets no delegate, so dismissing it leaves the level open, unlike the parse error
// sheet.
void BookStoreViewController::handleError(const HttpError& error) {
  isLoading_ = false;
  showAlert(std::make_unique<MyAlertView>(Lang::get("InfoConnectError"), error.description, nullptr, Lang::get("Ok")));
}

void BookStoreViewController::resignListFocus() {
  // Focus is taken away only if it lies on the list or inside it; focus elsewhere in the window is
  // left alone. A list that is not in a window has no root and nothing to clear.
  Gtk::Root* root = catalogListView_->get_root();
  GtkWidget* focus = root ? gtk_root_get_focus(root->gobj()) : nullptr;
  if (focus && (focus == GTK_WIDGET(catalogListView_->gobj()) ||
                gtk_widget_is_ancestor(focus, GTK_WIDGET(catalogListView_->gobj()))))
    gtk_root_set_focus(root->gobj(), nullptr);
}

void BookStoreViewController::showAlert(std::unique_ptr<MyAlertView> alert) {
  // The member owns the alert while it is shown; a later alert replaces it.
  alertView_ = std::move(alert);
  alertView_->showAlert(host_.alertParent());
}

// ---- Rows --------------------------------------------------------------------------------

int BookStoreViewController::numberOfRows() const {
  return numberOfRows(catalogItemRecords_.size(), isLoading_, pageFailure_.has_value());
}

// Replaces the rows from firstChanged to the end. This matters even when the count stays the same:
// after a failed page of a 20-entry list there are still 21 rows, but row 20 must turn from the
// loading row into the failure row.
void BookStoreViewController::reloadData(int firstChanged) {
  int wanted = numberOfRows();
  int have = static_cast<int>(rows_->get_n_items());
  // Bounded by both the old and the new count, so the splice starts inside the model and the rows
  // before it exist in both.
  int from = std::clamp(firstChanged, 0, std::min(have, wanted));
  std::vector<Glib::RefPtr<Glib::Object>> fresh;
  for (int row = from; row < wanted; ++row) fresh.push_back(Gtk::StringObject::create(""));
  rows_->splice(from, have - from, fresh);
  scheduleOnscreenThumbnails();
}

void BookStoreViewController::bindRow(Gtk::Widget& cellView, int row) {
  auto cell = cells_.find(&cellView);
  if (cell == cells_.end()) return;
  // The scrolled window's width, never the list's: the rows' widths must not feed back
  // into the width they are laid out for.
  double width = std::max(scrollView_->get_width(), 1);
  size_t entries = catalogItemRecords_.size();
  // Positions past the records take this branch too, so the index below is within range.
  if (isPlaceholderRow(row, entries) || static_cast<size_t>(row) > entries) {
    if (pageFailure_ && !isLoading_)
      cell->second->showFailure(*pageFailure_, width);
    else
      cell->second->showPlaceholder(isLoading_, width);
    return;
  }
  const std::shared_ptr<CatalogItem>& entry = catalogItemRecords_[row];
  // Headings return before the thumbnail and library lookups, which they do not show.
  if (entry->isGroupHeading)
    return cell->second->showHeading(entry->title.value_or(""), entry->itemType == CatalogItem::kCatalog, width);
  Glib::RefPtr<Gdk::Texture> image;
  if (entry->thumbUrl) {
    std::string cached = MiscUtils::getCachedThumbImagePath(*entry->thumbUrl);
    // A cached file that cannot be decoded leaves the image null and the row gets the placeholder.
    // The true passed to wrap takes a further reference, so the local pixbuf and the wrapper each
    // release their own.
    if (MiscUtils::isFileExists(cached))
      if (Pixbuf pixbuf = MiscUtils::loadImage(cached))
        image = Gdk::Texture::create_for_pixbuf(Glib::wrap(pixbuf.gobj(), true));
  }
  bool cached = image != nullptr;
  // Only a cached thumbnail can make the row taller; the placeholder sits in a row of minimum
  // height whatever its size. The row may therefore grow when its thumbnail arrives.
  double rowHeight = cached ? BookStoreTableViewCell::rowHeight(image->get_height())
                            : BookStoreTableViewCell::kMinimumRowHeight;
  if (!cached) image = placeholderImage();
  entry->thumbSize = image ? CatalogThumbSize{static_cast<float>(image->get_width()),
                                              static_cast<float>(image->get_height())}
                           : CatalogThumbSize{};
  std::string bookId = bookIdOf(*entry);
  bool inLibrary = !MiscUtils::stringIsEmpty(bookId) && host_.library().isBookExists(bookId);
  cell->second->showEntry(entry->title.value_or(""), detailText(*entry), image, rowHeight, inLibrary, width);
  // Rows bound while the list moves keep the placeholder; the ones on screen when it stops
  // are fetched then.
  if (entry->thumbUrl && !cached && !scrolling_) scheduleOnscreenThumbnails();
}

void BookStoreViewController::didSelectRowAtIndex(int row) {
  // The loading, empty and failure rows lie past the records, so activating them does nothing.
  if (row < 0 || static_cast<size_t>(row) >= catalogItemRecords_.size()) return;
  searchBarView_->set_visible(false);
  host_.setNavigationBarHidden(false);
  // A shared reference, so the entry stays alive even if a refresh clears the records.
  selectedItem_ = catalogItemRecords_[row];
  CatalogInfo info;
  info.currentUrl = selectedItem_->itemUrl;
  info.catalogTitle = selectedItem_->title;
  info.catalogKey = catalogInfo_.catalogKey;
  std::unique_ptr<CatalogScreen> screen;
  switch (selectedItem_->itemType) {
    case CatalogItem::kCatalog: screen = BookStoreViewController::create(host_, info); break;
    case CatalogItem::kBook: screen = BookInfoViewController::create(host_, selectedItem_); break;
    case CatalogItem::kWebPage: screen = WebViewController::create(host_, info); break;
    default: return;
  }
  if (screen) host_.pushViewController(std::move(screen), true);
}

// ---- Scrolling and thumbnails ------------------------------------------------------------

void BookStoreViewController::onScrolled() {
  scrolling_ = true;
  // Each change of position restarts the wait. With changes at 0, 100 and 200 ms the list counts
  // as still at 350 ms.
  scrollStopTimer_.disconnect();
  auto settled = [this] {
    // A GTK list does not tell a drag from its glide: a list that stands still has ended both.
    scrolling_ = false;
    // Passing true leaves the thumbnails to the next call, so they are looked for once and not
    // twice. Returning false afterwards makes the timeout a single shot.
    scrollViewDidEndDragging(true);
    scrollViewDidEndDecelerating();
    return false;
  };
  scrollStopTimer_ = Glib::signal_timeout().connect(life_.guard(settled), kScrollSettleMs);
}

void BookStoreViewController::scrollViewDidEndDragging(bool willDecelerate) {
  if (!willDecelerate) loadImagesForOnscreenRows();
  // A failed page is not requested again by scrolling; that is left to its Retry button.
  if (pageFailure_) return;
  Glib::RefPtr<Gtk::Adjustment> adjustment = scrollView_->get_vadjustment();
  if (!shouldLoadNextPage(isLoading_, catalogInfo_.nextPageUrl, adjustment->get_value(), adjustment->get_upper(),
                          adjustment->get_page_size()))
    return;
  getCatalogData(*catalogInfo_.nextPageUrl);
}

void BookStoreViewController::scrollViewDidEndDecelerating() { loadImagesForOnscreenRows(); }

void BookStoreViewController::scheduleOnscreenThumbnails() {
  // Once the list has laid its rows out, when the rows on screen are known. Neither at the
  // next idle nor at the next frame: rows bound in a frame may get their places only in the
  // one after, and nothing would ask again once they have.
  if (onscreenPaint_.connected()) return;
  Glib::RefPtr<Gdk::FrameClock> clock = catalogListView_->get_frame_clock();
  // Not on screen yet: the level asks again when it is mapped.
  if (!clock) return;
  layoutWaits_ = 0;
  auto onscreen = [this] {
    // The frame clock need not tick by itself, so each wait asks for another frame. The limit
    // keeps rows that do not get a size from causing redraws without end.
    if (rowsAwaitLayout() && ++layoutWaits_ < kMaxLayoutWaits) return catalogListView_->queue_draw();
    onscreenPaint_.disconnect();
    // If the list is moving, the settling timer loads the thumbnails when it stops.
    if (!scrolling_) loadImagesForOnscreenRows();
  };
  onscreenPaint_ = clock->signal_paint().connect(sigc::track_obj(onscreen, *this));
  catalogListView_->queue_draw();
}

bool BookStoreViewController::rowsAwaitLayout() const {
  // A level just pushed is mapped a frame or more before its list has a size.
  if (scrollView_->get_height() == 0) return true;
  // Rows bound between frames are mapped and given their size in the next layout.
  for (const auto& [widget, row] : boundRows_)
    if (!widget->get_mapped() || widget->get_height() == 0) return true;
  return false;
}

std::vector<int> BookStoreViewController::visibleRows() const {
  std::vector<int> rows;
  double height = scrollView_->get_height();
  for (const auto& [widget, row] : boundRows_) {
    graphene_rect_t bounds;
    if (!widget->get_mapped() || !gtk_widget_compute_bounds(widget->gobj(), GTK_WIDGET(scrollView_->gobj()), &bounds)) continue;
    // Positions are relative to the scrolled window, so rows above it are negative. In a window
    // 600 high, a row 60 high counts at -40, as 20 of it shows, but not at -60 or at 600.
    if (bounds.size.height > 0 && bounds.origin.y + bounds.size.height > 0 && bounds.origin.y < height)
      rows.push_back(row);
  }
  // boundRows_ is keyed by widget, which says nothing about row order; sorting requests thumbnails
  // from the top down.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void BookStoreViewController::loadImagesForOnscreenRows() {
  if (catalogItemRecords_.empty()) return;
  for (int row : visibleRows()) {
    // The extra row after the entries can be on screen too and has no record.
    if (static_cast<size_t>(row) >= catalogItemRecords_.size()) continue;
    const std::shared_ptr<CatalogItem>& entry = catalogItemRecords_[row];
    if (entry->thumbUrl && !MiscUtils::isFileExists(MiscUtils::getCachedThumbImagePath(*entry->thumbUrl)))
      startIconDownload(entry, row);
  }
}

void BookStoreViewController::startIconDownload(const std::shared_ptr<CatalogItem>& entry, int row) {
  // A row with a download under way is not asked for twice, though this may be called at each stop
  // of the list. The queue is null after didReceiveMemoryWarning, and then nothing is started.
  if (!imageDownloaderQueue || imageDownloadsInProgress_.count(row) || !entry->thumbUrl) return;
  auto download = std::make_shared<IconDownloader>(*entry->thumbUrl, row, reports_, catalogInfo_.catalogKey);
  imageDownloadsInProgress_[row] = download;
  imageDownloaderQueue->addOperation(download);
}

void BookStoreViewController::handleBookthumbFinishDownload(int row, bool written) {
  auto found = imageDownloadsInProgress_.find(row);
  if (found == imageDownloadsInProgress_.end()) return;
  // Removed whether or not a file was written, so a failed thumbnail can be tried again the next
  // time its row is found on screen. If one was written, the swapped item makes bindRow find it in
  // the cache.
  imageDownloadsInProgress_.erase(found);
  // Only the row whose thumbnail arrived is bound again.
  if (written && row < static_cast<int>(rows_->get_n_items())) rows_->splice(row, 1, {Gtk::StringObject::create("")});
}

void BookStoreViewController::didReceiveMemoryWarning() {
  // Work is cancelled before its queue is dropped. The listed entries stay, and thumbnails already
  // cached can still be shown.
  if (queue) queue->cancelAllOperations();
  if (imageDownloaderQueue) imageDownloaderQueue->cancelAllOperations();
  queue.reset();
  imageDownloaderQueue.reset();
}

// ---- Bar buttons and search --------------------------------------------------------------

void BookStoreViewController::refreshBtnClicked() {
  // Cleared first, because getCatalogData appends to what is there. The home address is read from
  // the settings again, so a changed setting takes effect here.
  catalogItemRecords_.clear();
  reloadData(0);
  getCatalogData(getHomeUrl());
}

void BookStoreViewController::searchBtnClicked() {
  // The search bar takes the place of the navigation bar; cancelling, searching and opening a row
  // each bring the latter back.
  host_.setNavigationBarHidden(true);
  searchBarView_->set_visible(true);
  searchBar_->grab_focus();
}

void BookStoreViewController::searchBarCancelButtonClicked() {
  host_.setNavigationBarHidden(false);
  resignListFocus();
  searchBarView_->set_visible(false);
}

void BookStoreViewController::searchBarSearchButtonClicked(const std::string& text) {
  searchBarView_->set_visible(false);
  resignListFocus();
  host_.setNavigationBarHidden(false);
  std::string url = searchUrlFor(catalogInfo_, text);
  // Blank text or a missing template ends here, with the search bar already closed and no level
  // opened.
  if (url.empty()) return;
  CatalogInfo info;
  info.currentUrl = url;
  info.catalogTitle = Lang::get("SearchResult");
  // The results belong to the same catalog, so their level looks up credentials under the same
  // key.
  info.catalogKey = catalogInfo_.catalogKey;
  if (auto level = BookStoreViewController::create(host_, info)) host_.pushViewController(std::move(level), true);
}
