/*
 * Builds a catalog web page screen in two stages and wires page loading to its feedback. The
 * factory loads the layout, lets the constructor look up the widgets, and only then starts the
 * load, so a half-built screen never gets that far. The view builder is static and works on what
 * it is handed, so it can serve an owner other than this class.
 */
#include "catalog/WebViewController.h"

#include "platform/Log.h"
#include "platform/RequiredWidget.h"
#include "platform/ScreenResources.h"

std::unique_ptr<WebViewController> WebViewController::create(CatalogHost& host, const CatalogInfo& info) {
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("WebViewController");
  if (!builder) return nullptr;
  std::unique_ptr<WebViewController> screen(new WebViewController(host, builder));
  // A constructor cannot return null, so a missing widget is signalled through built_. Stopping
  // here matters because viewDidLoad dereferences both widget pointers.
  if (!screen->built_) return nullptr;
  // Set before viewDidLoad, which reads currentUrl from it.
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
  // The load handlers are in place before the request goes out, so the start of this first load
  // already reaches the spinner.
  webView_ = createPageView(*root_, *activityIndicatorView, host_, alertView_);
  webView_->loadRequest(mCatalogInfo.currentUrl.value_or(""));
}

std::unique_ptr<WebViewHost> WebViewController::createPageView(Gtk::Overlay& root, Gtk::Spinner& spinner,
                                                               CatalogHost& host, std::unique_ptr<MyAlertView>& alert) {
  auto webView = std::make_unique<WebViewHost>(ViewFrame{});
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
  // alert refers to the owner's pointer, so the message survives this handler; a later failure
  // replaces the earlier alert.
  webView->didFailLoadWithError = [&spinner, &host, &alert](const std::string& description) {
    spinner.stop();
    spinner.set_visible(false);
    // A fixed text: this button is not looked up in the Lang table.
    alert = std::make_unique<MyAlertView>("", description, nullptr, "OK");
    alert->showAlert(host.alertParent());
  };
  return webView;
}
