// One catalog the user added to the catalog tab's list: a row of the catalogs table. The
// configured catalog server is no row of it (its address is a setting).
//
// loginKey names the catalog's stored logins in the desktop's keyring; it is made once when
// the catalog is added and never changes, so that two libraries never share a login by
// sharing a row id.
#pragma once

#include <cstdint>
#include <string>

struct Catalog {
  int64_t catalogId = 0;
  std::string title;
  std::string url;
  std::string loginKey;
  int32_t addTime = 0;
};
