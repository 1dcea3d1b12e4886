/*
 * Shows one catalog entry as an HTML page and drives a bar button that follows the state of its
 * book. create() builds the widgets, sets the entry and only then runs viewDidLoad(), which picks
 * the first button state from the library and the host's running downloads. The page text comes
 * from composePage() by way of loadPage(), at once or when the cover has been fetched. Clicks on
 * the page come back through shouldStartLoad(), which turns known URLs into downloads, browser
 * pages or further catalog levels. Later button changes arrive as flags from the observed
 * downloader.
 */
#include "catalog/BookInfoViewController.h"

#include "catalog/BookStoreViewController.h"
#include "catalog/CatalogCover.h"
#include "catalog/SummarySanitizer.h"
#include "catalog/WebViewController.h"
#include "platform/AccessibleText.h"
#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/RequiredWidget.h"
#include "platform/Resources.h"
#include "platform/ScreenResources.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <glib.h>

namespace {

constexpr char kTemplateResource[] = "book-info-template.html";

// Each link form takes the address first and the title second, the order in which linkSnippet
// passes them. The attributes are in single quotes, so the values must have that character escaped
// as well.
constexpr char kSingleLink[] =
    "<div class='singlelink link'><a href='%@'><span class='linktext'>%@</span><span class='linkarrow'></span></a></div>";
constexpr char kFirstLink[] =
    "<div class='firstlink link'><a href='%@'><span class='linktext'>%@</span><span "
    "class='linkarrow'>&nbsp;</span></a></div>";
constexpr char kMiddleLink[] =
    "<div class='link'><a href='%@'><span class='linktext'>%@</span><span class='linkarrow'>&nbsp;</span></a></div>";
constexpr char kLastLink[] =
    "<div class='lastlink link'><a href='%@'><span class='linktext'>%@</span><span "
    "class='linkarrow'>&nbsp;</span></a></div>";

constexpr char kPlainLink[] =
    "<div class='link'><span class='linkplain'><span class='linktext'>%@</span><span class='linknote'>%@</span></span></div>";

// The feed's HTML; a standard entry with a plain summary only, that text.
std::string summaryOf(const CatalogItem& item) {
  // The content goes in as HTML, while the plain summary is escaped first, so a "<" in it shows as
  // a character. With neither, the summary place on the page stays empty.
  if (item.content) return *item.content;
  return item.summaryText ? SummarySanitizer::escapedText(*item.summaryText) : std::string();
}

// A missing address or title becomes empty text, so the link still takes its place in the list.
std::string linkSnippet(const char* format, const CatalogLink& link) {
  return BookInfoViewController::fillFormat(format, {BookInfoViewController::htmlEscaped(link.LinkHref.value_or("")),
                                                     BookInfoViewController::htmlEscaped(link.LinkTitle.value_or(""))});
}

}  // namespace

// ---- Composing the page ------------------------------------------------------------------

std::string BookInfoViewController::htmlEscaped(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  // Each source character is looked at once and the output is not read again, so the ampersand of
  // an entity just written is not escaped a second time. Text that already holds entities is
  // escaped once more and shows them literally.
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Walks the format once and never scans inserted values, so a title such as "100%@" stays as it is
// and does not use up the next value. Placeholders beyond the last value become nothing, and
// surplus values are ignored. For example, "%@: 5%%" with "Tax" gives "Tax: 5%".
std::string BookInfoViewController::fillFormat(const std::string& format, const std::vector<std::string>& values) {
  std::string result;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@') {
      if (next < values.size()) result += values[next++];
      // Skips the second character of the pair; the loop's own step skips the first. A percent
      // sign followed by anything else, or at the end, falls to the last branch and is copied.
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      result += '%';
      ++i;
    } else {
      result += format[i];
    }
  }
  return result;
}

std::string BookInfoViewController::linkList(const std::vector<CatalogLink>& links) {
  if (links.empty()) return std::string();
  if (links.size() == 1) return linkSnippet(kSingleLink, links[0]);
  std::string list = linkSnippet(kFirstLink, links.front());
  // Covers only the links between the first and the last. With two links the body does not run;
  // with four it adds the links at index 1 and 2.
  for (size_t i = 1; i + 1 < links.size(); ++i) list += linkSnippet(kMiddleLink, links[i]);
  return list + linkSnippet(kLastLink, links.back());
}

