/*
 * Builds the list of catalogs and carries out changes to it. Addresses are compared in the form
 * normalUrl gives them, so the duplicate check and the hiding of suggestions agree. A new catalog
 * passes through checkNewCatalog before it is written to the database. Adding, renaming and
 * removing read the stored list afresh, clear the database's last failure and then write, so that
 * a failure text belongs to that write.
 */
#include "catalog/CatalogDirectory.h"

#include "catalog/CatalogLogin.h"
#include "platform/Lang.h"
#include "platform/Log.h"
#include "prefs/AppSettings.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr char kConfiguredUrlSetting[] = "leafwrightCommonBookStoreUrl";

std::string stripped(const std::string& text) {
  std::string copy = text;
  g_strstrip(copy.data());
  // g_strstrip works inside the buffer and leaves the string's size alone, so the size is cut to
  // the new terminator: " ab " still counts 4 until this makes it 2.
  copy.resize(std::strlen(copy.c_str()));
  return copy;
}

// The address in the one spelling the list compares: GLib's form of the parsed URL (scheme
// and host in lower case); empty when it is no http or https URL with a host.
std::string normalUrl(const std::string& text, bool* hasLogin = nullptr) {
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::string();
  std::string url;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
  if (web && host && *host) {
    // Written for a web address with a host and otherwise left untouched, so the caller sets its
    // starting value.
    if (hasLogin) *hasLogin = g_uri_get_userinfo(uri) != nullptr;
    char* lowerHost = g_ascii_strdown(host, -1);
    GUri* lowered = g_uri_build(G_URI_FLAGS_NONE, scheme, g_uri_get_userinfo(uri), lowerHost, g_uri_get_port(uri),
                                *g_uri_get_path(uri) ? g_uri_get_path(uri) : "/", g_uri_get_query(uri),
                                g_uri_get_fragment(uri));
    char* written = g_uri_to_string(lowered);
    url = written;
    g_free(written);
    g_uri_unref(lowered);
    g_free(lowerHost);
  }
  g_uri_unref(uri);
  return url;
}

bool listed(const std::string& url, const std::string& configuredUrl, const std::vector<Catalog>& added) {
  std::string wanted = normalUrl(url);
  // An address that cannot be parsed must stop here: its empty form would equal that of an empty
  // configured address and count as listed.
  if (wanted.empty()) return false;
  if (wanted == normalUrl(configuredUrl)) return true;
  return std::any_of(added.begin(), added.end(), [&](const Catalog& c) { return normalUrl(c.url) == wanted; });
}

}  // namespace

const std::vector<CatalogDirectory::Suggestion>& CatalogDirectory::suggestions() {
  static const std::vector<Suggestion> kSuggestions = {
      {"Project Gutenberg", "https://www.gutenberg.org/ebooks.opds/"},
      {"Standard Ebooks", "https://standardebooks.org/feeds/opds"},
      {"Feedbooks (public domain)", "https://catalog.feedbooks.com/catalog/public_domain.atom"},
  };
  return kSuggestions;
}

std::vector<CatalogDirectory::Row> CatalogDirectory::rows(const std::string& configuredUrl,
                                                          const std::vector<Catalog>& added) {
  std::vector<Row> shown;
  if (!stripped(configuredUrl).empty()) shown.push_back({Row::Kind::Configured, Lang::get(kConfiguredUrlSetting), configuredUrl, 0, ""});
  for (const Catalog& catalog : added)
    shown.push_back({Row::Kind::Added, catalog.title, catalog.url, catalog.catalogId, catalog.loginKey});
  // A suggestion disappears once its address is configured or added, and comes back when that
  // catalog is removed.
  for (const Suggestion& suggestion : suggestions())
    if (!listed(suggestion.url, configuredUrl, added))
      shown.push_back({Row::Kind::Suggested, suggestion.title, suggestion.url, 0, ""});
  return shown;
}

std::string CatalogDirectory::defaultTitle(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  // Text that does not parse, or has no host, is its own title. The host is copied into the string
  // before the URI that owns it is released.
  std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : url;
  if (uri) g_uri_unref(uri);
  return host;
}

