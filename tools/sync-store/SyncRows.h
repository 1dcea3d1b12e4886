// The rows of a reading-info request ("/api/sync_reading_info.php") as every sync store
// merges them, and the answer written around stored rows. A row's identity is its book id,
// kind and add time (the reading position, kind 0, by book id alone); a posted row replaces
// the stored one of the same identity unless the stored one has a later update time, or the
// same one and is a deletion (status 1) that the posted row is not.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SyncRow {
  std::string key;
  std::string bookId;
  long long updateTime = 0;
  long long status = 0;
  std::string text;  // the posted object as JSON text, stored and answered as it is

  // A posted row object (the caller checks that it is one).
  static SyncRow of(const nlohmann::json& row);
  // Whether a stored row `kept` stays over this posted one.
  bool losesTo(const SyncRow& kept) const;
};

struct SyncRequest {
  std::vector<SyncRow> rows;         // in the order posted
  std::vector<std::string> bookIds;  // every book the request names, rows or not

  // Nothing when the body is not a JSON object; members that are not objects are skipped.
  static std::optional<SyncRequest> parse(const std::string& body);
  // The rows with one row per identity, the one that would be left after merging them in
  // order: for stores that write them in one statement.
  std::vector<SyncRow> mergedRows() const;
  // The book ids as one JSON array, for stores that take them as one parameter.
  std::string bookIdsJson() const;
};

// {"1":row,"2":row,...} around stored row texts, without parsing them again.
class SyncAnswer {
 public:
  void add(std::string_view row);
  std::string finish();

 private:
  std::string text_ = "{";
  int count_ = 0;
};