// Sorts the acquisitions into clickable ones and plain text, so plain formats come after the links
// whatever their order in the feed. The test for a link must stay the same as in acquisitionFor(),
// or a click on a listed link would not be recognised. Two EPUBs and one other format give a first
// and a last link inside the block, then one plain line after it.
std::string BookInfoViewController::acquisitionList(const std::vector<CatalogAcquisition>& acquisitions) {
  std::vector<CatalogLink> links;
  std::string others;
  for (const CatalogAcquisition& acquisition : acquisitions) {
    if (acquisition.isDirectEpub() || acquisition.opensInBrowser()) {
      CatalogLink link;
      link.LinkHref = acquisition.href;
      link.LinkTitle = acquisition.label();
      links.push_back(std::move(link));
    } else {
      others += fillFormat(kPlainLink, {htmlEscaped(acquisition.label()), htmlEscaped(Lang::get("AcquisitionOtherFormat"))});
    }
  }
  // The surrounding block is left out when there are no links, so an entry with only plain formats
  // gets no empty container. The link count here is separate from that of the extra links, so one
  // acquisition gets the single-link form even beside several extra links.
  return (links.empty() ? std::string() : "<div class='acquisitions'>" + linkList(links) + "</div>") + others;
}

// Compares the whole text of the address and returns the first match, so of two acquisitions with
// the same address the earlier one decides. The pointer leads into the given vector and is valid
// only while that vector is unchanged.
const CatalogAcquisition* BookInfoViewController::acquisitionFor(const std::string& url,
                                                                 const std::vector<CatalogAcquisition>& acquisitions) {
  for (const CatalogAcquisition& acquisition : acquisitions)
    if (acquisition.href == url && (acquisition.isDirectEpub() || acquisition.opensInBrowser())) return &acquisition;
  return nullptr;
}

// The values are matched to the template by position alone: title, author, cover, summary, links.
// A template with its placeholders in another order would show the wrong text in each place.
// Without a template the page is empty.
std::string BookInfoViewController::composePage(const std::optional<std::string>& templateText,
                                                const CatalogItem& item) {
  if (!templateText) return std::string();
  if (!g_utf8_validate(templateText->data(), static_cast<gssize>(templateText->size()), nullptr))
    return summaryOf(item);
  // The summary stays the feed's HTML; the page runs no scripts, so it can only show.
  return fillFormat(*templateText, {htmlEscaped(item.title.value_or("")), htmlEscaped(item.author.value_or("")),
                                    htmlEscaped(item.coverUrl.value_or("")), summaryOf(item),
                                    linkList(item.otherLinks) + acquisitionList(item.acquisitions)});
}

// Links without an address are passed over, and the first exact match wins. The result points into
// the given vector, as with acquisitionFor().
const CatalogLink* BookInfoViewController::extraLinkFor(const std::string& url, const std::vector<CatalogLink>& links) {
  for (const CatalogLink& link : links)
    if (link.LinkHref && *link.LinkHref == url) return &link;
  return nullptr;
}

// ---- The screen --------------------------------------------------------------------------

std::unique_ptr<BookInfoViewController> BookInfoViewController::create(CatalogHost& host,
                                                                       std::shared_ptr<CatalogItem> item) {
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("BookInfoViewController");
  if (!builder) return nullptr;
  std::unique_ptr<BookInfoViewController> page(new BookInfoViewController(host, builder));
  if (!page->built_) return nullptr;
  // The entry must be in place before viewDidLoad(), which reads it without a null check. A null
  // item is replaced by an empty one, which has no book URL and so shows no button.
  page->mCatalogItem = item ? std::move(item) : std::make_shared<CatalogItem>();
  page->viewDidLoad();
  return page;
}

BookInfoViewController::BookInfoViewController(CatalogHost& host, const Glib::RefPtr<Gtk::Builder>& builder)
    : host_(host), builder_(builder) {
  root_ = requiredWidget<Gtk::Overlay>(builder, "BookInfoViewController");
  activityIndicatorView = requiredWidget<Gtk::Spinner>(builder, "activityIndicatorView");
  // Records whether the layout was complete; create() discards the page before viewDidLoad() would
  // use a missing widget.
  built_ = allWidgetsFound(root_, activityIndicatorView);
}

// The registered observer holds a plain pointer to this page, so it must be removed before the
// page is gone.
BookInfoViewController::~BookInfoViewController() { stopObserving(); }

std::string BookInfoViewController::title() const { return Lang::get("BookInfo"); }

