// A plain web page of the catalog (an entry of kind 2): loads its URL with a plain request
// (no identity headers), shows a spinner while it loads and an alert when it fails. Only
// http(s) pages of the catalog's own host load here (routeFor); its scripts run only when
// the page is from the catalog's own server. Main thread only.
#pragma once

#include "catalog/CatalogHost.h"
#include "catalog/CatalogInfo.h"
#include "platform/MyAlertView.h"
#include "platform/WebViewHost.h"

#include <gtkmm/builder.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>

#include <memory>
#include <string>

class WebViewController : public CatalogScreen {
 public:
  // initWithNibName + viewDidLoad with the title and URL of info. Null (and a log line)
  // when the layout resource or one of its widgets cannot be loaded.
  static std::unique_ptr<WebViewController> create(CatalogHost& host, const CatalogInfo& info);

  Gtk::Widget& view() override { return *root_; }
  std::string title() const override { return mCatalogInfo.catalogTitle.value_or(""); }
  WebViewHost& webView() { return *webView_; }

  // The web view of a catalog page, shown on white as root's child, with its load feedback:
  // spinner while a page loads, and on a failure an alert with the engine's description and
  // "OK", kept in alert until it is answered. Its navigations follow routeFor against the
  // catalog server of the settings, an outside address going to host.openOnDesktop; with
  // ownScripts, a page of the catalog's own server runs its scripts, else none does.
  // spinner, host and alert outlive the view.
  static std::unique_ptr<WebViewHost> createPageView(Gtk::Overlay& root, Gtk::Spinner& spinner, CatalogHost& host,
                                                     std::unique_ptr<MyAlertView>& alert, bool ownScripts);

  // Where an address goes from a catalog page, over plain values: an http(s) page on the
  // host of catalogUrl loads in the page; one elsewhere opens on the desktop when the user
  // chose it (a clicked link), else nowhere; about:blank, the page that HTML text is
  // loaded as, loads unless clicked; everything else (file:, data:, javascript:, ...)
  // loads nowhere.
  enum class Route { Load, Desktop, Refuse };
  static Route routeFor(const std::string& url, bool chosen, const std::string& catalogUrl);
  // True for a page of the catalog's own server (same scheme, host and port as catalogUrl).
  static bool isOwnServer(const std::string& url, const std::string& catalogUrl);

  CatalogInfo mCatalogInfo;

 private:
  WebViewController(CatalogHost& host, const Glib::RefPtr<Gtk::Builder>& builder);
  void viewDidLoad();

  CatalogHost& host_;
  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Overlay* root_ = nullptr;
  Gtk::Spinner* activityIndicatorView = nullptr;
  std::unique_ptr<WebViewHost> webView_;
  std::unique_ptr<MyAlertView> alertView_;
  bool built_ = false;
};
