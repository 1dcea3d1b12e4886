/*
 * Puts a new synchronizer on an operation queue and takes its result back through the delegate
 * call. running_ is set before the operation is queued and cleared just before didEndSync, which
 * closes the exchange.
 */
#include "sync/ReadingInfoSyncCoordinator.h"

#include "prefs/AppSettings.h"
#include "storage/MiscUtils.h"

ReadingInfoSyncCoordinator::ReadingInfoSyncCoordinator(std::shared_ptr<SyncServerAccess> access)
    : access_(std::move(access)) {}

ReadingInfoSyncCoordinator::~ReadingInfoSyncCoordinator() {
  // The synchronizer can outlive this object on its queue, so its pointer back here has to be cut
  // first.
  if (synchronizer_) synchronizer_->detachDelegate();
}

bool ReadingInfoSyncCoordinator::startSyncReadingInfo() {
  if (running_) return false;
  running_ = true;
  synchronizer_ = std::make_shared<ReadingInfoSynchronizer>(this, access_);
  // A released queue lets its running operation finish on its thread.
  queue_ = std::make_unique<OperationQueue>();
  queue_->addOperation(synchronizer_);
  if (didStartSync) didStartSync();
  return true;
}

bool ReadingInfoSyncCoordinator::startAutoSyncReadingInfo() {
  if (!AppSettings::getBoolSetting("leafwrightCommonAutoSync")) return false;
  return startSyncReadingInfo();
}

void ReadingInfoSyncCoordinator::didFinishedSynchronizeReadingInfo(bool success) {
  if (success) {
    AppSettings::setIntSetting("leafwrightLatestSyncTime", MiscUtils::getCurTimeStamp());
    lastFailure_.reset();
  } else if (synchronizer_ && !synchronizer_->failureReason().empty()) {
    lastFailure_ = Failure{synchronizer_->failureReason(), MiscUtils::getCurTimeStamp()};
  }
  // The counts must be read before the reset below lets go of the synchronizer.
  if (synchronizer_) {
    lastSentRows_ = synchronizer_->sentRowCount();
    lastAppliedRows_ = synchronizer_->appliedRowCount();
  }
  synchronizer_.reset();
  running_ = false;
  if (didEndSync) didEndSync(success);
}
