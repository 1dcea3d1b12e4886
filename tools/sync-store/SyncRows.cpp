/*
 * Turns a posted JSON body into rows, settles rows that share a key, and writes stored rows back
 * out as text. Parsing flattens two levels, book ids holding row objects, into one list, and
 * merging folds that list by key. The answer is built by appending each row's text unparsed.
 */
#include "SyncRows.h"

#include <cstdlib>
#include <unordered_map>

namespace {

// A non-string value is dumped, so 0 and "0" both read as "0"; a missing one reads as empty.
std::string member(const nlohmann::json& row, const char* name) {
  if (!row.contains(name)) return std::string();
  return row[name].is_string() ? row[name].get<std::string>() : row[name].dump();
}

long long number(const nlohmann::json& row, const char* name) {
  if (!row.contains(name)) return 0;
  if (row[name].is_number()) return row[name].get<long long>();
  if (row[name].is_string()) return atoll(row[name].get<std::string>().c_str());
  return 0;
}

}  // namespace

SyncRow SyncRow::of(const nlohmann::json& row) {
  SyncRow posted;
  std::string type = member(row, "bookmarktype");
  posted.bookId = member(row, "bookid");
  // Type 1 added at 50 in book 7 gives "7|1|50"; type 0 gives "7|0" whatever its add time.
  posted.key = type == "0" ? posted.bookId + "|0" : posted.bookId + "|" + type + "|" + member(row, "addtime");
  posted.updateTime = number(row, "updatetime");
  posted.status = number(row, "status");
  posted.text = row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return posted;
}

bool SyncRow::losesTo(const SyncRow& kept) const {
  return kept.updateTime > updateTime || (kept.updateTime == updateTime && kept.status == 1 && status != 1);
}

std::optional<SyncRequest> SyncRequest::parse(const std::string& body) {
  // With exceptions off, malformed text yields a discarded value, which fails the object check
  // below.
  nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
  if (!request.is_object()) return std::nullopt;
  SyncRequest parsed;
  parsed.bookIds.reserve(request.size());
  for (const auto& [bookId, rows] : request.items()) {
    parsed.bookIds.push_back(bookId);
    if (!rows.is_object()) continue;
    for (const auto& [rowId, row] : rows.items())
      if (row.is_object()) parsed.rows.push_back(SyncRow::of(row));
  }
  return parsed;
}

std::vector<SyncRow> SyncRequest::mergedRows() const {
  std::vector<SyncRow> merged;
  std::unordered_map<std::string, size_t> at;
  for (const SyncRow& row : rows) {
    // The size before the push is the new row's index; for a known key, emplace keeps the earlier
    // index.
    auto [it, fresh] = at.emplace(row.key, merged.size());
    if (fresh) {
      merged.push_back(row);
    } else if (!row.losesTo(merged[it->second])) {
      merged[it->second] = row;
    }
  }
  return merged;
}

std::string SyncRequest::bookIdsJson() const {
  nlohmann::json array = nlohmann::json::array();
  for (const std::string& id : bookIds) array.push_back(id);
  return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void SyncAnswer::add(std::string_view row) {
  if (count_) text_ += ',';
  text_ += '"';
  text_ += std::to_string(++count_);
  text_ += "\":";
  text_ += row;
}

std::string SyncAnswer::finish() {
  text_ += '}';
  // Moves the text out, so call this once, after the last add.
  return std::move(text_);
}