void BookInfoViewController::viewDidLoad() {
  // A feed is not trusted: its page may show, never run.
  webView_ = WebViewController::createPageView(*root_, *activityIndicatorView, host_, alertView_, false);
  // Wraps the handler that createPageView() installed: the capture keeps the earlier one before
  // the member is replaced. The page's own check runs first, and when it has dealt with a click
  // the earlier handler is not asked.
  webView_->shouldStartLoadWithRequest = [this, pageRoute = webView_->shouldStartLoadWithRequest](
                                             const std::string& url, const std::string& scheme,
                                             WebViewHost::NavigationType type) {
    return shouldStartLoad(url, type) && pageRoute(url, scheme, type);
  };

  downloadBtn_.set_icon_name("folder-download-symbolic");
  AccessibleText::name(downloadBtn_, Lang::get("DownloadBook"));
  downloadBtn_.signal_clicked().connect([this] { downloadBtnPressed(); });
  downloadingBtn_.set_size_request(20, 20);
  downloadingBtn_.set_margin(5);
  // Words, not a cross: beside the window's own close button a cross reads as closing.
  cancelBtn_.set_label(Lang::get("Cancel"));
  downloadingBox_.set_spacing(6);
  cancelBtn_.signal_clicked().connect(sigc::mem_fun(*this, &BookInfoViewController::cancelBtnPressed));
  downloadingBox_.append(downloadingBtn_);
  downloadingBox_.append(cancelBtn_);
  openbookBtn_.set_icon_name("accessories-dictionary-symbolic");
  AccessibleText::name(openbookBtn_, Lang::get("OpenInReader"));
  openbookBtn_.signal_clicked().connect([this] { openBook(); });
  buttons_.add(downloadBtn_, "download");
  buttons_.add(downloadingBox_, "downloading");
  buttons_.add(openbookBtn_, "open");
  // The stack stays hidden unless a state is chosen below, which does not happen for an entry
  // without a book URL.
  buttons_.set_visible(false);

  std::string bookUrl = mCatalogItem->bookUrl.value_or("");
  std::shared_ptr<BookDownloader> running = host_.bookDownloadInProgress(bookUrl);
  std::string bookId = MiscUtils::getIdFromUrl(bookUrl);
  {
    DbUtils& db = host_.library();
    // The order sets the priority: a book already in the library can be opened even while a
    // download of the same URL runs. A running download is picked up again here, so a page opened
    // anew shows its progress state and can cancel it.
    if (!MiscUtils::stringIsEmpty(bookId) && db.isBookExists(bookId)) {
      showButton(ButtonState::Open);
    } else if (running) {
      observe(running);
      isDownloading_ = true;
      showButton(ButtonState::Downloading);
    } else if (!MiscUtils::stringIsEmpty(bookUrl)) {
      showButton(ButtonState::Download);
    }
  }

  std::optional<std::string> templateText;
  if (Resources::exists(kTemplateResource)) templateText = Resources::load(kTemplateResource);
  // An entry whose cover needs no login loads at once with the cover address from the feed.
  if (!CatalogCover::needsLogin(*mCatalogItem)) return loadPage(templateText, mCatalogItem->coverUrl);
  // The page waits for its cover, which comes with the catalog's login.
  cover_ = std::make_unique<CatalogCover>(
      *mCatalogItem, [this, templateText](const std::string& uri) { loadPage(templateText, uri); });
}

void BookInfoViewController::loadPage(const std::optional<std::string>& templateText,
                                      const std::optional<std::string>& cover) {
  // Works on a copy, so the cover used for display, possibly a long data: URI, does not replace
  // the address in the shared entry.
  CatalogItem shown = *mCatalogItem;
  shown.coverUrl = cover;
  bookInfoContent_ = composePage(templateText, shown);
  webView_->loadHTMLString(bookInfoContent_, "");
}

// Keeps the visible button, the spinner and buttonState_ in step, so state changes should go
// through here. The None state only hides the stack and leaves its current child alone.
void BookInfoViewController::showButton(ButtonState state) {
  buttonState_ = state;
  switch (state) {
    case ButtonState::Download: buttons_.set_visible_child("download"); break;
    case ButtonState::Downloading:
      buttons_.set_visible_child("downloading");
      downloadingBtn_.start();
      break;
    case ButtonState::Open: buttons_.set_visible_child("open"); break;
    case ButtonState::None: break;
  }
  buttons_.set_visible(state != ButtonState::None);
  if (state != ButtonState::Downloading) downloadingBtn_.stop();
}

