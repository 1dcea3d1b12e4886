// The server's store in one SQLite file (WAL, so that readers never wait for the writer).
// Writes of all users take SQLite's one write lock in turn ("begin immediate").
#pragma once

#include "ConnectionPool.h"
#include "ServerStore.h"

#include <sqlite3.h>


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
  explicit SqliteServerStore(const std::string& file);
  using Lease = ConnectionPool<sqlite3*>::Lease;

  ConnectionPool<sqlite3*> pool_;
};
