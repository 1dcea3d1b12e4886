// Transaction: one SQLite transaction on a DbUtils connection, for a change of several rows
// that must land whole or not at all. Made, it begins the transaction "immediate" (taking
// the write lock at once, so that other writers wait for it through the busy timeout rather
// than the transaction failing later on a stale snapshot); commit() ends it; a Transaction
// that goes without a successful commit rolls everything back. One at a time per connection.
#pragma once

class DbUtils;

class Transaction {
 public:
  explicit Transaction(DbUtils& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // True while begun and neither committed nor rolled back.
  bool active() const { return active_; }
  // True when the changes are stored; false (rolled back, a log line) when they are not.
  bool commit();

 private:
  DbUtils& db_;
  bool active_ = false;
};
