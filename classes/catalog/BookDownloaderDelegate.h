// The receiver of a BookDownloader's reports: the application delegate (or the command-line
// tool). A downloader calls the four reports on its worker thread (a cancel from the login
// dialog: on the main thread); each only hands the record to its main-thread half, without
// waiting, and the halves are what a receiver implements. The receiver must outlive every
// download it receives reports from.
#pragma once

#include "catalog/CatalogItem.h"

#include <memory>

class BookDownloaderDelegate {
 public:
  virtual ~BookDownloaderDelegate() = default;

  void updateDownloadProgress(std::shared_ptr<CatalogItem> item);
  void bookDidDownload(std::shared_ptr<CatalogItem> item);
  void bookCancelDownload(std::shared_ptr<CatalogItem> item);
  void bookDownloadError(std::shared_ptr<CatalogItem> item);

  // Main thread. The record's bookUrl is the key of the download in progress.
  virtual void performUpdateDownloadProgress(std::shared_ptr<CatalogItem> item) = 0;
  // The file was received whole and handed to the EPUB import; whether the book is now in
  // the library is for the library to say.
  virtual void performBookDidDownload(std::shared_ptr<CatalogItem> item) = 0;
  virtual void performBookCancelDownload(std::shared_ptr<CatalogItem> item) = 0;
  virtual void performBookDownloadError(std::shared_ptr<CatalogItem> item) = 0;
};
