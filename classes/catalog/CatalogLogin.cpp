#include "catalog/CatalogLogin.h"

#include "platform/Lang.h"
#include "platform/PasswordStore.h"
#include "prefs/AppSettings.h"
#include "storage/MiscUtils.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

constexpr char kLoginSchema[] = "org.leafwright.CatalogLogin";
constexpr char kAddedCatalogLoginSchema[] = "org.leafwright.AddedCatalogLogin";
constexpr char kOldPasswordEntry[] = "catalogPassword";
constexpr char kOldUserNameSetting[] = "catalogUsername";
constexpr char kCatalogUrlSetting[] = "leafwrightCommonBookStoreUrl";

// The server writes UTF-8 there. libsoup passes valid UTF-8 through as received but puts
// U+FFFD in place of bytes that are not, so that character marks a text that was not UTF-8.
std::string decodedHeaderText(const std::optional<std::string>& value) {
  if (!value || !g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr)) return std::string();
  if (value->find("\xEF\xBF\xBD") != std::string::npos) return std::string();
  return *value;
}

struct ServerAddress {
  std::string scheme;
  std::string host;
  int port = -1;
};

std::optional<ServerAddress> serverAddress(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  ServerAddress address;
  char* scheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
  address.scheme = scheme;
  g_free(scheme);
  if (const char* host = g_uri_get_host(uri)) {
    char* lower = g_ascii_strdown(host, -1);
    address.host = lower;
    g_free(lower);
  }
  address.port = g_uri_get_port(uri);
  if (address.port == -1) address.port = address.scheme == "https" ? 443 : address.scheme == "http" ? 80 : -1;
  g_uri_unref(uri);
  if (address.host.empty()) return std::nullopt;
  return address;
}

// Where the logins of a catalog live: the configured server's (no key) under the old schema,
// an added catalog's under its own, whose items carry the catalog's key. Two schemas, so
// that a search for one server's login never finds an added catalog's item of that server.
struct LoginPlace {
  const char* schema;
  PasswordStore::Attributes attributes;
};

LoginPlace loginPlace(const ServerAddress& address, const std::string& catalogKey) {
  LoginPlace place{catalogKey.empty() ? kLoginSchema : kAddedCatalogLoginSchema,
                   {{"protocol", address.scheme}, {"server", address.host}, {"port", std::to_string(address.port)}}};
  if (!catalogKey.empty()) place.attributes["catalog"] = catalogKey;
  return place;
}

// The session's key of a login: the catalog's key, then its server.
std::string sessionKey(const std::string& catalogKey, const std::string& server) { return catalogKey + "\n" + server; }

// Logins confirmed in this run, by server: they serve at once, stored or not. The old
// single login, once read, is kept here too when it could not be moved into its server's
// item.
struct SessionLogins {
  std::mutex mutex;
  std::map<std::string, HttpCredential> logins;
  bool oldLoginKept = false;
};

SessionLogins& session() {
  static SessionLogins logins;
  return logins;
}

std::optional<HttpCredential> storedLogin(const ServerAddress& address, const std::string& catalogKey = "") {
  LoginPlace place = loginPlace(address, catalogKey);
  std::optional<PasswordStore::Item> item = PasswordStore::findItem(place.schema, place.attributes);
  if (!item) return std::nullopt;
  auto user = item->attributes.find("user");
  return HttpCredential{user == item->attributes.end() ? std::string() : user->second, item->secret};
}

bool storeLogin(const ServerAddress& address, const std::string& server, const HttpCredential& login,
                const std::string& catalogKey = "") {
  LoginPlace place = loginPlace(address, catalogKey);
  // One login per server (of a catalog): one for another user name goes.
  PasswordStore::removeItems(place.schema, place.attributes);
  place.attributes["user"] = login.user;
  return PasswordStore::storeItem(place.schema, place.attributes, "Leafwright catalog login for " + server,
                                  login.password);
}

// The login stored before there was one per server belongs to the catalog server configured
// when it is first read: it moves into that server's item (and the old entry goes), or, when
// it cannot be stored there, serves that server for this run. Called with the session locked.
void adoptOldLogin(SessionLogins& logins) {
  if (logins.oldLoginKept) return;
  std::string user = AppSettings::getStringSetting(kOldUserNameSetting);
  if (MiscUtils::stringIsEmpty(user)) return;
  std::string password = PasswordStore::getPassword(kOldPasswordEntry);
  if (MiscUtils::stringIsEmpty(password)) return;
  std::string server = CatalogLogin::serverOf(AppSettings::getStringSetting(kCatalogUrlSetting));
  std::optional<ServerAddress> address = serverAddress(server);
  if (!address) return;
  HttpCredential login{user, password};
  if (!storedLogin(*address) && !storeLogin(*address, server, login)) {
    logins.logins.emplace(sessionKey("", server), login);
    logins.oldLoginKept = true;
    return;
  }
  PasswordStore::deletePassword(kOldPasswordEntry);
  AppSettings::setStringSetting(kOldUserNameSetting, "");
}

}  // namespace

bool CatalogLogin::isSameServer(const std::string& url, const std::string& otherUrl) {
  std::optional<ServerAddress> one = serverAddress(url);
  std::optional<ServerAddress> other = serverAddress(otherUrl);
  return one && other && one->scheme == other->scheme && one->host == other->host && one->port == other->port;
}

std::string CatalogLogin::serverOf(const std::string& url) {
  std::optional<ServerAddress> address = serverAddress(url);
  if (!address) return std::string();
  bool ipv6 = address->host.find(':') != std::string::npos;
  return address->scheme + "://" + (ipv6 ? "[" + address->host + "]" : address->host) + ":" +
         std::to_string(address->port);
}

