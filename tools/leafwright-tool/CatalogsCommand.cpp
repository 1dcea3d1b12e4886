// leafwright-tool's catalogs command: the catalog tab's list of catalogs, for scripts. The
// configured server is the setting "leafwrightCommonBookStoreUrl" (settings set changes it);
// the others are added, renamed and removed here as in the catalog tab, and a removed
// catalog's logins leave the keyring with it.
#include "Commands.h"

#include "catalog/CatalogDirectory.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <climits>
#include <cstdio>

namespace {

// These words are part of the output that scripts read, in both the JSON and the tabbed form. The
// switch has no default, which lets the compiler warn when a new kind lacks a name.
const char* kindName(CatalogDirectory::Row::Kind kind) {
  switch (kind) {
    case CatalogDirectory::Row::Kind::Configured: return "configured";
    case CatalogDirectory::Row::Kind::Added: return "added";
    case CatalogDirectory::Row::Kind::Suggested: return "suggested";
  }
  return "";
}

int list(CatalogDirectory& directory, const DbUtils& db, bool json) {
  std::vector<CatalogDirectory::Row> rows = directory.rows();
  // Asked after rows() and before any output: a failed query would otherwise print as a short or
  // empty list with status 0.
  if (!libraryAnswered(db)) return 1;
  std::string out;
  if (json) {
    nlohmann::json array = nlohmann::json::array();
    for (const CatalogDirectory::Row& row : rows) {
      nlohmann::json entry = {{"kind", kindName(row.kind)}, {"title", row.title}, {"url", row.url}};
      // Only added catalogs have an id to rename or remove by; the others get null here and "-" in
      // the tabbed form.
      entry["id"] = row.kind == CatalogDirectory::Row::Kind::Added ? nlohmann::json(row.catalogId) : nlohmann::json(nullptr);
      array.push_back(entry);
    }
    // Bytes that are not UTF-8 are replaced, where dump would throw by default. The indent of -1
    // keeps the array on one line.
    out = array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  } else {
    for (const CatalogDirectory::Row& row : rows) {
      std::string id = row.kind == CatalogDirectory::Row::Kind::Added ? std::to_string(row.catalogId) : "-";
      out += id + "\t" + kindName(row.kind) + "\t" + row.title + "\t" + row.url + "\n";
    }
  }
  return writeOutput(out) ? 0 : 1;
}

// The id word of rename and remove; nothing (after the usage) when it is no catalog id.
std::optional<int64_t> catalogId(const char* command, const std::string& word) {
  // Ids start at 1, so "0", "7x" and the "-" that list prints for rows without an id are all
  // refused.
  std::optional<int32_t> id = parseNumber(word, 1, INT32_MAX);
  if (!id) {
    fprintf(stderr, "leafwright-tool: catalogs %s: '%s' is no catalog id (catalogs list shows them)\n", command,
            word.c_str());
    usageError("catalogs");
  }
  return id;
}

// Turns a change into the exit status. On success it prints the id the directory reports, as in
// "added 3", which is how a script learns the id of a new catalog.
int report(const CatalogDirectory::Result& result, const char* done) {
  if (!result.error.empty()) {
    fprintf(stderr, "leafwright-tool: catalogs: %s\n", result.error.c_str());
    return 1;
  }
  return writeOutput(std::string(done) + " " + std::to_string(result.catalogId) + "\n") ? 0 : 1;
}

}  // namespace

int runCatalogs(const Args& args) {
  // Three words at most: the action and two operands.
  std::optional<ParsedArgs> parsed = parseArgs("catalogs", args, {.switches = {"--json"}, .minWords = 0, .maxWords = 3});
  if (!parsed) return 2;
  const Args& words = parsed->words;
  const std::string action = words.empty() ? "list" : words[0];
  // Without words the action is list; size() - 1 would wrap around to a huge number.
  const size_t operands = words.empty() ? 0 : words.size() - 1;
  const bool json = parsed->has("--json");
  // add takes an address and an optional title; maxWords already keeps it to two operands. An
  // unknown action matches none of these and gets the usage line.
  bool fits = (action == "list" && operands == 0) || (action == "add" && operands >= 1) ||
              (action == "rename" && operands == 2) || (action == "remove" && operands == 1);
  if (!fits || (json && action != "list")) return usageError("catalogs");

  // Opened only once the command line is known to be good.
  DbUtils db;
  if (!openLibrary(db)) return 1;
  CatalogDirectory directory(db);
  if (action == "list") return list(directory, db, json);
  if (action == "add") return report(directory.add(words[1], operands == 2 ? words[2] : "", MiscUtils::getCurTimeStamp()), "added");
  // Only rename and remove get this far, and both have their id in words[1].
  std::optional<int64_t> id = catalogId(action.c_str(), words[1]);
  if (!id) return 2;
  if (action == "rename") return report(directory.rename(*id, words[2]), "renamed");
  return report(directory.remove(*id), "removed");
}
