// One extra link of a catalog entry: a link that carries a "rel" other than the two cover
// relations. Attributes are kept as written in the feed; absent attributes stay absent.
#pragma once

#include <optional>
#include <string>

struct CatalogLink {
  std::optional<std::string> linkType;
  std::optional<std::string> linkRel;
  std::optional<std::string> LinkHref;  // resolved with getLegalUrl
  std::optional<std::string> LinkTitle;
};
