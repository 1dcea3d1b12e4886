/*
 * Fetches one book package into a partial file, renames it when the transfer is whole and tells
 * the delegate the outcome. startDownload blocks its thread in a connection loop while the
 * HttpConnection callbacks write data and count progress. A null bookConnection ends that wait, so
 * finishing, failing, cancelling and a login challenge all reset it. After a challenge the prompt
 * runs on the main thread, and a confirmed answer queues a fresh startDownload. cancelRequested
 * and activeLoop carry a cancel from another thread to the waiting one.
 */
#include "catalog/BookDownloader.h"

#include "catalog/ClientIdentity.h"
#include "ingest/EPub.h"
#include "platform/Log.h"
#include "storage/MiscUtils.h"

#include <cerrno>
#include <cstring>

namespace {

// Restarts after the login dialog run here, on workers like the first attempt. Never
// destroyed: a restart may still run while the process exits.
OperationQueue& restartQueue() {
  static OperationQueue* queue = new OperationQueue(4);
  return *queue;
}

class RestartedDownload : public Operation {
 public:
  explicit RestartedDownload(std::shared_ptr<BookDownloader> download) : download_(std::move(download)) {}
  void main() override { download_->startDownload(); }

 private:
  // Shared ownership keeps the download alive until the queued restart has run.
  std::shared_ptr<BookDownloader> download_;
};

}  // namespace

BookDownloader::BookDownloader(std::shared_ptr<CatalogItem> catalogItem, BookDownloaderDelegate* delegate,
                               LoginPrompt loginPrompt)
    : bookUrl(catalogItem && catalogItem->bookUrl ? *catalogItem->bookUrl : std::string()),
      catalogItem(std::move(catalogItem)),
      delegate(delegate),
      loginPrompt(std::move(loginPrompt)) {}

BookDownloader::~BookDownloader() { closeFile(); }

std::string BookDownloader::partialFilePath(const std::string& packagePath) { return packagePath + ".part"; }

void BookDownloader::main() {
  if (!isCancelled()) startDownload();
}

void BookDownloader::startDownload() {
  if (!catalogItem || !catalogItem->bookUrl || cancelRequested) return;
  totalSize = 0;
  downloadedSize = 0;
  ConnectionLoop loop;
  {
    // From here on cancelDownload can find the loop and wake it.
    std::lock_guard<std::mutex> lock(loopMutex);
    activeLoop = &loop;
  }

  HttpRequest request;
  request.url = bookUrl;
  request.headers = ClientIdentity::getIdentityHeaders();
  bookConnection = std::make_unique<HttpConnection>(request, this);

  bookId = MiscUtils::getIdFromUrl(bookUrl);
  packagePath = MiscUtils::getBookFileById(bookId);
  if (packagePath.empty()) {
    logLine("book download %s: no usable book id in the URL", bookUrl.c_str());
  } else {
    // Mode "wb" empties the file, so a restarted download begins again from the first byte.
    handleFile = fopen(partialFilePath(packagePath).c_str(), "wb");
    if (!handleFile) {
      logLine("cannot write %s: %s", partialFilePath(packagePath).c_str(), strerror(errno));
      fail();
    }
  }

  // The condition also handles a cancel, so the connection and file are released on the waiting
  // thread and not on the one that called cancelDownload. If opening the file failed above,
  // bookConnection is already null and the wait ends at once.
  loop.runUntil([this] {
    if (cancelRequested && bookConnection) {
      bookConnection.reset();
      discardPartialFile();
    }
    return bookConnection == nullptr;
  });
  // The pointer is cleared under the lock before loop goes out of scope. cancelDownload wakes the
  // loop under the same lock, so it cannot reach a destroyed one.
  std::lock_guard<std::mutex> lock(loopMutex);
  activeLoop = nullptr;
}

void BookDownloader::cancelDownload() {
  cancel();
  cancelRequested = true;
  std::lock_guard<std::mutex> lock(loopMutex);
  if (activeLoop) activeLoop->wakeUp();
}

void BookDownloader::didReceiveResponse(HttpConnection&, const HttpResponse& response) {
  // An error page is not the book: writing it as the package would report a failed
  // download as finished.
  if (response.statusCode < 200 || response.statusCode > 299) {
    logLine("book download %s: the server answered %d", bookUrl.c_str(), response.statusCode);
    return fail();
  }
  int64_t announced = response.expectedContentLength;
  // A length that is unknown or does not fit 32 bits becomes -1: 5000000 is kept, 3000000000 is
  // not. With -1, didReceiveData leaves the item's size and progress alone.
  totalSize = announced >= 0 && announced <= INT32_MAX ? static_cast<int32_t>(announced) : -1;
  catalogItem->totalSize = totalSize;
}

