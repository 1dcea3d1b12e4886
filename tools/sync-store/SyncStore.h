// The reading-info store of a catalog server for testing and trying the application (the
// test server of the test suite, leafwright-tool serve-catalog): the rows posted to
// "/api/sync_reading_info.php", kept in one SQLite file per library user in a folder,
// "user-<name>.sqlite" for requests with Basic credentials (the name percent-encoded down to
// letters, digits, "-" and "_") and "anonymous.sqlite" for requests without.
//
// A posted row replaces the stored row with the same book id, kind and add time (the reading
// position, kind 0, by book id alone) unless the stored one has a later update time, or the
// same one and is a deletion (status 1) that the posted row is not. The answer holds every
// stored row of the books in the request, under the member names "1", "2", ... Safe for use
// from several threads.
#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>

class SyncStore {
 public:
  // The folder is created when missing.
  explicit SyncStore(std::string folder);

  const std::string& folder() const { return folder_; }
  // The answer to a request body from user (empty: anonymous); nothing when the body is not
  // a JSON object.
  std::optional<std::string> exchange(const std::string& body, const std::string& user);
  // The stored rows of user, as an array.
  nlohmann::json rows(const std::string& user);
  // Replaces user's stored rows.
  void setRows(const nlohmann::json& rows, const std::string& user);

  // The user name of an "Authorization" header's Basic credentials; empty for anything else.
  static std::string userOfAuthorization(const std::string& authorization);

 private:
  std::string fileOf(const std::string& user) const;
  std::string folder_;
  std::mutex mutex_;
};
