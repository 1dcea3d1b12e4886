// One book download: an Operation on the application's download queue that fetches a
// catalog entry's bookUrl with the identity headers, streams the answer to disk chunk by
// chunk, writes the progress into the entry, and at the end runs the EPUB import on its own
// worker thread before it reports. Create it with std::make_shared: it keeps itself alive
// across its hand-offs to the main thread.
//
// Files: the answer goes to "<package file>.part" (the package file being getBookFileById
// of the text after the first "id=" of bookUrl) and is renamed to the package file only
// once it is complete, so no half-received package is ever imported. A URL whose id is
// empty or is no safe file name writes nothing.
//
// Resuming: a ".part" left by a download that was cut off (the connection broke or stalled
// after part of the book arrived, or the application quit) is continued by the next
// download of the same book with a Range request, guarded by If-Range with the first
// answer's validator when it had one; a server that answers the whole file instead (200:
// it ignores Range, or the book has changed), or a range that does not start where the
// part ends, starts it afresh.
// Parts older than kPartialFileMaxAge are removed at start-up (removeStalePartialFiles).
//
// Failures are reported as bookDownloadError with failureReason() saying why: an answer
// whose status is not 2xx, a body that is no EPUB package (it must start as a ZIP file does;
// the reason then quotes the text of the page the server sent instead) or does not import, a connection failure or stall, a write failure, a refused login. Only
// a cut-off transfer keeps its ".part"; every other failure, and a cancel, removes it.
//
// A login the stored credentials do not satisfy is asked of the login prompt given at
// creation, on the main thread: "Ok" (the credentials stored by then) starts the download
// again, "Cancel" cancels it. Without a prompt (no display) the login is refused: a
// bookDownloadError and a log line with what the server asked for.
//
// The two flags are set on the main thread by the receiver of the reports and observed
// there (the detail page follows its download through them).
#pragma once