std::string CatalogLogin::askingUrl(const HttpAuthenticationChallenge& challenge, const std::string& requestUrl) {
  return challenge.failureResponse.url.empty() ? requestUrl : challenge.failureResponse.url;
}

std::optional<HttpCredential> CatalogLogin::credentialForChallenge(const HttpAuthenticationChallenge& challenge,
                                                                   const std::string& requestUrl,
                                                                   const std::string& loginServerUrl,
                                                                   const std::string& user,
                                                                   const std::string& password,
                                                                   bool emptyPasswordServes) {
  if (challenge.previousFailureCount > 0) return std::nullopt;
  if (MiscUtils::stringIsEmpty(user) || (!emptyPasswordServes && MiscUtils::stringIsEmpty(password)))
    return std::nullopt;
  // A login is for its own server alone; any other host that asks gets the login dialog,
  // where the user sees who is asking.
  if (!isSameServer(askingUrl(challenge, requestUrl), loginServerUrl)) return std::nullopt;
  return HttpCredential{user, password};
}

std::optional<HttpCredential> CatalogLogin::credentialForChallenge(const HttpAuthenticationChallenge& challenge,
                                                                   const std::string& requestUrl,
                                                                   const std::string& catalogKey) {
  if (challenge.previousFailureCount > 0) return std::nullopt;
  std::string asking = askingUrl(challenge, requestUrl);
  std::optional<HttpCredential> login = loginForServer(asking, catalogKey);
  if (!login) return std::nullopt;
  return credentialForChallenge(challenge, requestUrl, asking, login->user, login->password, !catalogKey.empty());
}

std::optional<HttpCredential> CatalogLogin::loginForServer(const std::string& url, const std::string& catalogKey) {
  std::optional<ServerAddress> address = serverAddress(url);
  if (!address) return std::nullopt;
  std::string server = serverOf(url);
  SessionLogins& logins = session();
  std::lock_guard<std::mutex> lock(logins.mutex);
  adoptOldLogin(logins);
  auto confirmed = logins.logins.find(sessionKey(catalogKey, server));
  if (confirmed != logins.logins.end()) return confirmed->second;
  return storedLogin(*address, catalogKey);
}

bool CatalogLogin::storeCredentials(const std::string& serverUrl, const std::string& user,
                                    const std::string& password, const std::string& catalogKey) {
  std::optional<ServerAddress> address = serverAddress(serverUrl);
  if (!address) return false;
  std::string server = serverOf(serverUrl);
  HttpCredential login{user, password};
  SessionLogins& logins = session();
  std::lock_guard<std::mutex> lock(logins.mutex);
  adoptOldLogin(logins);
  logins.logins[sessionKey(catalogKey, server)] = login;
  return storeLogin(*address, server, login, catalogKey);
}

bool CatalogLogin::forgetCatalogLogins(const std::string& catalogKey) {
  // No key would be the configured server's logins, which no catalog's removal takes.
  if (catalogKey.empty()) return false;
  SessionLogins& logins = session();
  {
    std::lock_guard<std::mutex> lock(logins.mutex);
    std::erase_if(logins.logins, [&](const auto& login) { return login.first.rfind(catalogKey + "\n", 0) == 0; });
  }
  return PasswordStore::removeItems(kAddedCatalogLoginSchema, {{"catalog", catalogKey}});
}

CatalogLogin::LoginViewContent CatalogLogin::getLoginViewContent(const HttpHeaders& headers) {
  LoginViewContent content;
  content.title = decodedHeaderText(findHttpHeader(headers, "Quoril-Authentication-Title"));
  content.message = decodedHeaderText(findHttpHeader(headers, "Quoril-Authentication-Reason"));
  // Clamped rather than truncated: a number beyond int's range must not wrap to 0 (the form).
  if (std::optional<std::string> type = findHttpHeader(headers, "Quoril-Authentication-Type"))
    content.type = static_cast<int>(std::clamp<long long>(strtoll(type->c_str(), nullptr, 10), INT_MIN, INT_MAX));
  return content;
}

CatalogLogin::LoginViewContent CatalogLogin::getLoginViewContent(const HttpHeaders& headers,
                                                                 const std::string& body) {
  LoginViewContent content = getLoginViewContent(headers);
  if (body.empty() || (!content.title.empty() && !content.message.empty())) return content;
  nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (!document.is_object()) return content;
  // Texts only, and only valid UTF-8 ones: the document is the server's, not ours.
  auto text = [&document](const char* name) {
    auto found = document.find(name);
    if (found == document.end() || !found->is_string()) return std::string();
    return decodedHeaderText(found->get<std::string>());
  };
  if (content.title.empty()) content.title = text("title");
  if (content.message.empty()) content.message = text("description");
  return content;
}

bool CatalogLogin::isLoginDocument(const HttpResponse& response) {
  std::string type = findHttpHeader(response.headers, "Content-Type").value_or("");
  type = type.substr(0, type.find(';'));
  char* lower = g_ascii_strdown(type.c_str(), -1);
  type = lower;
  g_free(lower);
  type.erase(type.find_last_not_of(" \t") + 1);
  return type == "application/opds-authentication+json" || type == "application/vnd.opds.authentication.v1.0+json";
}

std::string CatalogLogin::serverNotice(const std::string& serverUrl) {
  std::optional<ServerAddress> address = serverAddress(serverUrl);
  std::string server = address ? serverOf(serverUrl) : serverUrl;
  std::string notice = Lang::get("LoginServerAsks");
  size_t at = notice.find("%@");
  if (at != std::string::npos) notice.replace(at, 2, server);
  if (!address || address->scheme != "https") notice += "\n" + Lang::get("LoginUnencrypted");
  return notice;
}
