// One facet of a catalog level: another view of the same list (a sort order, a language, a
// subject), grouped by facetGroup and shown as the level's filter menu. href is resolved.
#pragma once

#include <string>

struct CatalogFacet {
  std::string group;  // empty: the facet stands outside any group
  std::string title;
  std::string href;
  bool active = false;  // the level shows this facet now
  int count = -1;       // entries behind the facet; -1 when the catalog does not say
};
