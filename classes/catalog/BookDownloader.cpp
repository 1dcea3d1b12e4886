/*
 * Downloads one book on a worker thread and imports it. startDownload opens the part file, sends
 * the request and serves a local loop, in which the connection's callbacks check the answer,
 * append the data and finish or fail. bookConnection drives that loop: resetting it ends the run,
 * so each ending reports first and resets last. A login hands over to the main thread, and the
 * same object may then run again on a restart queue. Only the loop pointer, the cancel flag, the
 * sizes and the failure reason are shared between threads with a lock or atomics.
 */
#include "catalog/BookDownloader.h"

#include "catalog/ClientIdentity.h"
#include "catalog/RequestFailure.h"
#include "catalog/SummarySanitizer.h"
#include "ingest/EPub.h"
#include "platform/Lang.h"
#include "platform/Log.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Restarts after the login dialog run here, on workers like the first attempt. Never
// destroyed: a restart may still run while the process exits.
OperationQueue& restartQueue() {
  static OperationQueue* queue = new OperationQueue(4);
  return *queue;
}

// Runs an existing download a second time and keeps it alive while it waits in the queue. It calls
// startDownload directly, which returns at once if the download was cancelled in the meantime.
class RestartedDownload : public Operation {
 public:
  explicit RestartedDownload(std::shared_ptr<BookDownloader> download) : download_(std::move(download)) {}
  void main() override { download_->startDownload(); }

 private:
  std::shared_ptr<BookDownloader> download_;
};

// A kept validator: a short line of header text, or nothing when there is none that could
// be one.
std::string readValidator(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return "";
  char text[257] = {0};
  const size_t length = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  std::string validator(text, length);
  // Up to 256 bytes are read, so a length of 256 may be a cut-off text and is refused; 255 is the
  // longest accepted. A line break would corrupt the request header it is sent in.
  const bool usable = length > 0 && length < sizeof text - 1 &&
                      validator.find_first_of("\r\n") == std::string::npos;
  return usable ? validator : "";
}

}  // namespace

// Members are initialized in the order of their declaration, bookUrl before catalogItem, so the
// URL is read from the parameter before the parameter is moved away. Swapping the two declarations
// would leave bookUrl empty.
BookDownloader::BookDownloader(std::shared_ptr<CatalogItem> catalogItem, BookDownloaderDelegate* delegate,
                               LoginPrompt loginPrompt)
    : bookUrl(catalogItem && catalogItem->bookUrl ? *catalogItem->bookUrl : std::string()),
      catalogItem(std::move(catalogItem)),
      delegate(delegate),
      loginPrompt(std::move(loginPrompt)) {}

// Closes the file but leaves the part on disk for a later download to continue.
BookDownloader::~BookDownloader() { closeFile(); }

std::string BookDownloader::partialFilePath(const std::string& packagePath) { return packagePath + ".part"; }

std::string BookDownloader::validatorFilePath(const std::string& packagePath) {
  return partialFilePath(packagePath) + ".validator";
}

std::string BookDownloader::validatorOf(const HttpHeaders& headers) {
  // A weak entity tag may not guard a range: the bytes behind it may differ.
  if (std::optional<std::string> tag = findHttpHeader(headers, "ETag"); tag && !tag->empty() && tag->rfind("W/", 0) != 0)
    return *tag;
  return findHttpHeader(headers, "Last-Modified").value_or("");
}

void BookDownloader::main() {
  if (!isCancelled()) startDownload();
}

std::string BookDownloader::failureReason() const {
  std::lock_guard<std::mutex> lock(failureMutex_);
  return failureReason_;
}

