/*
 * Sorts a catalog's acquisition links by rel and media type, then names them and picks the one to
 * download. kindOfRel turns a rel into a kind, and the other decisions rest on that kind together
 * with the format that finalMediaType or isDirectEpub reads from the types. Nothing here is stored
 * or fetched: each answer is worked out anew from the link's own fields.
 */
#include "catalog/CatalogAcquisition.h"

#include "platform/Lang.h"

#include <glib.h>

#include <cstring>

namespace {

constexpr char kAcquisitionRel[] = "http://opds-spec.org/acquisition";

}  // namespace

std::optional<CatalogAcquisition::Kind> CatalogAcquisition::kindOfRel(const std::string& rel) {
  if (rel.compare(0, strlen(kAcquisitionRel), kAcquisitionRel) != 0) return std::nullopt;
  // The suffix must match whole: ".../acquisition/buy" gives Buy, while ".../acquisitions" leaves
  // "s" and is no acquisition.
  const std::string suffix = rel.substr(strlen(kAcquisitionRel));
  if (suffix.empty()) return Kind::Generic;
  if (suffix == "/open-access") return Kind::OpenAccess;
  if (suffix == "/borrow") return Kind::Borrow;
  if (suffix == "/buy") return Kind::Buy;
  // A preview is a sample under the name some catalogs use.
  if (suffix == "/sample" || suffix == "/preview") return Kind::Sample;
  if (suffix == "/subscribe") return Kind::Subscribe;
  return std::nullopt;
}

std::string CatalogAcquisition::mediaTypeOf(const std::string& type) {
  // Without a ';' find gives npos and substr keeps the whole text. " Text/HTML; charset=utf-8"
  // ends up as "text/html".
  std::string media = type.substr(0, type.find(';'));
  gchar* stripped = g_ascii_strdown(g_strstrip(g_strdup(media.c_str())), -1);
  std::string result = stripped;
  g_free(stripped);
  return result;
}

bool CatalogAcquisition::isMediaType(const std::string& type, const char* media) {
  size_t begin = 0;
  size_t end = type.find(';');
  if (end == std::string::npos) end = type.size();
  while (begin < end && g_ascii_isspace(type[begin])) ++begin;
  while (end > begin && g_ascii_isspace(type[end - 1])) --end;
  const size_t length = strlen(media);
  // The length is compared first because the comparison stops after length characters and would
  // otherwise accept a longer type that merely starts with media.
  return end - begin == length && g_ascii_strncasecmp(type.c_str() + begin, media, length) == 0;
}

std::string CatalogAcquisition::finalMediaType() const {
  if (!indirectTypes.empty()) return mediaTypeOf(indirectTypes.back());
  return type ? mediaTypeOf(*type) : std::string();
}

bool CatalogAcquisition::isDirectEpub() const {
  // A sample with an EPUB type passes this test too, so a caller that wants the whole book must
  // check the kind as well.
  if (opensInBrowser() || !indirectTypes.empty() || !type) return false;
  return isMediaType(*type, "application/epub+zip");
}

bool CatalogAcquisition::opensInBrowser() const {
  return kind == Kind::Borrow || kind == Kind::Buy || kind == Kind::Subscribe;
}

std::string CatalogAcquisition::label() const {
  if (title && !title->empty()) return *title;
  const char* key = "AcquisitionGeneric";
  switch (kind) {
    case Kind::Generic: key = "AcquisitionGeneric"; break;
    case Kind::OpenAccess: key = "AcquisitionOpenAccess"; break;
    case Kind::Borrow: key = "AcquisitionBorrow"; break;
    case Kind::Buy: key = "AcquisitionBuy"; break;
    case Kind::Sample: key = "AcquisitionSample"; break;
    case Kind::Subscribe: key = "AcquisitionSubscribe"; break;
  }
  std::string format = finalMediaType();
  static const std::pair<const char*, const char*> kFormats[] = {
      {"application/epub+zip", "EPUB"},         {"application/pdf", "PDF"},
      {"application/x-mobipocket-ebook", "MOBI"}, {"application/kepub+zip", "Kobo EPUB"},
      {"application/vnd.amazon.ebook", "AZW"},  {"application/x-cbz", "CBZ"},
      {"application/vnd.comicbook+zip", "CBZ"}, {"application/x-cbr", "CBR"},
      {"text/html", "HTML"},                    {"text/plain", "Text"},
      {"application/audiobook+json", "Audiobook"}};
  // A format missing from the table stays as its media type in the label; an empty one leaves the
  // kind alone.
  for (const auto& [media, name] : kFormats)
    if (format == media) format = name;
  // A purchase or loan page is a web page: its format says nothing.
  if (format == "HTML" && opensInBrowser()) format.clear();
  return format.empty() ? Lang::get(key) : Lang::get(key) + ", " + format;
}

const CatalogAcquisition* CatalogAcquisition::preferredDownload(const std::vector<CatalogAcquisition>& acquisitions) {
  // The kind is the outer loop, so an open-access EPUB listed last still beats a generic one
  // listed first. The pointer leads into the caller's vector and lasts no longer than its elements
  // do.
  for (Kind wanted : {Kind::OpenAccess, Kind::Generic})
    for (const CatalogAcquisition& acquisition : acquisitions)
      if (acquisition.kind == wanted && acquisition.isDirectEpub()) return &acquisition;
  return nullptr;
}