CatalogDirectory::Checked CatalogDirectory::checkNewCatalog(const std::string& urlText, const std::string& titleText,
                                                            const std::string& configuredUrl,
                                                            const std::vector<Catalog>& added) {
  Checked checked;
  std::string typed = stripped(urlText);
  if (typed.empty()) {
    checked.error = Lang::get("CatalogAddressMissing");
    return checked;
  }
  if (typed.find("://") == std::string::npos) typed = "https://" + typed;
  bool hasLogin = false;
  // The url stays filled when the address is refused for its login or as a duplicate, so callers
  // must look at error before using it.
  checked.url = normalUrl(typed, &hasLogin);
  if (checked.url.empty()) {
    checked.error = Lang::get("CatalogAddressNotWeb");
  } else if (hasLogin) {
    checked.error = Lang::get("CatalogAddressHasLogin");
  } else if (listed(checked.url, configuredUrl, added)) {
    checked.error = Lang::get("CatalogAlreadyListed");
  }
  checked.title = stripped(titleText);
  if (checked.title.empty()) checked.title = defaultTitle(checked.url);
  return checked;
}

std::vector<CatalogDirectory::Row> CatalogDirectory::rows() {
  return rows(AppSettings::getStringSetting(kConfiguredUrlSetting), db_.getCatalogList());
}

CatalogDirectory::Result CatalogDirectory::add(const std::string& urlText, const std::string& titleText,
                                               int32_t addTime) {
  // The list is read again here, so a catalog added since the rows were last shown is still found
  // as a duplicate.
  Checked checked =
      checkNewCatalog(urlText, titleText, AppSettings::getStringSetting(kConfiguredUrlSetting), db_.getCatalogList());
  if (!checked.error.empty()) return {checked.error};
  char* key = g_uuid_string_random();
  // The key is a random UUID and not the row's id, so it is known before the insert and is stored
  // together with the row.
  std::string loginKey = key;
  g_free(key);
  db_.clearFailure();
  int64_t id = db_.addCatalog(checked.title, checked.url, loginKey, addTime);
  // An id of 0 means that no row was written.
  if (id == 0) return {Lang::get("CatalogNotStored") + " " + db_.failure()};
  logLine("catalogs: added %s", checked.url.c_str());
  return {"", id};
}

CatalogDirectory::Result CatalogDirectory::rename(int64_t catalogId, const std::string& title) {
  std::vector<Catalog> catalogs = db_.getCatalogList();
  auto found = std::find_if(catalogs.begin(), catalogs.end(), [&](const Catalog& c) { return c.catalogId == catalogId; });
  // Looking the id up first tells a catalog that is no longer listed apart from a write that
  // failed, and supplies the address for the default name.
  if (found == catalogs.end()) return {Lang::get("CatalogNotListed")};
  std::string name = stripped(title);
  if (name.empty()) name = defaultTitle(found->url);
  db_.clearFailure();
  if (!db_.renameCatalog(catalogId, name)) return {Lang::get("CatalogNotStored") + " " + db_.failure()};
  return {"", catalogId};
}

CatalogDirectory::Result CatalogDirectory::remove(int64_t catalogId) {
  std::vector<Catalog> catalogs = db_.getCatalogList();
  auto found = std::find_if(catalogs.begin(), catalogs.end(), [&](const Catalog& c) { return c.catalogId == catalogId; });
  if (found == catalogs.end()) return {Lang::get("CatalogNotListed")};
  db_.clearFailure();
  // When the row cannot be deleted the logins stay as they are, so the catalog still listed keeps
  // working with them. found points into the local list and remains usable after the row has gone.
  if (!db_.deleteCatalog(catalogId)) return {Lang::get("CatalogNotStored") + " " + db_.failure()};
  // The row is gone first: a login left behind by a keyring that did not answer names a
  // catalog that no longer exists, and is never offered again.
  if (!found->loginKey.empty() && !CatalogLogin::forgetCatalogLogins(found->loginKey))
    logLine("catalogs: the logins of %s could not be removed from the keyring", found->url.c_str());
  // Reached even when the keyring kept the logins: that is logged, and the removal still counts as
  // done.
  logLine("catalogs: removed %s", found->url.c_str());
  return {"", catalogId};
}
