// The detail page of a catalog book: the "book-info-template" page filled with the entry's
// title, author, cover, summary and extra links, in a web view that runs no scripts and
// loads no plugins, with one bar button that downloads the book, shows that it downloads
// (with a button that cancels the download), or opens it once it is in the library. The button follows the download through the
// downloader's two flags; each page keeps its own registration and drops it when it closes.
//
// A standard catalog's entry lists every acquisition below the links: each EPUB that a plain
// download gives is a link that downloads it (the bar button is the preferred one), a
// purchase, loan or subscription is a link to the catalog's page in the desktop's browser,
// and any other format is named without a link.
//
// The entry's title, author, cover URL and link titles and hrefs are HTML-escaped into the
// page (attributes too); the summary is inserted as the feed's HTML (a standard catalog's
// is sanitized when it is read). Main thread only.
#pragma once

#include "catalog/BookDownloader.h"
#include "catalog/CatalogHost.h"
#include "catalog/CatalogItem.h"
#include "platform/MyAlertView.h"
#include "platform/WebViewHost.h"

#include <gtkmm/box.h>
#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BookInfoViewController : public CatalogScreen {
 public:
  enum class ButtonState { None, Download, Downloading, Open };

  // initWithNibName + setMCatalogItem + viewDidLoad. Null (and a log line) when the layout
  // resource or one of its widgets cannot be loaded.
  static std::unique_ptr<BookInfoViewController> create(CatalogHost& host, std::shared_ptr<CatalogItem> item);
  ~BookInfoViewController() override;

  Gtk::Widget& view() override { return *root_; }
  std::string title() const override;
  // The download, downloading or open button; empty without a book URL.
  Gtk::Widget* barItem() override { return &buttons_; }

  void downloadBtnPressed();
  // Cancels the download the page follows.
  void cancelBtnPressed();
  Gtk::Button& cancelButton() { return cancelBtn_; }
  void openBook();
  ButtonState buttonState() const { return buttonState_; }
  const std::string& bookInfoContent() const { return bookInfoContent_; }
  WebViewHost& webView() { return *webView_; }
  bool isDownloading() const { return isDownloading_; }

  // The page from the template text (null: no such resource; a text that is not UTF-8: the
  // summary alone) and the entry.
  static std::string composePage(const std::optional<std::string>& templateText, const CatalogItem& item);
  // The link list: the single-link form for one link; first, middle and last forms for more.
  static std::string linkList(const std::vector<CatalogLink>& links);
  // The acquisition list: downloads and browser links as links, other formats as text.
  static std::string acquisitionList(const std::vector<CatalogAcquisition>& acquisitions);
  // The acquisition a clicked URL names; null when none does.
  static const CatalogAcquisition* acquisitionFor(const std::string& url,
                                                  const std::vector<CatalogAcquisition>& acquisitions);
  // What a click on an acquisition does: downloads that EPUB, or opens the page in the browser.
  void acquire(const CatalogAcquisition& acquisition);
  // Fills each "%@" with the next value as it is (never read as a format) and "%%" with "%".
  static std::string fillFormat(const std::string& format, const std::vector<std::string>& values);
  static std::string htmlEscaped(const std::string& text);
  // The extra link a clicked URL names, by its absolute text; null when none does.
  static const CatalogLink* extraLinkFor(const std::string& url, const std::vector<CatalogLink>& links);

  std::shared_ptr<CatalogItem> mCatalogItem;
  // Non-owning in effect: the table of downloads in progress keeps the download alive.
  std::shared_ptr<BookDownloader> bookDownloader;

 private:
  BookInfoViewController(CatalogHost& host, const Glib::RefPtr<Gtk::Builder>& builder);
  void viewDidLoad();
  void showButton(ButtonState state);
  void observe(const std::shared_ptr<BookDownloader>& download);
  void stopObserving();
  void flagChanged(const std::string& flag, bool value);
  bool shouldStartLoad(const std::string& url, WebViewHost::NavigationType type);
  // Composes and loads the page with cover as the entry's cover (a URL or a data: URI).
  void loadPage(const std::optional<std::string>& templateText, const std::optional<std::string>& cover);

  CatalogHost& host_;
  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Overlay* root_ = nullptr;
  std::unique_ptr<WebViewHost> webView_;
  Gtk::Spinner* activityIndicatorView = nullptr;
  Gtk::Stack buttons_;
  Gtk::Button downloadBtn_;
  Gtk::Box downloadingBox_;
  Gtk::Spinner downloadingBtn_;
  Gtk::Button cancelBtn_;
  Gtk::Button openbookBtn_;
  ButtonState buttonState_ = ButtonState::None;
  std::string bookInfoContent_;
  std::atomic<bool> isDownloading_{false};
  bool observing_ = false;
  int observerToken_ = 0;
  std::unique_ptr<MyAlertView> alertView_;
  // The cover being fetched with the catalog's login; the page loads once it is there.
  std::unique_ptr<class CatalogCover> cover_;
  bool built_ = false;
};
