// The server's store in a PostgreSQL database (libpq), for many users on one server. One
// user's exchanges wait for each other on a transaction-scoped advisory lock; other users'
// run side by side. Text is compared bytewise (collation "C"), as SQLite does.
#pragma once

#include "ConnectionPool.h"
#include "ServerStore.h"

#include <libpq-fe.h>


class PostgresServerStore : public ServerStore {
 public:
  // Nothing, with why, when the database cannot be reached or its tables made.
  static std::unique_ptr<PostgresServerStore> open(const std::string& url, std::string* why);
  ~PostgresServerStore() override;

  UserChange putUser(const std::string& name, const std::string& passwordHash, bool replace) override;
  UserChange removeUser(const std::string& name) override;
  std::optional<std::string> passwordHash(const std::string& name) override;
  std::vector<std::string> userNames() override;
  std::optional<std::string> exchange(const std::string& user, const SyncRequest& request) override;
  long long rowCount(const std::string& user) override;

 private:
  explicit PostgresServerStore(const std::string& url);
  // A connection goes back idle with no transaction open.
  class Lease;

  ConnectionPool<PGconn*> pool_;
};
