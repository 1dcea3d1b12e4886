// The catalog client as a reading-info exchange uses it in the application: the identity
// headers, the stored credentials for the catalog server's first challenge, and the login
// dialog of the catalog's background request owners (the user-name field focused; "Ok"
// stores the credentials and the exchange starts again, "Cancel" ends it without success).
// Main thread, except where SyncServerAccess says otherwise.
#pragma once

#include "platform/MyAlertView.h"
#include "sync/SyncServerAccess.h"

#include <functional>
#include <memory>

class CatalogSyncAccess : public SyncServerAccess, public MyAlertViewDelegate {
 public:
  // parent, when given, is the window the dialog belongs to; it must outlive this object.
  explicit CatalogSyncAccess(Gtk::Window* parent = nullptr);
  ~CatalogSyncAccess() override;

  HttpHeaders getIdentityHeaders() override;
  std::optional<HttpCredential> credentialForChallenge(const HttpAuthenticationChallenge& challenge,
                                                       const std::string& requestUrl) override;
  void showLoginView(const HttpResponse& failureResponse, std::function<void(bool)> answer) override;

  void alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) override;

  // The dialog on screen, or nullptr.
  MyAlertView* loginView() const { return loginView_.get(); }

 private:
  Gtk::Window* parent_;
  std::unique_ptr<MyAlertView> loginView_;
  std::string loginServerUrl_;  // the server the open dialog asks for
  std::function<void(bool)> answer_;
};