// The flag is set before the host is called, so a second press, or a click on the same book in the
// page, does not start another download. The lookup must follow the start, since it finds the
// download among those in progress.
void BookInfoViewController::downloadBtnPressed() {
  if (isDownloading_) return;
  isDownloading_ = true;
  showButton(ButtonState::Downloading);
  host_.startBookDownload(mCatalogItem);
  if (std::shared_ptr<BookDownloader> download = host_.bookDownloadInProgress(mCatalogItem->bookUrl.value_or("")))
    observe(download);
}

void BookInfoViewController::cancelBtnPressed() { host_.cancelBookDownload(mCatalogItem->bookUrl.value_or("")); }

// Keeps a single token, so an earlier registration must be dropped with stopObserving() before
// another download is observed.
void BookInfoViewController::observe(const std::shared_ptr<BookDownloader>& download) {
  bookDownloader = download;
  observerToken_ = download->addFlagObserver([this](const std::string& flag, bool value) { flagChanged(flag, value); });
  observing_ = true;
}

// May be called repeatedly: after the first call observing_ is false and the rest is skipped. It
// also clears isDownloading_, which lets the download button work again.
void BookInfoViewController::stopObserving() {
  if (!observing_ || !bookDownloader) return;
  bookDownloader->removeFlagObserver(observerToken_);
  observing_ = false;
  isDownloading_ = false;
}

void BookInfoViewController::flagChanged(const std::string& flag, bool value) {
  if (flag == "isDownloaded") {
    // Observing ends before the button changes, so that a Download button shown next can be
    // pressed with effect.
    stopObserving();
    std::string bookId = MiscUtils::getIdFromUrl(mCatalogItem->bookUrl.value_or(""));
    DbUtils& db = host_.library();
    // A finished transfer does not prove that the import worked, so the library is asked. If the
    // book is not there, the page offers the download again.
    showButton(!MiscUtils::stringIsEmpty(bookId) && db.isBookExists(bookId) ? ButtonState::Open
                                                                            : ButtonState::Download);
  } else if (flag == "isCanceled") {
    stopObserving();
    showButton(ButtonState::Download);
  }
}

void BookInfoViewController::openBook() {
  std::string bookId = MiscUtils::getIdFromUrl(mCatalogItem->bookUrl.value_or(""));
  if (MiscUtils::stringIsEmpty(bookId)) return;
  host_.openBook(bookId);
  host_.library().updateLastReadingTime(bookId, MiscUtils::getCurTimeStamp());
}

// Browser acquisitions are handled first, then anything but a direct EPUB is ignored. The entry's
// preferred EPUB takes the same path as the bar button, so the page follows it and a press during
// its download does nothing.
void BookInfoViewController::acquire(const CatalogAcquisition& acquisition) {
  if (acquisition.opensInBrowser()) return host_.openOnDesktop(acquisition.href);
  if (!acquisition.isDirectEpub()) return;
  if (mCatalogItem->bookUrl && *mCatalogItem->bookUrl == acquisition.href) return downloadBtnPressed();
  // Another EPUB of the same entry (a sample): a download of its own, followed in the
  // message center.
  auto other = std::make_shared<CatalogItem>(*mCatalogItem);
  // The copy needs its own URL because downloads in progress are looked up by it. Its counters
  // start at zero, since the copied ones belong to the entry's main book. A title "Emma" with the
  // label "Sample" becomes "Emma (Sample)".
  other->bookUrl = acquisition.href;
  other->title = mCatalogItem->title.value_or("") + " (" + acquisition.label() + ")";
  other->downloadProgress = 0;
  other->downloadedSize = 0;
  host_.startBookDownload(other);
}

// Returns false when the click has been dealt with here, and true to leave the decision to the
// wrapped handler. Loads that are not clicks, such as the page's own HTML, pass straight on.
// Acquisitions are checked before extra links, so an address in both lists acts as an acquisition.
bool BookInfoViewController::shouldStartLoad(const std::string& url, WebViewHost::NavigationType type) {
  if (type != WebViewHost::NavigationType::LinkClicked) return true;
  if (const CatalogAcquisition* acquisition = acquisitionFor(url, mCatalogItem->acquisitions)) {
    acquire(*acquisition);
    return false;
  }
  const CatalogLink* link = extraLinkFor(url, mCatalogItem->otherLinks);
  if (!link) return true;
  CatalogInfo info;
  info.currentUrl = link->LinkHref;
  info.catalogTitle = link->LinkTitle;
  info.catalogKey = mCatalogItem->catalogKey;
  // If the new level cannot be created, nothing is pushed, but the click still counts as handled
  // and the page stays.
  if (auto level = BookStoreViewController::create(host_, info)) host_.pushViewController(std::move(level), true);
  return false;
}
