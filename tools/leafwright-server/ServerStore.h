// What leafwright-server keeps: its users (name and password hash) and each user's reading
// info rows. Two backends with one schema and the same answers: SQLite (one file, WAL; the
// default) and PostgreSQL. Every operation is safe from many threads at once (each thread
// takes a connection of its own from the store's pool); one user's exchange runs in one
// transaction, and two exchanges of one user run one after the other.
#pragma once

#include "SyncRows.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ServerStore {
 public:
  virtual ~ServerStore() = default;

  // A "postgresql://" or "postgres://" URL (libpq's connection URI), otherwise the path of an
  // SQLite file (created with its folder). Nothing, with the reason in why, when the
  // database cannot be opened or its tables made.
  static std::unique_ptr<ServerStore> open(const std::string& database, std::string* why);

  enum class UserChange { Done, Exists, Missing, Failed };
  // Adds a user (Exists when there is one of that name) or, with replace, sets the password
  // of one there is (Missing when there is none).
  virtual UserChange putUser(const std::string& name, const std::string& passwordHash, bool replace) = 0;
  // Removes the user and every row of theirs.
  virtual UserChange removeUser(const std::string& name) = 0;
  // Nothing when there is no such user (or the store failed: logged).
  virtual std::optional<std::string> passwordHash(const std::string& name) = 0;
  virtual std::vector<std::string> userNames() = 0;

  // Merges the request's rows into user's rows and answers with the stored rows of every book
  // it names, ordered by book id and identity (bytewise); nothing when the store failed.
  virtual std::optional<std::string> exchange(const std::string& user, const SyncRequest& request) = 0;
  // How many rows user has (the tests and the benchmarks).
  virtual long long rowCount(const std::string& user) = 0;
};
