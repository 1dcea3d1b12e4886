// What a reading-info exchange needs of the catalog client: the identity headers every
// catalog request carries and the login flow the catalog's request owners share. Those live
// beside this folder, not below it, so the application hands them in (see
// CatalogSyncAccess); the command-line tool hands in a form without a dialog.
#pragma once

#include "platform/HttpConnection.h"

#include <functional>
#include <optional>
#include <string>

class SyncServerAccess {
 public:
  virtual ~SyncServerAccess() = default;

  // "User-Agent" and "Reader-Accept-Language", computed now. Any thread.
  virtual HttpHeaders getIdentityHeaders() = 0;
  // The credential for a challenge of the request to requestUrl, or none: the exchange then
  // abandons the request and asks for a login. Called on the exchange's thread.
  virtual std::optional<HttpCredential> credentialForChallenge(const HttpAuthenticationChallenge& challenge,
                                                               const std::string& requestUrl) = 0;
  // Main thread. Shows the login dialog the failure response's headers ask for, for the
  // server at its URL, and calls answer exactly once: true after "Ok" (the login is kept by
  // then), false after "Cancel" or when no dialog can be shown.
  virtual void showLoginView(const HttpResponse& failureResponse, std::function<void(bool)> answer) = 0;
};