void BookDownloader::didReceiveData(HttpConnection&, const char* data, size_t length) {
  if (handleFile && fwrite(data, 1, length, handleFile) != length) {
    logLine("cannot write %s: %s", partialFilePath(packagePath).c_str(), strerror(errno));
    return fail();
  }
  downloadedSize += static_cast<int32_t>(length);
  if (totalSize > 0) {
    catalogItem->downloadedSize = downloadedSize;
    // With 1500000 of 6000000 bytes received the progress is 0.25.
    catalogItem->downloadProgress = static_cast<float>(downloadedSize) / static_cast<float>(totalSize);
  }
  delegate->updateDownloadProgress(catalogItem);
}

void BookDownloader::didFailWithError(HttpConnection&, const HttpError& error) {
  logLine("book download %s failed: %s", bookUrl.c_str(), error.description.c_str());
  fail();
}

void BookDownloader::connectionDidFinishLoading(HttpConnection&) {
  bookId = MiscUtils::getIdFromUrl(bookUrl);
  bool complete = true;
  if (handleFile) {
    // fclose writes out what is still buffered, so a full disk may show only here; its result
    // therefore decides whether the file counts as complete.
    complete = fclose(handleFile) == 0;
    handleFile = nullptr;
  }
  if (!packagePath.empty() && MiscUtils::isFileExists(partialFilePath(packagePath))) {
    if (!complete || rename(partialFilePath(packagePath).c_str(), packagePath.c_str()) != 0) {
      logLine("cannot complete %s: %s", packagePath.c_str(), strerror(errno));
      return fail();
    }
    // The object is made just for what its constructor does, before the delegate hears that the
    // book has arrived.
    EPub epub(packagePath);
  }
  delegate->bookDidDownload(catalogItem);
  bookConnection.reset();
}

// Ends the attempt without leaving a partial file; the connection goes last, as its absence lets
// startDownload return.
void BookDownloader::fail() {
  discardPartialFile();
  delegate->bookDownloadError(catalogItem);
  bookConnection.reset();
}

void BookDownloader::closeFile() {
  if (handleFile) fclose(handleFile);
  handleFile = nullptr;
}

void BookDownloader::discardPartialFile() {
  closeFile();
  if (!packagePath.empty()) MiscUtils::myDeleteFile(partialFilePath(packagePath));
}

std::optional<HttpCredential> BookDownloader::didReceiveAuthenticationChallenge(
    HttpConnection&, const HttpAuthenticationChallenge& challenge) {
  if (std::optional<HttpCredential> credential = CatalogLogin::credentialForChallenge(challenge, bookUrl))
    return credential;
  // Abandon the request; the user answers on the main thread, and "Ok" starts it again.
  bookConnection.reset();
  discardPartialFile();
  HttpHeaders headers = challenge.failureResponse.headers;
  // The task holds a shared pointer, so the download survives until the main thread gets to it,
  // even if its first operation has ended.
  runOnMainThread([self = shared_from_this(), headers] { self->showLoginView(headers); });
  return std::nullopt;
}

void BookDownloader::showLoginView(const HttpHeaders& headers) {
  if (!loginPrompt) {
    CatalogLogin::LoginViewContent content = CatalogLogin::getLoginViewContent(headers);
    logLine("book download %s: the server asks for a login: %s %s", bookUrl.c_str(), content.title.c_str(),
            content.message.c_str());
    delegate->bookDownloadError(catalogItem);
    return;
  }
  // The answer keeps this download alive past the prompt.
  loginPrompt(headers, [self = shared_from_this()](bool confirmed) { self->loginAnswered(confirmed); });
}

void BookDownloader::loginAnswered(bool confirmed) {
  if (confirmed) {
    // startDownload blocks until the transfer ends, which would freeze the main thread, so the
    // restart goes to a worker.
    restartQueue().addOperation(std::make_shared<RestartedDownload>(shared_from_this()));
    return;
  }
  cancelDownload();
  delegate->bookCancelDownload(catalogItem);
}

int BookDownloader::addFlagObserver(FlagObserver observer) {
  int token = ++nextObserverToken;
  observers[token] = std::move(observer);
  return token;
}

void BookDownloader::removeFlagObserver(int token) { observers.erase(token); }

void BookDownloader::setIsDownloaded(bool value) {
  isDownloaded_ = value;
  notify("isDownloaded", value);
}

void BookDownloader::setIsCanceled(bool value) {
  isCanceled_ = value;
  notify("isCanceled", value);
}

void BookDownloader::notify(const std::string& flag, bool value) {
  // An observer may remove itself (or others) while it is told.
  std::map<int, FlagObserver> current = observers;
  // The loop runs over the copy, but the check against the live map skips an observer removed
  // earlier in this round. One added meanwhile is first told at the next change.
  for (auto& [token, observer] : current)
    if (observers.count(token)) observer(flag, value);
}