void BookDownloader::startDownload() {
  // Returns without a report: nothing is told to the delegate here.
  if (!catalogItem || !catalogItem->bookUrl || cancelRequested) return;
  // A restart after the login reuses this object, so whatever the earlier run left is cleared
  // first.
  totalSize = 0;
  downloadedSize = 0;
  resumeFrom_ = 0;
  resumeValidator_.clear();
  bodyAccepted_ = false;
  setFailureReason("");
  ConnectionLoop loop;
  {
    std::lock_guard<std::mutex> lock(loopMutex);
    activeLoop = &loop;
  }

  bookId = MiscUtils::getIdFromUrl(bookUrl);
  packagePath = MiscUtils::getBookFileById(bookId);
  bool writable = true;
  // handleFile stays null here. The request is still made and its progress counted, but nothing is
  // written.
  if (packagePath.empty()) {
    logLine("book download %s: no usable book id in the URL", bookUrl.c_str());
  } else {
    const std::string part = partialFilePath(packagePath);
    std::error_code error;
    const bool resumable = fs::is_regular_file(part, error);
    const uintmax_t partSize = resumable ? fs::file_size(part, error) : 0;
    // Sizes are counted in 32 bits, so a part of INT32_MAX bytes or more is emptied and begun
    // again, as is an empty or unreadable one. A part of 1000 bytes is opened for appending and
    // gives a resumeFrom_ of 1000.
    if (resumable && !error && partSize > 0 && partSize < static_cast<uintmax_t>(INT32_MAX)) {
      handleFile = fopen(part.c_str(), "ab");
      resumeFrom_ = static_cast<int64_t>(partSize);
      resumeValidator_ = readValidator(validatorFilePath(packagePath));
    } else {
      handleFile = fopen(part.c_str(), "wb");
    }
    if (!handleFile) {
      logLine("cannot write %s: %s", part.c_str(), strerror(errno));
      writable = false;
    }
  }
  if (writable) {
    startRequest();
  } else {
    fail(Lang::get("CannotWriteBook"));
  }

  // The loop ends when bookConnection is null, which is already so if the file could not be
  // opened. A cancel only sets a flag and wakes the loop; the connection and the file are dropped
  // here, on the thread that uses them.
  loop.runUntil([this] {
    if (cancelRequested && bookConnection) {
      bookConnection.reset();
      discardPartialFile();
    }
    return bookConnection == nullptr;
  });
  // The loop is a local object. Clearing the pointer under the lock waits for a cancelDownload
  // that is just waking it and keeps later ones from reaching it.
  std::lock_guard<std::mutex> lock(loopMutex);
  activeLoop = nullptr;
}

void BookDownloader::startRequest() {
  HttpRequest request;
  request.url = bookUrl;
  request.headers = ClientIdentity::getIdentityHeaders();
  request.timeoutSeconds = stallTimeoutSeconds;
  // The bound is on the whole book: a continuation may send only what the part lacks.
  const uint64_t kept = static_cast<uint64_t>(resumeFrom_);
  // With a bound of 4294967296 and 1000 bytes kept, 4294966296 more may come. A part already at
  // the bound leaves a limit of one byte.
  request.maxBodyBytes = kept < maxBookBytes ? maxBookBytes - kept : 1;
  if (resumeFrom_ > 0) {
    // Offsets count from zero: 1000 kept bytes are offsets 0 to 999, so "bytes=1000-" asks for the
    // first missing one.
    request.headers.emplace_back("Range", "bytes=" + std::to_string(resumeFrom_) + "-");
    // The rest of the same file only: a server whose book changed since answers it whole.
    if (!resumeValidator_.empty()) request.headers.emplace_back("If-Range", resumeValidator_);
  }
  bookConnection = std::make_unique<HttpConnection>(request, this);
}

// The new connection takes the old one's place within the same callback, so the loop's end test
// never sees it missing. With resumeFrom_ at zero the next request carries no Range, and opening
// with "wb" empties the part.
void BookDownloader::restartFromTheBeginning() {
  bookConnection.reset();
  closeFile();
  resumeFrom_ = 0;
  handleFile = fopen(partialFilePath(packagePath).c_str(), "wb");
  if (!handleFile) {
    logLine("cannot write %s: %s", partialFilePath(packagePath).c_str(), strerror(errno));
    return fail(Lang::get("CannotWriteBook"));
  }
  startRequest();
}

void BookDownloader::cancelDownload() {
  cancel();
  // Set before the loop is looked up: if the run has not published its loop yet, there is nothing
  // to wake, but the loop's own test will still find the flag.
  cancelRequested = true;
  std::lock_guard<std::mutex> lock(loopMutex);
  if (activeLoop) activeLoop->wakeUp();
}

std::optional<BookDownloader::ContentRange> BookDownloader::parseContentRange(const std::string& text) {
  ContentRange range;
  char total[24] = {0};
  long long start = 0, end = 0;
  int consumed = 0;
  // "bytes 500-999/1000" gives start 500, end 999 and total "1000". The %n is not counted in the
  // result, hence 3; it records where the parsing stopped.
  if (sscanf(text.c_str(), " bytes %lld-%lld/%23[0-9*]%n", &start, &end, total, &consumed) != 3) return std::nullopt;
  // Only blanks may follow. This also refuses a total longer than the 23 characters read, as its
  // remaining digits stand here.
  if (text.find_first_not_of(" \t", static_cast<size_t>(consumed)) != std::string::npos) return std::nullopt;
  if (start < 0 || end < start) return std::nullopt;
  range.start = start;
  range.end = end;
  if (std::string(total) != "*") {
    // The pattern admits digits and stars in any mix, so something like "12*" is sorted out here.
    if (std::string(total).find('*') != std::string::npos) return std::nullopt;
    range.total = std::strtoll(total, nullptr, 10);
    // The end is the offset of the last byte, so it must lie below the total: 999 of 1000 is
    // valid, 1000 of 1000 is not.
    if (range.total <= end) return std::nullopt;
  }
  return range;
}

