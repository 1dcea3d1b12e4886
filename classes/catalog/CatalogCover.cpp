/*
 * Fetches one cover through an IconDownloader on a queue of its own and hands the picture on as
 * text for a web page. The downloader reports to a shared Report, which moves to the main thread,
 * reads the cached thumbnail file and calls the callback. A file that was not written or cannot be
 * read gives an empty text.
 */
#include "catalog/CatalogCover.h"

#include "catalog/CatalogLogin.h"
#include "catalog/IconDownloader.h"
#include "storage/MiscUtils.h"

#include <glib.h>

// Carries the downloader's report to the main thread and on while the cover is wanted; the
// CatalogCover clears `arrived` when it goes, on the main thread.
struct CatalogCover::Report : IconDownloaderDelegate, std::enable_shared_from_this<Report> {
  std::string url;
  std::function<void(const std::string&)> arrived;

  void appImageDidLoad(int, bool written) override {
    runOnMainThread([self = shared_from_this(), written] {
      if (!self->arrived) return;
      std::string uri;
      gchar* png = nullptr;
      gsize size = 0;
      if (written && g_file_get_contents(MiscUtils::getCachedThumbImagePath(self->url).c_str(), &png, &size, nullptr))
        uri = dataUri(std::string(png, size));
      g_free(png);
      // The callback is moved out before it runs, so it may destroy the CatalogCover, whose
      // destructor clears arrived, without destroying the function being executed.
      auto arrived = std::move(self->arrived);
      self->arrived = nullptr;
      arrived(uri);
    });
  }
};

bool CatalogCover::needsLogin(const CatalogItem& item) {
  if (MiscUtils::stringIsEmpty(item.coverUrl)) return false;
  return CatalogLogin::loginForServer(*item.coverUrl, item.catalogKey).has_value();
}

std::string CatalogCover::dataUri(const std::string& png) {
  if (png.empty()) return std::string();
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
  std::string uri = std::string("data:image/png;base64,") + encoded;
  g_free(encoded);
  return uri;
}

CatalogCover::CatalogCover(const CatalogItem& item, std::function<void(const std::string& uri)> arrived)
    : report_(std::make_shared<Report>()) {
  report_->url = item.coverUrl.value_or("");
  report_->arrived = std::move(arrived);
  // The row number 0 is a filler: the Report ignores it.
  queue_.addOperation(std::make_shared<IconDownloader>(report_->url, 0, report_, item.catalogKey));
}

CatalogCover::~CatalogCover() {
  report_->arrived = nullptr;
  queue_.cancelAllOperations();
}
