// The application's side of reading-info synchronisation: one exchange at a time, each on a
// new operation queue; the time of the last successful one in "leafwrightLatestSyncTime",
// and the reason and time of the last failure until the next success;
// listeners told when an exchange starts and ends (the message center's row and spinner,
// the library's reload). The application delegate owns one; the tool makes one for a run.
// Main thread only.
#pragma once

#include "platform/OperationQueue.h"
#include "sync/ReadingInfoSynchronizer.h"
#include "sync/ReadingInfoSynchronizerDelegate.h"
#include "sync/SyncServerAccess.h"

#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class ReadingInfoSyncCoordinator : public ReadingInfoSynchronizerDelegate {
 public:
  explicit ReadingInfoSyncCoordinator(std::shared_ptr<SyncServerAccess> access);
  // An exchange still running goes on, but reports to nobody.
  ~ReadingInfoSyncCoordinator() override;
  ReadingInfoSyncCoordinator(const ReadingInfoSyncCoordinator&) = delete;
  ReadingInfoSyncCoordinator& operator=(const ReadingInfoSyncCoordinator&) = delete;

  // Called after an exchange has been started, and after one has ended (with its result,
  // once "leafwrightLatestSyncTime" has been written and another exchange may start).
  std::function<void()> didStartSync;
  std::function<void(bool success)> didEndSync;

  // Starts an exchange unless one is running; false when one was.
  bool startSyncReadingInfo();
  // The automatic triggers (an import run, a finished download, the reader's return to the
  // library): starts an exchange only when "leafwrightCommonAutoSync" is on.
  bool startAutoSyncReadingInfo();
  bool isSynchronizing() const { return running_; }

  void didFinishedSynchronizeReadingInfo(bool success) override;

  // The last failed exchange since the last successful one: why, and when it ended.
  struct Failure {
    std::string reason;
    int32_t time = 0;
  };
  const std::optional<Failure>& lastFailure() const { return lastFailure_; }

  // Figures of the last exchange that ended.
  int lastSentRowCount() const { return lastSentRows_; }
  int lastAppliedRowCount() const { return lastAppliedRows_; }

 private:
  std::shared_ptr<SyncServerAccess> access_;
  std::unique_ptr<OperationQueue> queue_;
  std::shared_ptr<ReadingInfoSynchronizer> synchronizer_;
  bool running_ = false;
  int lastSentRows_ = 0;
  int lastAppliedRows_ = 0;
  std::optional<Failure> lastFailure_;
};
