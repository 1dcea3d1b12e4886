/*
 * Chooses the storage backend from the form of the database setting; text with no known prefix is
 * taken as an SQLite path.
 */
#include "ServerStore.h"

#include "PostgresServerStore.h"
#include "SqliteServerStore.h"

std::unique_ptr<ServerStore> ServerStore::open(const std::string& database, std::string* why) {
  if (database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0)
    return PostgresServerStore::open(database, why);
  // "sqlite:" is 7 characters, so "sqlite:a.db" opens "a.db".
  return SqliteServerStore::open(database.rfind("sqlite:", 0) == 0 ? database.substr(7) : database, why);
}
