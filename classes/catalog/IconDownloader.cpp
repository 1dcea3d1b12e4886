#include "catalog/IconDownloader.h"

#include "platform/Log.h"
#include "platform/Pixbuf.h"
#include "storage/MiscUtils.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

IconDownloader::IconDownloader(std::string thumbUrl, int indexPathInTableView,
                               std::weak_ptr<IconDownloaderDelegate> delegate)
    : thumbUrl(std::move(thumbUrl)), indexPathInTableView(indexPathInTableView), delegate(std::move(delegate)) {}

void IconDownloader::main() {
  if (!isCancelled()) startDownload();
}

void IconDownloader::startDownload() {
  if (thumbUrl.empty()) return;
  ConnectionLoop loop;
  downloadedData = std::string();
  HttpRequest request;
  request.url = thumbUrl;
  request.maxBodyBytes = kMaxThumbBytes;
  imageConnection = std::make_unique<HttpConnection>(request, this);
  loop.runUntil([this] {
    if (isCancelled()) imageConnection.reset();
    return imageConnection == nullptr;
  });
}

void IconDownloader::didReceiveResponse(HttpConnection&, const HttpResponse& response) {
  // An error page is never the thumbnail, even when it happens to be an image.
  if (response.statusCode < 200 || response.statusCode > 299) downloadedData.reset();
}

void IconDownloader::didReceiveData(HttpConnection&, const char* data, size_t length) {
  if (downloadedData) downloadedData->append(data, length);
}

void IconDownloader::didFailWithError(HttpConnection&, const HttpError& error) {
  downloadedData.reset();
  imageConnection.reset();
}

void IconDownloader::connectionDidFinishLoading(HttpConnection&) {
  std::string png = downloadedData ? pngOfImage(*downloadedData) : std::string();
  downloadedData.reset();
  std::string path = MiscUtils::getCachedThumbImagePath(thumbUrl);
  if (!png.empty() && !path.empty()) {
    GError* error = nullptr;
    // Written to a temporary file and renamed, so a reader never sees half an image.
    if (!g_file_set_contents(path.c_str(), png.data(), static_cast<gssize>(png.size()), &error)) {
      logLine("cannot write thumbnail %s: %s", path.c_str(), error->message);
      g_error_free(error);
    }
  }
  bool written = !path.empty() && MiscUtils::isFileExists(path);
  if (auto receiver = delegate.lock()) receiver->appImageDidLoad(indexPathInTableView, written);
  imageConnection.reset();
}

std::string IconDownloader::pngOfImage(const std::string& bytes) {
  Pixbuf image = Pixbuf::decode(bytes, nullptr, {kMaxThumbWidth, kMaxThumbHeight, false, kThumbPixelBudget});
  std::string png;
  gchar* buffer = nullptr;
  gsize size = 0;
  if (image && gdk_pixbuf_save_to_buffer(image.gobj(), &buffer, &size, "png", nullptr, nullptr))
    png.assign(buffer, size);
  g_free(buffer);
  return png;
}
