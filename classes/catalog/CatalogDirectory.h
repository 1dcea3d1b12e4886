// The catalogs the catalog tab starts from: the configured catalog server (the setting
// "leafwrightCommonBookStoreUrl", which the synchronisation uses too), the catalogs the
// user added by address (rows of the library database, each with logins of its own, see
// CatalogLogin) and the public catalogs offered for adding with one click.
//
// What the list shows and what a typed address becomes are static functions over values;
// the operations over the library and the keyring are members, on the caller's database
// connection. Every text a failure returns is ready to be shown. Any thread, one connection
// per thread.
#pragma once

#include "storage/Catalog.h"
#include "storage/DbUtils.h"

#include <cstdint>
#include <string>
#include <vector>

class CatalogDirectory {
 public:
  // A public catalog that the list offers while it is not in it.
  struct Suggestion {
    std::string title;
    std::string url;
  };
  static const std::vector<Suggestion>& suggestions();

  struct Row {
    enum class Kind { Configured, Added, Suggested };
    Kind kind = Kind::Configured;
    std::string title;
    std::string url;
    int64_t catalogId = 0;  // Added only
    std::string loginKey;   // Added only; empty for the configured server
  };
  // The configured server first (when the setting holds an address), then the added
  // catalogs in the order they were added, then the suggestions whose address is in neither.
  static std::vector<Row> rows(const std::string& configuredUrl, const std::vector<Catalog>& added);

  // What a typed address and name become. The address: trimmed, "https://" put before an
  // address without a scheme, then it must be an http or https URL with a host and without
  // a login in it (a login belongs in the keyring, not in the library's file). The name:
  // trimmed; empty gives the address's host. error is empty when the catalog can be added;
  // otherwise it says why not (as well for an address the list holds already).
  struct Checked {
    std::string url;
    std::string title;
    std::string error;
  };
  static Checked checkNewCatalog(const std::string& urlText, const std::string& titleText,
                                 const std::string& configuredUrl, const std::vector<Catalog>& added);
  // The name a catalog gets when none is given: the address's host.
  static std::string defaultTitle(const std::string& url);

  explicit CatalogDirectory(DbUtils& db) : db_(db) {}

  // rows() of the current setting and the library's catalogs.
  std::vector<Row> rows();
  struct Result {
    std::string error;  // empty: done
    int64_t catalogId = 0;
  };
  // Adds the catalog that checkNewCatalog makes of the texts, at time addTime.
  Result add(const std::string& urlText, const std::string& titleText, int32_t addTime);
  // A name that is empty after trimming gives the address's host.
  Result rename(int64_t catalogId, const std::string& title);
  // Removes the catalog and forgets its logins.
  Result remove(int64_t catalogId);

 private:
  DbUtils& db_;
};
