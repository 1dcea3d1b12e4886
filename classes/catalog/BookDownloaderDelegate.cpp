/*
 * Moves each report of a download from the calling thread to the main thread: the record travels
 * by shared pointer, so it lives until its perform half has run, while the receiver travels as a
 * bare pointer.
 */
#include "catalog/BookDownloaderDelegate.h"

#include "platform/OperationQueue.h"

void BookDownloaderDelegate::updateDownloadProgress(std::shared_ptr<CatalogItem> item) {
  runOnMainThread([this, item] { performUpdateDownloadProgress(item); });
}

void BookDownloaderDelegate::bookDidDownload(std::shared_ptr<CatalogItem> item) {
  runOnMainThread([this, item] { performBookDidDownload(item); });
}

void BookDownloaderDelegate::bookCancelDownload(std::shared_ptr<CatalogItem> item) {
  runOnMainThread([this, item] { performBookCancelDownload(item); });
}

void BookDownloaderDelegate::bookDownloadError(std::shared_ptr<CatalogItem> item) {
  runOnMainThread([this, item] { performBookDownloadError(item); });
}
