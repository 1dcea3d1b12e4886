#include "catalog/WebViewController.h"

#include "platform/Log.h"
#include "platform/ScreenResources.h"

std::unique_ptr<WebViewController> WebViewController::create(CatalogHost& host, const CatalogInfo& info) {
  Glib::RefPtr<Gtk::Builder> builder = ScreenResources::loadInterface("WebViewController");
  if (!builder) return nullptr;
  std::unique_ptr<WebViewController> screen(new WebViewController(host, builder));
  screen->mCatalogInfo = info;
  screen->viewDidLoad();
  return screen;
}

WebViewController::WebViewController(CatalogHost& host, const Glib::RefPtr<Gtk::Builder>& builder)
    : host_(host), builder_(builder) {
  root_ = builder->get_widget<Gtk::Overlay>("WebViewController");
  activityIndicatorView = builder->get_widget<Gtk::Spinner>("activityIndicatorView");
}

void WebViewController::viewDidLoad() {
  webView_ = std::make_unique<WebViewHost>(ViewFrame{});
  webView_->setHidden(false);
  webView_->setBackgroundColor(1, 1, 1, 1);
  webView_->widget().set_hexpand(true);
  webView_->widget().set_vexpand(true);
  root_->set_child(webView_->widget());
  webView_->webViewDidStartLoad = [this] {
    activityIndicatorView->set_visible(true);
    activityIndicatorView->start();
  };
  webView_->webViewDidFinishLoad = [this] {
    activityIndicatorView->stop();
    activityIndicatorView->set_visible(false);
  };
  webView_->didFailLoadWithError = [this](const std::string& description) {
    activityIndicatorView->stop();
    activityIndicatorView->set_visible(false);
    alertView_ = std::make_unique<MyAlertView>("", description, nullptr, "OK");
    alertView_->showAlert(host_.alertParent());
  };
  webView_->loadRequest(mCatalogInfo.currentUrl.value_or(""));
}
