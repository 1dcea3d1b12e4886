#include "catalog/Opds2ParseOperation.h"

#include "catalog/CatalogAcquisition.h"
#include "catalog/ParseOperation.h"
#include "catalog/SummarySanitizer.h"

#include <nlohmann/json.hpp>

#include <climits>

using nlohmann::json;

namespace {

// A text member; a language map ({"en": "...", "fr": "..."}) gives its first text.
std::optional<std::string> textOf(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (found->is_string()) return found->get<std::string>();
  if (found->is_object())
    for (const auto& [language, value] : found->items())
      if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

const json& arrayOf(const json& object, const char* key) {
  static const json kEmpty = json::array();
  if (!object.is_object()) return kEmpty;
  auto found = object.find(key);
  return found != object.end() && found->is_array() ? *found : kEmpty;
}

std::vector<std::string> relsOf(const json& link) {
  std::vector<std::string> rels;
  if (!link.is_object()) return rels;
  auto rel = link.find("rel");
  if (rel == link.end()) return rels;
  if (rel->is_string()) rels.push_back(rel->get<std::string>());
  if (rel->is_array())
    for (const json& one : *rel)
      if (one.is_string()) rels.push_back(one.get<std::string>());
  return rels;
}

bool hasRel(const json& link, const std::string& wanted) {
  for (const std::string& rel : relsOf(link))
    if (rel == wanted) return true;
  return false;
}

bool isTemplated(const json& link) {
  auto templated = link.find("templated");
  return templated != link.end() && templated->is_boolean() && templated->get<bool>();
}

// The names of an author member: a text, an object with a name, or an array of either.
void collectNames(const json& value, std::vector<std::string>& names) {
  if (value.is_string()) {
    names.push_back(value.get<std::string>());
  } else if (value.is_object()) {
    if (std::optional<std::string> name = textOf(value, "name")) names.push_back(*name);
  } else if (value.is_array()) {
    for (const json& one : value) collectNames(one, names);
  }
}

// The indirect acquisition chain: the first alternative at each level, outermost first.
void collectIndirect(const json& list, std::vector<std::string>& types) {
  if (!list.is_array() || list.empty() || !list[0].is_object()) return;
  if (std::optional<std::string> type = textOf(list[0], "type")) types.push_back(*type);
  auto child = list[0].find("child");
  if (child != list[0].end()) collectIndirect(*child, types);
}

double widthOf(const json& image) {
  auto width = image.find("width");
  return width != image.end() && width->is_number() ? width->get<double>() : 0;
}

}  // namespace

Opds2ParseOperation::Opds2ParseOperation(std::optional<std::string> dataToParse, std::string documentUrl,
                                         std::weak_ptr<ParseOperationDelegate> delegate)
    : delegate(std::move(delegate)), dataToParse(std::move(dataToParse)), resolver_(documentUrl) {}

void Opds2ParseOperation::main() {
  workingArray.clear();
  catalogInfo = std::make_shared<CatalogInfo>();
  catalogInfo->feedKind = CatalogInfo::FeedKind::Opds2;
  entryCount = 0;
  tooMany_ = false;
  if (dataToParse) {
    std::optional<ParseError> error;
    json page;
    try {
      page = json::parse(*dataToParse);
    } catch (const json::parse_error& failure) {
      error = ParseError();
      error->kind = ParseError::Kind::Malformed;
      error->code = failure.id;
      error->column = static_cast<int>(std::min<size_t>(failure.byte, INT_MAX));
      error->message = failure.what();
    }
    if (!error && !page.is_object()) {
      error = ParseError();
      error->kind = ParseError::Kind::NotACatalog;
      error->message = "the page is JSON but no catalog";
    }
    if (error) {
      if (auto receiver = delegate.lock()) receiver->parseErrorOccurred(*error);
    } else {
      readPage(page);
    }
  }
  if (!isCancelled()) {
    workingArray.push_back(catalogInfo);
    if (auto receiver = delegate.lock()) receiver->didFinishParsing(std::move(workingArray));
  }
  workingArray = CatalogRecordList();
  catalogInfo.reset();
  dataToParse.reset();
}

bool Opds2ParseOperation::add(std::shared_ptr<CatalogItem> entry) {
  if (tooMany_) return false;
  if (++entryCount > ParseOperation::kMaxEntries) {
    tooMany_ = true;
    workingArray.clear();
    ParseError error;
    error.kind = ParseError::Kind::TooManyEntries;
    error.message = "the page has more than " + std::to_string(ParseOperation::kMaxEntries) + " entries";
    if (auto receiver = delegate.lock()) receiver->parseErrorOccurred(error);
    return false;
  }
  workingArray.push_back(std::move(entry));
  return true;
}

void Opds2ParseOperation::readPage(const json& page) {
  catalogInfo->feedTitle = textOf(page.value("metadata", json::object()), "title");
  for (const json& link : arrayOf(page, "links")) {
    std::optional<std::string> href = textOf(link, "href");
    if (!href) continue;
    const bool templated = isTemplated(link);
    const std::string resolved = templated ? resolver_.resolveTemplate(*href) : resolver_.resolve(*href);
    const std::vector<std::string> rels = relsOf(link);
    CatalogLink record;
    if (!rels.empty()) record.linkRel = rels.front();
    record.linkType = textOf(link, "type");
    record.LinkHref = resolved;
    record.LinkTitle = textOf(link, "title");
    catalogInfo->pageLinks.push_back(record);
    if (hasRel(link, "next") && !catalogInfo->nextPageUrl) catalogInfo->nextPageUrl = resolved;
    if (hasRel(link, "self")) catalogInfo->baseUrl = *href;
    if (hasRel(link, "search")) {
      const std::string media = CatalogAcquisition::mediaTypeOf(record.linkType.value_or(""));
      if (media == "application/opensearchdescription+xml" && !templated) {
        if (!catalogInfo->openSearchUrl) catalogInfo->openSearchUrl = resolved;
      } else if (!catalogInfo->searchUrl) {
        catalogInfo->searchUrl = resolved;
      }
    }
  }
  for (const json& facetGroup : arrayOf(page, "facets")) {
    const std::string group = textOf(facetGroup.value("metadata", json::object()), "title").value_or("");
    for (const json& link : arrayOf(facetGroup, "links")) {
      std::optional<std::string> href = textOf(link, "href");
      if (!href) continue;
      CatalogFacet facet;
      facet.group = group;
      facet.href = resolver_.resolve(*href);
      facet.title = textOf(link, "title").value_or(facet.href);
      facet.active = hasRel(link, "self");
      const json properties = link.value("properties", json::object());
      auto count = properties.find("numberOfItems");
      if (count != properties.end() && count->is_number_integer()) facet.count = count->get<int>();
      catalogInfo->facets.push_back(std::move(facet));
    }
  }
  readNavigation(arrayOf(page, "navigation"));
  readPublications(arrayOf(page, "publications"));
  for (const json& group : arrayOf(page, "groups")) {
    auto heading = std::make_shared<CatalogItem>();
    heading->isGroupHeading = true;
    heading->title = textOf(group.value("metadata", json::object()), "title");
    heading->itemType = CatalogItem::kInert;
    for (const json& link : arrayOf(group, "links"))
      if (hasRel(link, "self"))
        if (std::optional<std::string> href = textOf(link, "href")) {
          heading->itemType = CatalogItem::kCatalog;
          heading->itemUrl = resolver_.resolve(*href);
        }
    if (!add(heading)) return;
    readNavigation(arrayOf(group, "navigation"));
    readPublications(arrayOf(group, "publications"));
  }
}

void Opds2ParseOperation::readNavigation(const json& links) {
  for (const json& link : links) {
    std::optional<std::string> href = textOf(link, "href");
    if (!href) continue;
    auto entry = std::make_shared<CatalogItem>();
    entry->title = textOf(link, "title");
    entry->itemUrl = resolver_.resolve(*href);
    const std::string media = CatalogAcquisition::mediaTypeOf(textOf(link, "type").value_or(""));
    entry->itemType = media == "text/html" ? CatalogItem::kWebPage : CatalogItem::kCatalog;
    if (!add(entry)) return;
  }
}

void Opds2ParseOperation::readPublications(const json& publications) {
  for (const json& publication : publications) {
    if (tooMany_) return;
    if (publication.is_object()) readPublication(publication);
  }
}

void Opds2ParseOperation::readPublication(const json& publication) {
  auto entry = std::make_shared<CatalogItem>();
  const json metadata = publication.value("metadata", json::object());
  entry->title = textOf(metadata, "title");
  std::vector<std::string> names;
  if (metadata.is_object() && metadata.contains("author")) collectNames(metadata["author"], names);
  if (!names.empty()) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    entry->author = joined;
  }
  if (std::optional<std::string> description = textOf(metadata, "description")) {
    SummarySanitizer sanitized = SummarySanitizer::sanitizeHtml(*description);
    if (!sanitized.plainText().empty()) {
      entry->content = sanitized.html();
      entry->summaryText = sanitized.plainText();
    }
  }
  for (const json& link : arrayOf(publication, "links")) {
    std::optional<std::string> href = textOf(link, "href");
    if (!href) continue;
    for (const std::string& rel : relsOf(link)) {
      std::optional<CatalogAcquisition::Kind> kind = CatalogAcquisition::kindOfRel(rel);
      if (!kind) continue;
      CatalogAcquisition acquisition;
      acquisition.kind = *kind;
      acquisition.rel = rel;
      acquisition.href = resolver_.resolve(*href);
      acquisition.type = textOf(link, "type");
      acquisition.title = textOf(link, "title");
      auto properties = link.find("properties");
      if (properties != link.end() && properties->is_object() && properties->contains("indirectAcquisition"))
        collectIndirect((*properties)["indirectAcquisition"], acquisition.indirectTypes);
      entry->acquisitions.push_back(std::move(acquisition));
      break;
    }
  }
  const json& images = arrayOf(publication, "images");
  const json* thumbnail = nullptr;
  const json* cover = nullptr;
  for (const json& image : images) {
    if (!image.is_object() || !textOf(image, "href")) continue;
    if (!cover || widthOf(image) > widthOf(*cover)) cover = &image;
    if (!thumbnail || (widthOf(image) > 0 && widthOf(image) < widthOf(*thumbnail))) thumbnail = &image;
  }
  if (cover) entry->coverUrl = resolver_.resolve(*textOf(*cover, "href"));
  if (thumbnail) entry->thumbUrl = resolver_.resolve(*textOf(*thumbnail, "href"));
  entry->itemType = entry->acquisitions.empty() ? CatalogItem::kInert : CatalogItem::kBook;
  if (const CatalogAcquisition* download = CatalogAcquisition::preferredDownload(entry->acquisitions))
    entry->bookUrl = download->href;
  add(entry);
}
