// Reads an OpenSearch description document (what a catalog's "search" link of type
// "application/opensearchdescription+xml" names) for the search template the catalog
// browser fills: the Url of type "application/atom+xml" (an OPDS catalog profile first),
// else one of "application/opds+json", resolved against the description's own URL with its
// "{...}" parameters kept. Nothing is fetched while it is read (no DTD, no entity).
#pragma once

#include <optional>
#include <string>

class OpenSearchDescription {
 public:
  // The template; none when the bytes are no description or name no usable Url.
  static std::optional<std::string> templateFrom(const std::string& bytes, const std::string& descriptionUrl);
};
