/*
 * Parses a search description into a tree and picks the best ranked Url among the root's direct
 * children, returning its template resolved against the description's address.
 */
#include "catalog/OpenSearchDescription.h"

#include "catalog/CatalogAcquisition.h"
#include "catalog/CatalogUrlResolver.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>

namespace {

std::string attributeOf(xmlNodePtr node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  // xmlGetProp returns a copy that the caller must free; text has its own by now.
  xmlFree(value);
  return text;
}

// Lower is better; 0: not a catalog's result format.
int rankOf(const std::string& type) {
  const std::string media = CatalogAcquisition::mediaTypeOf(type);
  // An Atom type naming the OPDS catalog profile beats plain Atom.
  if (media == "application/atom+xml") return type.find("opds-catalog") != std::string::npos ? 1 : 2;
  if (media == "application/opds+json") return 3;
  return 0;
}

}  // namespace

std::optional<std::string> OpenSearchDescription::templateFrom(const std::string& bytes, const std::string& descriptionUrl) {
  // The parser takes the length as an int, so larger input is refused before the cast.
  if (bytes.empty() || bytes.size() > INT32_MAX) return std::nullopt;
  xmlDocPtr document = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!document) return std::nullopt;
  std::optional<std::string> best;
  int bestRank = 0;
  xmlNodePtr root = xmlDocGetRootElement(document);
  if (root && strcmp(reinterpret_cast<const char*>(root->name), "OpenSearchDescription") == 0) {
    for (xmlNodePtr node = root->children; node; node = node->next) {
      if (node->type != XML_ELEMENT_NODE || strcmp(reinterpret_cast<const char*>(node->name), "Url") != 0) continue;
      const std::string templ = attributeOf(node, "template");
      const int rank = rankOf(attributeOf(node, "type"));
      // Only a strictly better rank replaces the choice: types ranked 3, 2, 2 end with the first
      // 2.
      if (templ.empty() || rank == 0 || (best && rank >= bestRank)) continue;
      best = CatalogUrlResolver(descriptionUrl).resolveTemplate(templ);
      bestRank = rank;
    }
  }
  xmlFreeDoc(document);
  return best;
}
