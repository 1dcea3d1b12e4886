// The server's store in one SQLite file (WAL, so that readers never wait for the writer).
// Writes of all users take SQLite's one write lock in turn ("begin immediate").
#pragma once

#include "ServerStore.h"

#include <sqlite3.h>

#include <mutex>

class SqliteServerStore : public ServerStore {
 public:
  // Nothing, with why, when the file cannot be opened or its tables made.
  static std::unique_ptr<SqliteServerStore> open(const std::string& file, std::string* why);
  ~SqliteServerStore() override;

  UserChange putUser(const std::string& name, const std::string& passwordHash, bool replace) override;
  UserChange removeUser(const std::string& name) override;
  std::optional<std::string> passwordHash(const std::string& name) override;
  std::vector<std::string> userNames() override;
  std::optional<std::string> exchange(const std::string& user, const SyncRequest& request) override;
  long long rowCount(const std::string& user) override;

 private:
  explicit SqliteServerStore(std::string file) : file_(std::move(file)) {}
  // A connection for this call alone, back in the pool when the lease ends.
  class Lease;
  sqlite3* connect(std::string* why);
  void release(sqlite3* db);

  std::string file_;
  std::mutex mutex_;
  std::vector<sqlite3*> idle_;
};
