// One reading-info exchange with the catalog server, run as an operation on a queue of its
// own: every bookmarks row of every book goes to "<catalog URL>/api/sync_reading_info.php"
// in one JSON request, and every row of the answer deletes, overwrites or creates the
// matching local row (the server's answer wins).
//
// The operation owns its connection and receive buffer and serves its worker thread's loop
// until the exchange has ended, also while the login dialog waits for the user (after "Ok"
// it starts again with a new body). It reports exactly once to its delegate, on the main
// thread; the delegate is not owned and must outlive the report or be detached first.
#pragma once

#include "platform/HttpConnection.h"
#include "platform/OperationQueue.h"
#include "storage/Bookmark.h"
#include "sync/ReadingInfoSynchronizerDelegate.h"
#include "sync/SyncServerAccess.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class DbUtils;

class ReadingInfoSynchronizer : public Operation,
                                public HttpConnectionDelegate,
                                public std::enable_shared_from_this<ReadingInfoSynchronizer> {
 public:
  // The longest answer taken (64 MiB, some 200 000 rows): a longer or endless one fails the
  // exchange, and nothing of it is merged.
  static constexpr uint64_t kMaxAnswerBytes = 64u * 1024 * 1024;

  ReadingInfoSynchronizer(ReadingInfoSynchronizerDelegate* delegate, std::shared_ptr<SyncServerAccess> access);

  void main() override;
  // Builds and sends the request; on the exchange's thread.
  void startSync();
  // The request body, through a library database connection of its own.
  std::optional<std::string> prepareSyncData();
  // Cancels the request in flight and drops it; on the exchange's thread.
  void cancelSync();

  // Main thread: no report reaches the delegate after this (it is going away).
  void detachDelegate();

  // Rows sent by the last request and rows of the answer applied; read after the report.
  int sentRowCount() const { return sentRows_; }
  int appliedRowCount() const { return appliedRows_; }
  // Why the exchange failed, as the message center shows it; empty after a success. Read
  // after the report.
  std::string failureReason() const;

  // Applies an answer body to db in one transaction: each member value that is an object
  // becomes a Bookmark (readSyncAnswer) and, unless it names no book, goes through
  // updateBookmarkForSync. Returns the rows applied (0 for anything that is not a JSON
  // object with members), or -1 when the transaction could not be committed, in which case
  // nothing is applied.
  static int mergeSyncAnswer(const std::string& answer, DbUtils& db);
  // The rows of an answer, in its order; nothing when it is not a JSON object. In a row,
  // integers and 32-bit floats are read from strings or numbers, texts from strings or from
  // numbers as their decimal text; a missing member, or one of another kind, is 0 or "".
  static std::optional<std::vector<Bookmark>> readSyncAnswer(const std::string& answer);

  void didReceiveResponse(HttpConnection& connection, const HttpResponse& response) override;
  void didReceiveData(HttpConnection& connection, const char* data, size_t length) override;
  void didFailWithError(HttpConnection& connection, const HttpError& error) override;
  void connectionDidFinishLoading(HttpConnection& connection) override;
  std::optional<HttpCredential> didReceiveAuthenticationChallenge(HttpConnection& connection,
                                                                  const HttpAuthenticationChallenge& challenge) override;

 private:
  void report(bool success);
  void fail(const std::string& reason);

  ReadingInfoSynchronizerDelegate* delegate_;  // read and cleared on the main thread only
  std::shared_ptr<SyncServerAccess> access_;
  std::unique_ptr<HttpConnection> serverConnection;
  std::string receivedData;
  int statusCode_ = 0;
  std::string statusText_;
  bool ended_ = false;
  std::function<void(std::function<void()>)> runOnExchangeThread_;
  std::atomic<int> sentRows_{0};
  std::atomic<int> appliedRows_{0};
  mutable std::mutex failureMutex_;
  std::string failureReason_;
};
