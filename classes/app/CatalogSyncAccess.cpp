/*
 * Connects a reading-info exchange to the catalog's login. Identity headers and stored credentials
 * are passed straight through, while a login dialog is asynchronous: showLoginView keeps the
 * exchange's callback in answer_ until a button, a newer dialog or the destructor takes it out and
 * calls it once.
 */
#include "app/CatalogSyncAccess.h"

#include "catalog/CatalogLogin.h"
#include "catalog/ClientIdentity.h"
#include "platform/Log.h"

#include <utility>

CatalogSyncAccess::CatalogSyncAccess(Gtk::Window* parent) : parent_(parent) {}

CatalogSyncAccess::~CatalogSyncAccess() {
  // An exchange waiting for this dialog must still end.
  if (answer_) std::exchange(answer_, nullptr)(false);
}

HttpHeaders CatalogSyncAccess::getIdentityHeaders() { return ClientIdentity::getIdentityHeaders(); }

std::optional<HttpCredential> CatalogSyncAccess::credentialForChallenge(const HttpAuthenticationChallenge& challenge,
                                                                        const std::string& requestUrl) {
  return CatalogLogin::credentialForChallenge(challenge, requestUrl);
}

void CatalogSyncAccess::showLoginView(const HttpResponse& failureResponse, std::function<void(bool)> answer) {
  // One exchange runs at a time, so a dialog still open belongs to an exchange that is over.
  if (answer_) std::exchange(answer_, nullptr)(false);
  answer_ = std::move(answer);
  loginServerUrl_ = failureResponse.url;
  loginView_ = CatalogLogin::showLoginView(failureResponse, this, CatalogLogin::Owner::BackgroundTask, parent_);
}

void CatalogSyncAccess::alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) {
  bool confirmed = buttonIndex == 1 && alertView.tag() == CatalogLogin::kLoginViewTag;
  if (confirmed) CatalogLogin::confirmLogin(alertView, loginServerUrl_, parent_);
  // The credentials are stored before the answer, as true makes the exchange start again with
  // them. The callback leaves answer_ first and runs last, so a new showLoginView called from it
  // finds no old answer or dialog. After the reset alertView must not be used.
  std::function<void(bool)> answer = std::exchange(answer_, nullptr);
  loginView_.reset();
  if (answer) answer(confirmed);
}
