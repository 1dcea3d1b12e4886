#include "catalog/IconDownloader.h"

#include "catalog/CatalogLogin.h"
#include "platform/Log.h"
#include "platform/Pixbuf.h"
#include "storage/MiscUtils.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

IconDownloader::IconDownloader(std::string thumbUrl, int indexPathInTableView,
                               std::weak_ptr<IconDownloaderDelegate> delegate, std::string catalogKey)
    : thumbUrl(std::move(thumbUrl)),
      indexPathInTableView(indexPathInTableView),
      catalogKey(std::move(catalogKey)),
      delegate(std::move(delegate)) {}

void IconDownloader::main() {
  if (!isCancelled()) startDownload();
}

void IconDownloader::startDownload() {
  if (thumbUrl.empty()) return;
  if (thumbUrl.rfind("data:", 0) == 0) {
    downloadedData = dataUrlBytes(thumbUrl);
    if (downloadedData && downloadedData->size() > kMaxThumbBytes) downloadedData.reset();
    return storeThumbnail();
  }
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

std::optional<HttpCredential> IconDownloader::didReceiveAuthenticationChallenge(
    HttpConnection&, const HttpAuthenticationChallenge& challenge) {
  // Never a dialog for a picture: without a login of this catalog for the asking server the
  // refusal is the answer, and the row keeps its placeholder.
  return CatalogLogin::credentialForChallenge(challenge, thumbUrl, catalogKey);
}

// After a status such as 404 the body still arrives but is discarded, and the finish callback then
// has nothing to write.
void IconDownloader::didReceiveData(HttpConnection&, const char* data, size_t length) {
  if (downloadedData) downloadedData->append(data, length);
}

void IconDownloader::didFailWithError(HttpConnection&, const HttpError& error) {
  downloadedData.reset();
  imageConnection.reset();
}

void IconDownloader::connectionDidFinishLoading(HttpConnection&) {
  storeThumbnail();
  imageConnection.reset();
}

void IconDownloader::storeThumbnail() {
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
}

std::optional<std::string> IconDownloader::dataUrlBytes(const std::string& url) {
  if (url.rfind("data:", 0) != 0) return std::nullopt;
  size_t comma = url.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const std::string header = url.substr(5, comma - 5);
  gchar* unescaped = g_uri_unescape_segment(url.c_str() + comma + 1, nullptr, nullptr);
  if (!unescaped) return std::nullopt;
  std::string payload = unescaped;
  g_free(unescaped);
  if (header.size() < 7 || header.compare(header.size() - 7, 7, ";base64") != 0) return payload;
  std::string compact;
  for (char c : payload)
    if (!g_ascii_isspace(c)) compact += c;
  gsize length = 0;
  guchar* decoded = g_base64_decode(compact.c_str(), &length);
  std::string bytes(reinterpret_cast<const char*>(decoded), length);
  g_free(decoded);
  return bytes;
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
