// Fetches one catalog thumbnail as an Operation: a plain GET (no identity headers) that
// answers a login challenge with the catalog's login for the server that asks, and only
// when the catalog has one for that server (CatalogLogin, catalogKey); the answer decoded as an image and written as PNG, atomically, to the
// thumbnail cache file of its URL (getCachedThumbImagePath). An answer that is not an
// image, an error status, an answer longer than kMaxThumbBytes and a picture declaring more
// than kThumbPixelBudget pixels write nothing (the row keeps its placeholder). A larger
// picture is decoded at, and stored at, kMaxThumbWidth x kMaxThumbHeight at most.
//
// A "data:" URL (a picture the feed carries inline) is decoded in place of a request, under
// the same bounds.
//
// The delegate is held weakly: a level that has closed is not told.
#pragma once

#include "catalog/IconDownloaderDelegate.h"
#include "platform/HttpConnection.h"
#include "platform/OperationQueue.h"

#include <memory>
#include <optional>
#include <string>

class IconDownloader : public Operation, public HttpConnectionDelegate {
 public:
  static constexpr uint64_t kMaxThumbBytes = 4u * 1024 * 1024;
  static constexpr int64_t kThumbPixelBudget = 2048LL * 2048;
  static constexpr int kMaxThumbWidth = 200;
  static constexpr int kMaxThumbHeight = 300;

  IconDownloader(std::string thumbUrl, int indexPathInTableView, std::weak_ptr<IconDownloaderDelegate> delegate,
                 std::string catalogKey = "");

  // Runs startDownload unless the operation was cancelled.
  void main() override;
  // Serves the calling thread's own loop until the request has ended; a cancel of the
  // operation ends it at the next event.
  void startDownload();

  // The image in bytes as PNG bytes, within the thumbnail size; empty when they are no image
  // or over the budget.
  static std::string pngOfImage(const std::string& bytes);
  // The bytes a "data:" URL carries (base64 or percent-encoded); none for another URL or
  // one that does not decode.
  static std::optional<std::string> dataUrlBytes(const std::string& url);

  const std::string thumbUrl;
  const int indexPathInTableView;

  void didReceiveResponse(HttpConnection& connection, const HttpResponse& response) override;
  void didReceiveData(HttpConnection& connection, const char* data, size_t length) override;
  void didFailWithError(HttpConnection& connection, const HttpError& error) override;
  void connectionDidFinishLoading(HttpConnection& connection) override;
  std::optional<HttpCredential> didReceiveAuthenticationChallenge(HttpConnection& connection,
                                                                  const HttpAuthenticationChallenge& challenge) override;

 private:
  // Writes what arrived as the cached thumbnail and tells the delegate.
  void storeThumbnail();

  const std::string catalogKey;
  std::weak_ptr<IconDownloaderDelegate> delegate;
  std::optional<std::string> downloadedData;
  std::unique_ptr<HttpConnection> imageConnection;
};