void BookDownloader::didReceiveResponse(HttpConnection&, const HttpResponse& response) {
  // An error page is not the book: writing it as the package would report a failed
  // download as finished.
  if (resumeFrom_ > 0 && response.statusCode == 416) {
    logLine("book download %s: the part kept cannot be continued; starting again", bookUrl.c_str());
    return restartFromTheBeginning();
  }
  if (response.statusCode < 200 || response.statusCode > 299) {
    logLine("book download %s: the server answered %d", bookUrl.c_str(), response.statusCode);
    return fail(RequestFailure::forStatus(response.statusCode, response.statusText));
  }
  int64_t announced = response.expectedContentLength;
  if (response.statusCode == 206) {
    std::optional<ContentRange> range;
    if (std::optional<std::string> header = findHttpHeader(response.headers, "Content-Range"))
      range = parseContentRange(*header);
    // Only a range that starts where the part ends continues it.
    if (!range || range->start != resumeFrom_) {
      logLine("book download %s: the server sent another range than asked for; starting again", bookUrl.c_str());
      return restartFromTheBeginning();
    }
    // The whole book's length is wanted, not that of the remainder. A stated total is used as it
    // is; with "*", 500 bytes kept and 500 announced make 1000; with neither known it is -1.
    announced = range->total >= 0 ? range->total : announced >= 0 ? resumeFrom_ + announced : -1;
  } else if (resumeFrom_ > 0) {
    // The server ignores Range: this is the whole book, from its first byte.
    if (!handleFile || fflush(handleFile) != 0 || ftruncate(fileno(handleFile), 0) != 0) {
      logLine("cannot write %s: %s", partialFilePath(packagePath).c_str(), strerror(errno));
      return fail(Lang::get("CannotWriteBook"));
    }
    resumeFrom_ = 0;
  }
  // A continued part keeps the validator stored with its first bytes; only an answer written from
  // the start replaces it.
  if (resumeFrom_ == 0) keepValidator(validatorOf(response.headers));
  bodyAccepted_ = true;
  // Progress begins at the kept bytes, so a continued download does not appear to start from zero.
  downloadedSize = static_cast<int32_t>(resumeFrom_);
  // An unknown length, or one beyond 32 bits, becomes -1, and didReceiveData then leaves the
  // entry's progress fields alone.
  totalSize = announced >= 0 && announced <= INT32_MAX ? static_cast<int32_t>(announced) : -1;
  catalogItem->totalSize = totalSize;
}

void BookDownloader::didReceiveData(HttpConnection&, const char* data, size_t length) {
  // Flushed chunk by chunk: what is on disk is what arrived, for a later download to continue
  // after a quit or a crash.
  if (handleFile && (fwrite(data, 1, length, handleFile) != length || fflush(handleFile) != 0)) {
    logLine("cannot write %s: %s", partialFilePath(packagePath).c_str(), strerror(errno));
    return fail(Lang::get("CannotWriteBook"));
  }
  downloadedSize += static_cast<int32_t>(length);
  if (totalSize > 0) {
    catalogItem->downloadedSize = downloadedSize;
    // With 500 of 1000 bytes kept, a first chunk of 100 gives 600 / 1000 = 0.6.
    catalogItem->downloadProgress = static_cast<float>(downloadedSize) / static_cast<float>(totalSize);
  }
  delegate->updateDownloadProgress(catalogItem);
}

void BookDownloader::didFailWithError(HttpConnection&, const HttpError& error) {
  logLine("book download %s failed: %s", bookUrl.c_str(), error.description.c_str());
  // What arrived of the book stays for the next download of it to continue; a book over the
  // bound would only go over it again.
  if (bodyAccepted_ && downloadedSize > 0 && error.code != HttpError::kDataLengthExceedsMaximum) {
    closeFile();
    reportFailure(RequestFailure::forError(error));
    return;
  }
  fail(RequestFailure::forError(error));
}