#include "catalog/BookDownloaderDelegate.h"
#include "catalog/CatalogLogin.h"
#include "ingest/ImportResult.h"
#include "platform/HttpConnection.h"
#include "platform/OperationQueue.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class BookDownloader : public Operation,
                       public HttpConnectionDelegate,
                       public std::enable_shared_from_this<BookDownloader> {
 public:
  // Shows the login the refused request's headers ask for and calls answer exactly once:
  // true after "Ok" with the credentials stored, false otherwise. Main thread.
  using LoginPrompt = std::function<void(const HttpResponse& failureResponse, std::function<void(bool)> answer)>;

  // initWithData: the record's bookUrl becomes the download's key; delegate is not owned.
  BookDownloader(std::shared_ptr<CatalogItem> catalogItem, BookDownloaderDelegate* delegate,
                 LoginPrompt loginPrompt = {});
  ~BookDownloader() override;

  // Runs startDownload unless the operation was cancelled.
  void main() override;
  // The download proper, on the calling (worker) thread: serves that thread's own loop
  // until the request has ended. Also the restart after the login dialog.
  void startDownload();
  // Abandons the request in flight (or the download before it starts), from any thread;
  // the worker drops what it received. Final: a cancelled download never starts again.
  // Reports nothing: whoever cancels tells the delegate (bookCancelDownload).
  void cancelDownload();

  // Main thread. Observers hear every set of a flag, with its name ("isDownloaded",
  // "isCanceled") and new value.
  using FlagObserver = std::function<void(const std::string& flag, bool value)>;
  int addFlagObserver(FlagObserver observer);
  void removeFlagObserver(int token);
  bool isDownloaded() const { return isDownloaded_; }
  bool isCanceled() const { return isCanceled_; }
  void setIsDownloaded(bool value);
  void setIsCanceled(bool value);

  // The file the answer streams into before it is complete, and beside it the validator
  // (entity tag or date) of the answer it holds, which a continuation sends as If-Range.
  static std::string partialFilePath(const std::string& packagePath);
  static std::string validatorFilePath(const std::string& packagePath);
  // A response's validator for If-Range: its strong ETag, else its Last-Modified; empty when none.
  static std::string validatorOf(const HttpHeaders& headers);
  // A week: a part no download has continued for that long is given up.
  static constexpr int64_t kPartialFileMaxAge = 7 * 24 * 3600;
  // Removes the ".part" files (and their validators) of the books folder last changed more than kPartialFileMaxAge
  // seconds before now; how many. Call it before any download starts.
  static int removeStalePartialFiles(int64_t now);

  // "bytes START-END/TOTAL" (TOTAL may be "*": -1); none when the text is not of that form.
  struct ContentRange {
    int64_t start = 0;
    int64_t end = 0;
    int64_t total = -1;
  };
  static std::optional<ContentRange> parseContentRange(const std::string& text);

  // Why the download failed, for the message center; empty unless it failed. Any thread.
  std::string failureReason() const;
  // A request that shows no progress this long fails as stalled; set before the start.
  unsigned stallTimeoutSeconds = 60;
  // No book is longer: a server that announces or sends more fails the download (nothing
  // kept to continue), whatever it claims. Set before the start.
  static constexpr uint64_t kMaxBookBytes = 4ULL * 1024 * 1024 * 1024;
  uint64_t maxBookBytes = kMaxBookBytes;

  const std::string bookUrl;
  const std::shared_ptr<CatalogItem> catalogItem;
  BookDownloaderDelegate* const delegate;
  // Announced length (-1 none, 0 before the response) and bytes received; worker-written.
  std::atomic<int32_t> totalSize{0};
  std::atomic<int32_t> downloadedSize{0};
  std::string bookId;  // worker thread
  // What the import of the finished package gave; written on the worker before the
  // bookDidDownload report.
  ImportResult importResult;

  // HttpConnectionDelegate, on the worker thread.
  void didReceiveResponse(HttpConnection& connection, const HttpResponse& response) override;
  void didReceiveData(HttpConnection& connection, const char* data, size_t length) override;
  void didFailWithError(HttpConnection& connection, const HttpError& error) override;
  void connectionDidFinishLoading(HttpConnection& connection) override;
  std::optional<HttpCredential> didReceiveAuthenticationChallenge(HttpConnection& connection,
                                                                  const HttpAuthenticationChallenge& challenge) override;

 private:
  // Removes the part, then reports.
  void fail(const std::string& reason);
  void reportFailure(const std::string& reason);
  void setFailureReason(const std::string& reason);
  // Ends the request in flight and asks for the whole book again, into an emptied part.
  void restartFromTheBeginning();
  void startRequest();
  // The finished part is a book: it starts with a ZIP file's local header signature.
  bool partLooksLikeAPackage() const;
  // The text of what the server sent instead of a book (its page's words, not its markup),
  // shortened to kServerTextCharacters; empty when it holds none.
  std::string serverTextOfPart() const;
  static constexpr size_t kServerTextBytes = 16384;
  static constexpr size_t kServerTextCharacters = 160;
  void closeFile();
  void discardPartialFile();
  // Keeps the validator of the answer being written into a fresh part (none: removes it).
  void keepValidator(const std::string& validator);
  void showLoginView(const HttpResponse& failureResponse);
  // Main thread: "Ok" starts the download again on a worker; anything else cancels it.
  void loginAnswered(bool confirmed);
  void notify(const std::string& flag, bool value);

  std::string packagePath;                        // worker thread
  FILE* handleFile = nullptr;                     // worker thread
  int64_t resumeFrom_ = 0;                        // worker thread: bytes of the part asked to be skipped
  std::string resumeValidator_;                   // worker thread: the part's validator, sent as If-Range
  bool bodyAccepted_ = false;                     // worker thread: a 2xx answer is being written
  std::unique_ptr<HttpConnection> bookConnection;  // worker thread

  // The loop of the run in progress, so that another thread can stop it.
  std::mutex loopMutex;
  ConnectionLoop* activeLoop = nullptr;
  std::atomic<bool> cancelRequested{false};
  mutable std::mutex failureMutex_;
  std::string failureReason_;

  bool isDownloaded_ = false;
  bool isCanceled_ = false;
  int nextObserverToken = 0;
  std::map<int, FlagObserver> observers;
  const LoginPrompt loginPrompt;
};
