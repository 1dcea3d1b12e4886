/*
 * Runs begin, commit and rollback on one connection, with active_ telling whether a rollback is
 * still owed.
 */
#include "storage/Transaction.h"

#include "platform/Log.h"
#include "storage/DbUtils.h"

Transaction::Transaction(DbUtils& db) : db_(db) { active_ = db_.execSqlChar("begin immediate"); }

Transaction::~Transaction() {
  if (active_) db_.execSqlChar("rollback");
}

bool Transaction::commit() {
  if (!active_) return false;
  // Cleared before either outcome, so the destructor never sends a second rollback.
  active_ = false;
  if (db_.execSqlChar("commit")) return true;
  logLine("a transaction could not be committed; its changes are rolled back");
  db_.execSqlChar("rollback");
  return false;
}