// Turns the finished part into a book in strict order: close it, check its signature, rename it,
// import it, report. The import runs on this worker thread, so the delegate hears of success only
// when importResult is filled in.
void BookDownloader::connectionDidFinishLoading(HttpConnection&) {
  bookId = MiscUtils::getIdFromUrl(bookUrl);
  bool complete = true;
  if (handleFile) {
    // Closing writes out what is still buffered and can fail itself, so its result counts as part
    // of the write. The handle is unusable afterwards either way.
    complete = fclose(handleFile) == 0;
    handleFile = nullptr;
  }
  if (!packagePath.empty() && MiscUtils::isFileExists(partialFilePath(packagePath))) {
    if (!complete) {
      logLine("cannot complete %s: %s", packagePath.c_str(), strerror(errno));
      return fail(Lang::get("CannotWriteBook"));
    }
    if (!partLooksLikeAPackage()) {
      logLine("book download %s: the answer is not an EPUB package", bookUrl.c_str());
      // A login or error page sent with 200 says what went wrong better than we can.
      const std::string said = serverTextOfPart();
      return fail(said.empty() ? Lang::get("NotAnEpubBook") : Lang::get("NotAnEpubBook") + ": " + said);
    }
    // The part lies beside the package, so this is a rename within one folder and the package name
    // never stands for a half-written file.
    if (rename(partialFilePath(packagePath).c_str(), packagePath.c_str()) != 0) {
      logLine("cannot complete %s: %s", packagePath.c_str(), strerror(errno));
      return fail(Lang::get("CannotWriteBook"));
    }
    // The part no longer exists under its own name, so its validator has nothing left to describe.
    MiscUtils::myDeleteFile(validatorFilePath(packagePath));
    importResult = EPub::import(packagePath);
    if (!importResult.ok()) {
      // A package that is no book is the server's file, not the user's: it goes.
      MiscUtils::myDeleteFile(packagePath);
      logLine("book download %s: the package did not import: %s", bookUrl.c_str(), importResult.reason().c_str());
      return fail(Lang::get("BookImportFailed"));
    }
  }
  delegate->bookDidDownload(catalogItem);
  // Comes last because it destroys the connection that is calling and lets the loop end.
  bookConnection.reset();
}

bool BookDownloader::partLooksLikeAPackage() const {
  FILE* file = fopen(partialFilePath(packagePath).c_str(), "rb");
  if (!file) return false;
  unsigned char head[4] = {0};
  // A file shorter than four bytes fails here and is no package.
  const bool read = fread(head, 1, sizeof head, file) == sizeof head;
  fclose(file);
  return read && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4;
}

std::string BookDownloader::serverTextOfPart() const {
  FILE* file = fopen(partialFilePath(packagePath).c_str(), "rb");
  if (!file) return std::string();
  std::string head(kServerTextBytes, '\0');
  // Shrinks the buffer to the bytes actually read, so a short page brings no trailing zeros along.
  head.resize(fread(head.data(), 1, head.size(), file));
  fclose(file);
  // The page may use another encoding, and the read limit may split a character; the calls below
  // need valid UTF-8. The copy is freed with g_free.
  gchar* valid = g_utf8_make_valid(head.data(), static_cast<gssize>(head.size()));
  std::string text = SummarySanitizer::sanitizeHtml(valid).plainText();
  g_free(valid);
  // Counts characters, not bytes. The offset is turned into a byte position, so the cut never
  // falls inside a multi-byte character; a shortened text has 160 characters and the ellipsis.
  if (g_utf8_strlen(text.c_str(), -1) > static_cast<glong>(kServerTextCharacters)) {
    text.resize(static_cast<size_t>(g_utf8_offset_to_pointer(text.c_str(), kServerTextCharacters) - text.c_str()));
    text += "\u2026";
  }
  return text;
}

void BookDownloader::fail(const std::string& reason) {
  discardPartialFile();
  reportFailure(reason);
}

void BookDownloader::setFailureReason(const std::string& reason) {
  std::lock_guard<std::mutex> lock(failureMutex_);
  failureReason_ = reason;
}

// The reason is stored before the delegate is told, so it can already be read during the report.
// Dropping the connection ends the worker's loop and therefore comes last.
void BookDownloader::reportFailure(const std::string& reason) {
  setFailureReason(reason);
  delegate->bookDownloadError(catalogItem);
  bookConnection.reset();
}

void BookDownloader::closeFile() {
  if (handleFile) fclose(handleFile);
  handleFile = nullptr;
}

void BookDownloader::discardPartialFile() {
  closeFile();
  // Without a package path no file was opened, and the derived names would be a bare ".part" and
  // ".part.validator".
  if (packagePath.empty()) return;
  MiscUtils::myDeleteFile(partialFilePath(packagePath));
  MiscUtils::myDeleteFile(validatorFilePath(packagePath));
}

