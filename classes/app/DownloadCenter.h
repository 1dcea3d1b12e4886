// DownloadCenter: the application's book downloads. It owns the download queue (four at a
// time), the downloads in progress by book URL, the failed downloads in the order they
// failed, and the count the messages tab's badge shows.
//
// One download per book URL: a second request for a URL in progress does nothing, and a
// failed download of the URL leaves the failures when it starts again. The downloads'
// reports (did*) come on the main thread to the center alive then (one per process): one
// still running when the center goes (a quit that keeps its part for the next start)
// reports to nobody, and one for a URL no longer in progress (a late one) changes nothing
// but the redraw. What the shell does about them (the badge, the message center, a toast,
// the library) goes through Host. Main thread only.
#pragma once

#include "catalog/BookDownloader.h"
#include "catalog/CatalogItem.h"
#include "catalog/DownloadFailure.h"
#include "platform/OperationQueue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DownloadCenter {
 public:
  struct Host {
    // The count or the lists changed: the badge and the message center redraw.
    std::function<void()> changed;
    // A running download's progress moved.
    std::function<void()> progressed;
    // A book arrived in the library (its import's result).
    std::function<void(const ImportResult& result)> arrived;
    // A download failed: its name (title, else URL) and why.
    std::function<void(const std::string& name, const std::string& reason)> failed;
  };
  explicit DownloadCenter(Host host);
  ~DownloadCenter();
  DownloadCenter(const DownloadCenter&) = delete;
  DownloadCenter& operator=(const DownloadCenter&) = delete;

  void start(std::shared_ptr<CatalogItem> item);
  void cancel(const std::string& bookUrl);
  // A failed download's Retry: started again (continuing what it kept).
  void retry(const std::string& bookUrl);
  // A failed download's Remove: its row goes, and whatever part of the book it kept.
  void removeFailed(const std::string& bookUrl);

  void didUpdateProgress(const std::shared_ptr<CatalogItem>& item);
  void didDownload(const std::shared_ptr<CatalogItem>& item);
  void didCancel(const std::shared_ptr<CatalogItem>& item);
  void didFail(const std::shared_ptr<CatalogItem>& item);

  // The download of the URL while it runs; nullptr otherwise.
  std::shared_ptr<BookDownloader> inProgress(const std::string& bookUrl) const;
  size_t runningCount() const { return inProgress_.size(); }
  // The catalog records of the downloads in progress, in the order of their URLs.
  std::vector<std::shared_ptr<CatalogItem>> itemsInProgress() const;
  const std::vector<DownloadFailure>& failures() const { return failures_; }
  // What the badge shows: the downloads started and not yet ended, never below zero.
  int32_t messageCount() const { return messageCount_; }

 private:
  // Takes a download that ended out of the table; nullptr when it was not there.
  std::shared_ptr<BookDownloader> takeEnded(const std::shared_ptr<CatalogItem>& item);
  void forgetFailure(const std::string& bookUrl);

  Host host_;
  OperationQueue queue_{4};
  std::map<std::string, std::shared_ptr<BookDownloader>> inProgress_;
  std::vector<DownloadFailure> failures_;
  int32_t messageCount_ = 0;
};
