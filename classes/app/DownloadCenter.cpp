/*
 * Runs book downloads and keeps the lists the shell shows. start enters a download in inProgress_
 * and queues it; its reports come back through one process-wide delegate to the did* methods.
 * Those take the download out with takeEnded, which makes the first ending count and later ones
 * find nothing. Each change to the lists is followed by host_.changed().
 */
#include "app/DownloadCenter.h"

#include "catalog/BookDownloaderDelegate.h"
#include "catalog/CatalogLogin.h"
#include "platform/Lang.h"
#include "storage/MiscUtils.h"

#include <algorithm>

namespace {

// Set by the newest center and cleared only by that same one, so an older center destroyed later
// does not cut off its successor.
DownloadCenter* liveCenter = nullptr;

// The downloads' delegate for the whole process, handing each report to the live center.
class Reports : public BookDownloaderDelegate {
 public:
  void performUpdateDownloadProgress(std::shared_ptr<CatalogItem> item) override {
    if (liveCenter) liveCenter->didUpdateProgress(item);
  }
  void performBookDidDownload(std::shared_ptr<CatalogItem> item) override {
    if (liveCenter) liveCenter->didDownload(item);
  }
  void performBookCancelDownload(std::shared_ptr<CatalogItem> item) override {
    if (liveCenter) liveCenter->didCancel(item);
  }
  void performBookDownloadError(std::shared_ptr<CatalogItem> item) override {
    if (liveCenter) liveCenter->didFail(item);
  }
};
// Static, so the delegate pointer held by a download stays valid after a center is gone.
Reports reports;

}  // namespace

DownloadCenter::DownloadCenter(Host host) : host_(std::move(host)) { liveCenter = this; }

DownloadCenter::~DownloadCenter() {
  if (liveCenter == this) liveCenter = nullptr;
}

void DownloadCenter::start(std::shared_ptr<CatalogItem> item) {
  if (!item) return;
  // The URL is the key in every table here; an item without one is filed under the empty string.
  const std::string bookUrl = item->bookUrl.value_or("");
  if (inProgress_.count(bookUrl)) return;
  forgetFailure(bookUrl);
  auto download = std::make_shared<BookDownloader>(
      item, &reports,
      [catalogKey = item->catalogKey](const HttpResponse& failureResponse, std::function<void(bool)> answer) {
        CatalogLogin::askForLogin(failureResponse, std::move(answer), nullptr, catalogKey);
      });
  // Entered in the table before it is queued, so that a report finds it there.
  inProgress_[bookUrl] = download;
  queue_.addOperation(download);
  ++messageCount_;
  host_.changed();
}

void DownloadCenter::cancel(const std::string& bookUrl) {
  std::shared_ptr<BookDownloader> download = inProgress(bookUrl);
  if (!download) return;
  download->cancelDownload();
  // Ends the download here at once, without waiting for its own report. A cancel report that
  // follows finds no entry, so the count drops once.
  didCancel(download->catalogItem);
}

void DownloadCenter::retry(const std::string& bookUrl) {
  auto found = std::find_if(failures_.begin(), failures_.end(), [&bookUrl](const DownloadFailure& failure) {
    return failure.item && failure.item->bookUrl.value_or("") == bookUrl;
  });
  if (found == failures_.end()) return;
  // Holds its own reference: start erases the failure that found points to, which may be the last
  // other owner of the item.
  std::shared_ptr<CatalogItem> item = found->item;
  item->downloadProgress = 0;
  item->downloadedSize = 0;
  item->totalSize = 0;
  start(item);
}

void DownloadCenter::removeFailed(const std::string& bookUrl) {
  forgetFailure(bookUrl);
  // What a cut-off transfer kept is of no use once its row is gone.
  std::string packagePath = MiscUtils::getBookFileById(MiscUtils::getIdFromUrl(bookUrl));
  // While a download of this URL runs, the partial file is the one it is using, so it stays.
  if (!packagePath.empty() && !inProgress_.count(bookUrl))
    MiscUtils::myDeleteFile(BookDownloader::partialFilePath(packagePath));
  host_.changed();
}

void DownloadCenter::didUpdateProgress(const std::shared_ptr<CatalogItem>& item) {
  if (inProgress_.count(item->bookUrl.value_or(""))) host_.progressed();
}

void DownloadCenter::didDownload(const std::shared_ptr<CatalogItem>& item) {
  // Only a download still in the table hands its import result to the shell; one cancelled before
  // this report arrives does not.
  if (std::shared_ptr<BookDownloader> download = takeEnded(item)) {
    download->setIsDownloaded(true);
    MiscUtils::skipBackupLocalData();
    host_.arrived(download->importResult);
  }
  host_.changed();
}

void DownloadCenter::didCancel(const std::shared_ptr<CatalogItem>& item) {
  if (std::shared_ptr<BookDownloader> download = takeEnded(item)) download->setIsCanceled(true);
  host_.changed();
}

void DownloadCenter::didFail(const std::shared_ptr<CatalogItem>& item) {
  // Looks the download up without removing it, because didCancel below must still find it to take
  // it out, lower the count and redraw. A failure reported after a cancel finds nothing here and
  // is not listed.
  if (std::shared_ptr<BookDownloader> download = inProgress(item->bookUrl.value_or(""))) {
    DownloadFailure failure{item, download->failureReason(), MiscUtils::getCurTimeStamp()};
    if (failure.reason.empty()) failure.reason = Lang::get("RequestFailed");
    failures_.push_back(failure);
    // The downloader has logged what failed; the person is told through the shell.
    host_.failed(MiscUtils::stringIsEmpty(item->title) ? item->bookUrl.value_or("") : *item->title, failure.reason);
  }
  didCancel(item);
}

std::shared_ptr<BookDownloader> DownloadCenter::inProgress(const std::string& bookUrl) const {
  auto found = inProgress_.find(bookUrl);
  return found == inProgress_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<CatalogItem>> DownloadCenter::itemsInProgress() const {
  std::vector<std::shared_ptr<CatalogItem>> items;
  for (const auto& [url, download] : inProgress_) items.push_back(download->catalogItem);
  return items;
}

std::shared_ptr<BookDownloader> DownloadCenter::takeEnded(const std::shared_ptr<CatalogItem>& item) {
  auto found = inProgress_.find(item->bookUrl.value_or(""));
  if (found == inProgress_.end()) return nullptr;
  std::shared_ptr<BookDownloader> download = found->second;
  inProgress_.erase(found);
  // Lowered only together with an erased entry, the counterpart of the increment in start.
  messageCount_ = std::max(0, messageCount_ - 1);
  return download;
}

void DownloadCenter::forgetFailure(const std::string& bookUrl) {
  std::erase_if(failures_, [&bookUrl](const DownloadFailure& failure) {
    return failure.item && failure.item->bookUrl.value_or("") == bookUrl;
  });
}