void BookDownloader::keepValidator(const std::string& validator) {
  if (packagePath.empty()) return;
  const std::string path = validatorFilePath(packagePath);
  // An old validator must not stay beside new bytes, or the next continuation would send it for a
  // file it does not describe.
  if (validator.empty()) {
    MiscUtils::myDeleteFile(path);
    return;
  }
  // Without its validator a part is still continued, only without the check.
  if (FILE* file = fopen(path.c_str(), "wb")) {
    fwrite(validator.data(), 1, validator.size(), file);
    fclose(file);
  }
}

// Walks the books folder two levels deep, subfolders and then their files, and goes by each file's
// own modification time. A failure to list one subfolder does not stop the others. The count is of
// files, so a part and its validator removed together count as two.
int BookDownloader::removeStalePartialFiles(int64_t now) {
  int removed = 0;
  std::error_code error;
  const auto oldest = std::chrono::system_clock::from_time_t(static_cast<time_t>(now - kPartialFileMaxAge));
  for (const fs::directory_entry& shard : fs::directory_iterator(MiscUtils::getBooksPath(), error)) {
    if (!shard.is_directory(error)) continue;
    std::error_code inner;
    for (const fs::directory_entry& entry : fs::directory_iterator(shard.path(), inner)) {
      const std::string name = entry.path().filename().string();
      auto endsWith = [&name](const std::string& end) {
        return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
      };
      if (!endsWith(".epub.part") && !endsWith(".epub.part.validator")) continue;
      if (!entry.is_regular_file(inner)) continue;
      const auto changed = entry.last_write_time(inner);
      if (inner) continue;
      // File times use a clock of their own, so the file's age is carried over to the system
      // clock: a file changed three days ago by the first becomes three days before now by the
      // second.
      const auto changedAt = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          changed - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
      if (changedAt >= oldest) continue;
      if (fs::remove(entry.path(), inner)) ++removed;
    }
  }
  if (removed > 0) logLine("removed %d partial downloads older than a week", removed);
  return removed;
}

std::optional<HttpCredential> BookDownloader::didReceiveAuthenticationChallenge(
    HttpConnection&, const HttpAuthenticationChallenge& challenge) {
  // Stored credentials that fit are returned at once and the request lives on; only without them
  // is the user asked.
  if (std::optional<HttpCredential> credential =
          CatalogLogin::credentialForChallenge(challenge, bookUrl, catalogItem->catalogKey))
    return credential;
  // Abandon the request; the user answers on the main thread, and "Ok" starts it again.
  bookConnection.reset();
  discardPartialFile();
  // The dialog names the server that asks, which a redirect may have moved from bookUrl.
  HttpResponse asking = challenge.failureResponse;
  asking.url = CatalogLogin::askingUrl(challenge, bookUrl);
  // The shared pointer keeps the download alive until the main thread gets to it, as the worker's
  // run ends meanwhile.
  runOnMainThread([self = shared_from_this(), asking] { self->showLoginView(asking); });
  return std::nullopt;
}

void BookDownloader::showLoginView(const HttpResponse& failureResponse) {
  if (!loginPrompt) {
    CatalogLogin::LoginViewContent content = CatalogLogin::getLoginViewContent(failureResponse.headers);
    logLine("book download %s: the server asks for a login: %s %s", bookUrl.c_str(), content.title.c_str(),
            content.message.c_str());
    // The worker has dropped its request by now: only the report is left to make.
    setFailureReason(Lang::get("LoginNotGiven"));
    delegate->bookDownloadError(catalogItem);
    return;
  }
  // The answer keeps this download alive past the prompt.
  loginPrompt(failureResponse, [self = shared_from_this()](bool confirmed) { self->loginAnswered(confirmed); });
}

void BookDownloader::loginAnswered(bool confirmed) {
  if (confirmed) {
    // Queued because startDownload blocks until the request has ended, which would freeze the main
    // thread.
    restartQueue().addOperation(std::make_shared<RestartedDownload>(shared_from_this()));
    return;
  }
  // cancelDownload reports nothing itself, so the delegate is told separately.
  cancelDownload();
  delegate->bookCancelDownload(catalogItem);
}

int BookDownloader::addFlagObserver(FlagObserver observer) {
  // Tokens start at 1 and are not reused after a removal.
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
  // Going through a copy keeps the iteration valid when observers change. The lookup skips those
  // removed meanwhile, and one added during the round first hears the next change.
  for (auto& [token, observer] : current)
    if (observers.count(token)) observer(flag, value);
}
