// The authentication flow shared by the three owners of catalog requests (the catalog
// browser, the book downloader and the reading-info synchronizer): which challenge is
// answered with the stored credentials, the login dialog that the server shapes through
// its "Quoril-Authentication-*" headers, and storing what the user confirms there.
//
// Credentials: the user name in the setting "catalogUsername", the password in the
// PasswordStore entry "catalogPassword"; the password is never logged, shown or written to
// the settings. Stored credentials are offered only to the catalog server that the setting
// "leafwrightCommonBookStoreUrl" names (same scheme, host and port).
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

  // The answer to a challenge of the request to requestUrl: the stored credentials on the
  // first challenge from the catalog server (the host of the challenging response, which a
  // redirect may have moved away from requestUrl) when both are non-empty (stringIsEmpty);
  // otherwise none, and the owner abandons the request and shows the login dialog.
  // Safe on any thread.
  static std::optional<HttpCredential> credentialForChallenge(const HttpAuthenticationChallenge& challenge,
                                                              const std::string& requestUrl);
  // The same decision over given values.
  static std::optional<HttpCredential> credentialForChallenge(const HttpAuthenticationChallenge& challenge,
                                                              const std::string& requestUrl,
                                                              const std::string& catalogUrl, const std::string& user,
                                                              const std::string& password);
  // True when both URLs parse and have the same scheme, host and port.
  static bool isSameServer(const std::string& url, const std::string& otherUrl);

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

  // Who shows the dialog: the browser shows a message dialog without a delegate and does not
  // focus the form; the downloader and the synchronizer answer both kinds and focus the
  // user-name field.
  enum class Owner { CatalogBrowser, BackgroundTask };

  // Builds and shows the dialog for a refused request; main thread only. The owner keeps
  // the returned alert until its delegate has been called (an alert without a delegate:
  // until it has been answered or the owner goes away).
  static std::unique_ptr<MyAlertView> showLoginView(const HttpHeaders& headers, MyAlertViewDelegate* owner, Owner kind,
                                                    Gtk::Window* parent = nullptr);

  // The dialog of a background request owner as one call, main thread only: shows it for
  // the refused request's headers and calls answer exactly once, true after "Ok" on the form
  // (the credentials stored by then), false after "Cancel". The dialog keeps itself until it
  // is answered.
  static void askForLogin(const HttpHeaders& headers, std::function<void(bool)> answer,
                          Gtk::Window* parent = nullptr);

  // "Ok" on the login form: stores the user name and the password from its two fields,
  // overwriting both. False when either could not be stored.
  static bool storeCredentials(const MyAlertView& loginView);
  static bool storeCredentials(const std::string& user, const std::string& password);

  // The return key in the field with fieldTag: the user-name field hands the focus to the
  // password field, the password field gives it up. Always true: the field's own return
  // handling goes on.
  static bool textFieldShouldReturn(MyAlertView& loginView, int fieldTag);
};
