// The receiver of an IconDownloader's report: the catalog level that lists the entry.
// appImageDidLoad is called on the downloader's worker thread and only hands the report to
// the main-thread half, handleBookthumbFinishDownload, without waiting.
#pragma once

class IconDownloaderDelegate {
 public:
  virtual ~IconDownloaderDelegate() = default;
  // row: the entry's position in the level's list; written: the cache file now exists.
  virtual void appImageDidLoad(int row, bool written) = 0;
};
