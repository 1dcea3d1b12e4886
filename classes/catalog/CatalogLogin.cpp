#include "catalog/CatalogLogin.h"

#include "platform/Lang.h"
#include "platform/PasswordStore.h"
#include "storage/MiscUtils.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

constexpr char kPasswordEntry[] = "catalogPassword";
constexpr char kUserNameSetting[] = "catalogUsername";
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

}  // namespace

bool CatalogLogin::isSameServer(const std::string& url, const std::string& otherUrl) {
  std::optional<ServerAddress> one = serverAddress(url);
  std::optional<ServerAddress> other = serverAddress(otherUrl);
  return one && other && one->scheme == other->scheme && one->host == other->host && one->port == other->port;
}

std::optional<HttpCredential> CatalogLogin::credentialForChallenge(const HttpAuthenticationChallenge& challenge,
                                                                   const std::string& requestUrl,
                                                                   const std::string& catalogUrl,
                                                                   const std::string& user,
                                                                   const std::string& password) {
  if (challenge.previousFailureCount > 0) return std::nullopt;
  if (MiscUtils::stringIsEmpty(user) || MiscUtils::stringIsEmpty(password)) return std::nullopt;
  // The catalog password is for the catalog server alone; any other host that asks for
  // credentials gets the login dialog, where the user sees who is asking. The host asking
  // is the one that answered: a redirect may have taken the request elsewhere.
  const std::string& askingUrl = challenge.failureResponse.url.empty() ? requestUrl : challenge.failureResponse.url;
  if (!isSameServer(askingUrl, catalogUrl)) return std::nullopt;
  return HttpCredential{user, password};
}

std::optional<HttpCredential> CatalogLogin::credentialForChallenge(const HttpAuthenticationChallenge& challenge,
                                                                   const std::string& requestUrl) {
  if (challenge.previousFailureCount > 0) return std::nullopt;
  std::string user = MiscUtils::getStringSetting(kUserNameSetting);
  if (MiscUtils::stringIsEmpty(user)) return std::nullopt;
  return credentialForChallenge(challenge, requestUrl, MiscUtils::getStringSetting(kCatalogUrlSetting), user,
                                PasswordStore::getPassword(kPasswordEntry));
}

bool CatalogLogin::storeCredentials(const std::string& user, const std::string& password) {
  bool userStored = MiscUtils::setStringSetting(kUserNameSetting, user);
  bool passwordStored = PasswordStore::setPassword(kPasswordEntry, password);
  return userStored && passwordStored;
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
