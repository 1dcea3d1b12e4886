// The authentication flow shared by the three owners of catalog requests (the catalog
// browser, the book downloader and the reading-info synchronizer): which challenge is
// answered with which login, the login dialog that the server shapes through its
// "Quoril-Authentication-*" headers, and keeping what the user confirms there.
//
// One login per server (scheme, host and port): a login is only ever offered to the server
// it was confirmed for, whichever URL the request started from and whatever the catalog URL
// setting says later. A confirmed login serves the rest of the run at once and is stored in
// the Secret Service (PasswordStore) as an item of "org.leafwright.CatalogLogin" whose
// attributes name the server ("protocol", "server", "port") and the "user"; the password is
// never logged, shown or written to the settings. The login stored the old way (user name in
// the setting "catalogUsername", password in the entry "catalogPassword") is the login of the
// server that "leafwrightCommonBookStoreUrl" names when it is first read, and is moved into
// that server's item then.
//
// A catalog the user added to the catalog list has logins of its own: a catalogKey (the
// catalog's loginKey) names them, under "org.leafwright.AddedCatalogLogin" with the server's
// attributes and "catalog". They too are offered only to the server they were confirmed for,
// and never to the configured server's requests, nor its logins to theirs. An empty
// catalogKey is the configured server's (the logins above).
#pragma once

#include "platform/HttpConnection.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The dialog members (defined in CatalogLoginView.cpp, with the screens) take these.
class MyAlertView;
class MyAlertViewDelegate;
namespace Gtk {
class Window;
}

class CatalogLogin {
 public:
  static constexpr int kLoginViewTag = 1;
  static constexpr int kUserNameFieldTag = 990;
  static constexpr int kPasswordFieldTag = 991;

  // The server that asks in a challenge of the request to requestUrl: the challenging
  // response's URL (a redirect may have moved it away from requestUrl), else requestUrl.
  static std::string askingUrl(const HttpAuthenticationChallenge& challenge, const std::string& requestUrl);
  // The answer to a challenge of the request to requestUrl: on the first challenge, the login
  // of the asking server when it has one with both texts non-empty (stringIsEmpty); otherwise
  // none, and the owner abandons the request and shows the login dialog. Safe on any thread.
  static std::optional<HttpCredential> credentialForChallenge(const HttpAuthenticationChallenge& challenge,
                                                              const std::string& requestUrl,
                                                              const std::string& catalogKey = "");
  // The same decision over given values: user and password are the login of loginServerUrl.
  // With emptyPasswordServes, a login without a password serves as well: an added catalog's
  // may be a user name alone (Standard Ebooks takes the patron's e-mail address and no
  // password); the configured server's needs both texts.
  static std::optional<HttpCredential> credentialForChallenge(const HttpAuthenticationChallenge& challenge,
                                                              const std::string& requestUrl,
                                                              const std::string& loginServerUrl,
                                                              const std::string& user, const std::string& password,
                                                              bool emptyPasswordServes = false);
  // True when both URLs parse and have the same scheme, host and port.
  static bool isSameServer(const std::string& url, const std::string& otherUrl);
  // "scheme://host:port" of url (lower case, the default port written out); empty when it
  // does not parse or has no host.
  static std::string serverOf(const std::string& url);

  // The login of url's server: the one confirmed in this run, else the stored one; none
  // when there is neither. Safe on any thread.
  static std::optional<HttpCredential> loginForServer(const std::string& url, const std::string& catalogKey = "");
  // "Ok" on the login form for serverUrl's server: the login serves the rest of the run at
  // once and replaces the server's stored one. False when it could not be stored (no Secret
  // Service, or no default collection and none could be made).
  static bool storeCredentials(const std::string& serverUrl, const std::string& user, const std::string& password,
                               const std::string& catalogKey = "");
  static bool storeCredentials(const MyAlertView& loginView, const std::string& serverUrl,
                               const std::string& catalogKey = "");
  // A catalog removed from the list: its logins go, stored and of this run. True when none
  // is left stored.
  static bool forgetCatalogLogins(const std::string& catalogKey);

  struct LoginViewContent {
    std::string title;
    std::string message;
    int type = 0;  // 0: login form; anything else: a message with "Cancel" alone
  };
  // What the failure response's headers ask for. Title and message are the headers' bytes
  // when they are UTF-8 (the server sends UTF-8), else empty, as they are when they hold
  // U+FFFD (what libsoup puts in place of bytes that are not UTF-8); the type is the leading
  // integer of its header (clamped to int's range), 0 when absent or not a number.
  static LoginViewContent getLoginViewContent(const HttpHeaders& headers);
  // The same with the refused answer's body: where the headers give no title (or no
  // message), those of an "Authentication for OPDS" document in the body ("title",
  // "description"), when it is one.
  static LoginViewContent getLoginViewContent(const HttpHeaders& headers, const std::string& body);
  // The refused answer may be an "Authentication for OPDS" document (its content type), whose
  // body is then read, up to kMaxLoginDocumentBytes.
  static constexpr size_t kMaxLoginDocumentBytes = 64 * 1024;
  static bool isLoginDocument(const HttpResponse& response);
  // What the login form adds below the server's message: which server asks, and for plain
  // http that the password travels unencrypted.
  static std::string serverNotice(const std::string& serverUrl);

  // Who shows the dialog: the browser shows a message dialog without a delegate and does not
  // focus the form; the downloader and the synchronizer answer both kinds and focus the
  // user-name field.
  enum class Owner { CatalogBrowser, BackgroundTask };

  // Builds and shows the dialog for a refused request (its failure response: headers and the
  // URL of the server that asks); main thread only. The owner keeps the returned alert until
  // its delegate has been called (an alert without a delegate: until it has been answered or
  // the owner goes away).
  // loginDocument: the refused answer's body when it is a login document (else empty).
  static std::unique_ptr<MyAlertView> showLoginView(const HttpResponse& failureResponse, MyAlertViewDelegate* owner,
                                                    Owner kind, Gtk::Window* parent = nullptr,
                                                    const std::string& loginDocument = "");

  // "Ok" on the form of the dialog for serverUrl, main thread only: keeps the login
  // (storeCredentials) and, the first time in a run that it cannot be stored, tells the user
  // so ("The password could not be saved; you will be asked again next time").
  static void confirmLogin(const MyAlertView& loginView, const std::string& serverUrl, Gtk::Window* parent = nullptr,
                           const std::string& catalogKey = "");

  // The dialog of a background request owner as one call, main thread only: shows it for
  // the refused request's failure response and calls answer exactly once, true after "Ok" on
  // the form (the login kept by then), false after "Cancel". The dialog keeps itself until
  // it is answered.
  static void askForLogin(const HttpResponse& failureResponse, std::function<void(bool)> answer,
                          Gtk::Window* parent = nullptr, const std::string& catalogKey = "");

  // The return key in the field with fieldTag: the user-name field hands the focus to the
  // password field, the password field gives it up. Always true: the field's own return
  // handling goes on.
  static bool textFieldShouldReturn(MyAlertView& loginView, int fieldTag);

};
