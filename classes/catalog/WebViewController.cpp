/*
 * Decides for each address whether a catalog page shows it, hands it to the desktop or drops it,
 * and builds the web view that enforces this. routeFor settles where an address goes; isOwnServer,
 * a narrower test, settles whether its scripts run. viewDidLoad routes the first address, and the
 * callback installed by createPageView routes later navigations. Both read the catalog address
 * from the settings anew, so a changed setting counts from the next decision.
 */
#include "catalog/WebViewController.h"

#include "catalog/CatalogLogin.h"
#include "platform/Log.h"
#include "platform/RequiredWidget.h"
#include "platform/ScreenResources.h"
#include "prefs/AppSettings.h"
#include "storage/MiscUtils.h"

#include <glib.h>

namespace {

std::string catalogUrl() { return AppSettings::getStringSetting("leafwrightCommonBookStoreUrl"); }

// Host without its port, in lower case: "Shop" on port 8080 gives "shop". An address that does not
// parse or names no host gives an empty string.
std::string lowerHost(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return "";
  const char* host = g_uri_get_host(uri);
  gchar* lower = host ? g_ascii_strdown(host, -1) : nullptr;
  std::string result = lower ? lower : "";
  g_free(lower);
  g_uri_unref(uri);
  return result;
}

bool isWebScheme(const std::string& url) {
  // Interned and lower-case.
  const char* scheme = g_uri_peek_scheme(url.c_str());
  return scheme && (std::string(scheme) == "http" || std::string(scheme) == "https");
}

}  // namespace

std::unique_ptr<WebViewController> WebViewController::create(CatalogHost& host, const CatalogInfo& info) {
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("WebViewController");
  if (!builder) return nullptr;
  std::unique_ptr<WebViewController> screen(new WebViewController(host, builder));
  // Must come before viewDidLoad, which dereferences both widgets.
  if (!screen->built_) return nullptr;
  screen->mCatalogInfo = info;
  screen->viewDidLoad();
  return screen;
}

WebViewController::WebViewController(CatalogHost& host, const Glib::RefPtr<Gtk::Builder>& builder)
    : host_(host), builder_(builder) {
  root_ = requiredWidget<Gtk::Overlay>(builder, "WebViewController");
  activityIndicatorView = requiredWidget<Gtk::Spinner>(builder, "activityIndicatorView");
  built_ = allWidgetsFound(root_, activityIndicatorView);
}

void WebViewController::viewDidLoad() {
  webView_ = createPageView(*root_, *activityIndicatorView, host_, alertView_, true);
  // An entry without a URL becomes an empty string, which has no scheme and so ends in Refuse: the
  // screen stays blank with a log line.
  const std::string url = mCatalogInfo.currentUrl.value_or("");
  // The entry was chosen by the user, as a clicked link is.
  switch (routeFor(url, true, catalogUrl())) {
    case Route::Load:
      // createPageView leaves scripts off, so the choice for this page has to be made before its
      // load starts.
      webView_->setScriptsEnabled(isOwnServer(url, catalogUrl()));
      webView_->loadRequest(url);
      break;
    case Route::Desktop:
      host_.openOnDesktop(url);
      break;
    case Route::Refuse:
      logLine("a catalog web page loads no %s", url.c_str());
      break;
  }
}

WebViewController::Route WebViewController::routeFor(const std::string& url, bool chosen,
                                                     const std::string& catalogUrl) {
  // Tested ahead of the scheme, since "about" is no web scheme and would be refused below.
  if (url == "about:blank") return chosen ? Route::Refuse : Route::Load;
  if (!isWebScheme(url)) return Route::Refuse;
  const std::string host = lowerHost(url);
  // Without the empty check, two addresses that both lack a host would compare equal and load.
  // Ports are ignored here, so a page on another port of the catalog's host loads, but isOwnServer
  // keeps its scripts off.
  if (!host.empty() && host == lowerHost(catalogUrl)) return Route::Load;
  return chosen ? Route::Desktop : Route::Refuse;
}

bool WebViewController::isOwnServer(const std::string& url, const std::string& catalogUrl) {
  return isWebScheme(url) && CatalogLogin::isSameServer(url, catalogUrl);
}

std::unique_ptr<WebViewHost> WebViewController::createPageView(Gtk::Overlay& root, Gtk::Spinner& spinner,
                                                               CatalogHost& host, std::unique_ptr<MyAlertView>& alert,
                                                               bool ownScripts) {
  auto webView = std::make_unique<WebViewHost>(ViewFrame{});
  webView->setScriptsEnabled(false);
  WebViewHost* view = webView.get();
  // The callback is stored in the view itself, so it holds a plain pointer, which stays valid when
  // ownership moves to the caller.
  webView->shouldStartLoadWithRequest = [view, &host, ownScripts](const std::string& url, const std::string&,
                                                                  WebViewHost::NavigationType type) {
    const std::string catalog = catalogUrl();
    switch (routeFor(url, type == WebViewHost::NavigationType::LinkClicked, catalog)) {
      case Route::Load:
        // Set on every load, so that scripts allowed for one page do not stay on for the next.
        view->setScriptsEnabled(ownScripts && isOwnServer(url, catalog));
        return true;
      case Route::Desktop:
        host.openOnDesktop(url);
        return false;
      case Route::Refuse:
        logLine("a catalog web page loads no %s", url.c_str());
        return false;
    }
    return false;
  };
  webView->setHidden(false);
  webView->setBackgroundColor(1, 1, 1, 1);
  webView->widget().set_hexpand(true);
  webView->widget().set_vexpand(true);
  root.set_child(webView->widget());
  webView->webViewDidStartLoad = [&spinner] {
    spinner.set_visible(true);
    spinner.start();
  };
  webView->webViewDidFinishLoad = [&spinner] {
    spinner.stop();
    spinner.set_visible(false);
  };
  // A failure stops the spinner itself and does not count on webViewDidFinishLoad; a new alert
  // replaces one still held.
  webView->didFailLoadWithError = [&spinner, &host, &alert](const std::string& description) {
    spinner.stop();
    spinner.set_visible(false);
    // A fixed text: this button is not looked up in the Lang table.
    alert = std::make_unique<MyAlertView>("", description, nullptr, "OK");
    alert->showAlert(host.alertParent());
  };
  return webView;
}
