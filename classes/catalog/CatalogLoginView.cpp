// CatalogLogin's dialog members. They build GTK widgets and so belong with the screens; the
// decisions in CatalogLogin.cpp serve programs without a display too.
#include "catalog/CatalogLogin.h"

#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/MyAlertView.h"

#include <atomic>

// The response is used twice: its headers and the login document decide title, message and kind of
// dialog, and its url names the server in the notice. A nonzero type returns early with a single
// "Cancel" button and no kLoginViewTag, so LoginQuestion never takes its answer for a login.
std::unique_ptr<MyAlertView> CatalogLogin::showLoginView(const HttpResponse& failureResponse,
                                                         MyAlertViewDelegate* owner, Owner kind, Gtk::Window* parent,
                                                         const std::string& loginDocument) {
  LoginViewContent content = getLoginViewContent(failureResponse.headers, loginDocument);
  std::unique_ptr<MyAlertView> alert;
  if (content.type != 0) {
    MyAlertViewDelegate* delegate = kind == Owner::CatalogBrowser ? nullptr : owner;
    alert = std::make_unique<MyAlertView>(content.title, content.message, delegate, Lang::get("Cancel"));
    alert->showAlert(parent);
    return alert;
  }
  // The server's own words first, then who is asking: a page may have been redirected to
  // another server than the catalog's.
  std::string notice = serverNotice(failureResponse.url);
  // An empty server message leaves the notice alone, without two blank lines above it.
  std::string message = content.message.empty() ? notice : content.message + "\n\n" + notice;
  alert = std::make_unique<MyAlertView>(content.title, message, owner, Lang::get("Cancel"), Lang::get("Ok"));
  alert->setTag(kLoginViewTag);
  auto* userName = Gtk::make_managed<Gtk::Entry>();
  auto* password = Gtk::make_managed<Gtk::Entry>();
  password->set_visibility(false);
  password->set_input_purpose(Gtk::InputPurpose::PASSWORD);
  alert->addTextField(userName, Lang::get("Username"), kUserNameFieldTag);
  alert->addTextField(password, Lang::get("Password"), kPasswordFieldTag);
  // The handlers hold the raw pointer because the unique_ptr is moved out to the caller; the alert
  // itself keeps its address.
  MyAlertView* view = alert.get();
  userName->signal_activate().connect([view] { textFieldShouldReturn(*view, kUserNameFieldTag); });
  password->signal_activate().connect([view] { textFieldShouldReturn(*view, kPasswordFieldTag); });
  if (kind == Owner::BackgroundTask) alert->set_focus(*userName);
  alert->showAlert(parent);
  return alert;
}

namespace {

// The notice that a password was not saved, shown by itself until answered.
class UnsavedLoginNotice : public MyAlertViewDelegate {
 public:
  // Nobody else holds the notice: it owns its alert through view_ and lives until the button is
  // pressed.
  static void show(Gtk::Window* parent) {
    auto* notice = new UnsavedLoginNotice();
    notice->view_ = std::make_unique<MyAlertView>(Lang::get("LoginNotSaved"), "", notice, Lang::get("Ok"));
    notice->view_->showAlert(parent);
  }
  // Deleting the notice also destroys view_, the very alert that is calling, so neither may be
  // touched afterwards.
  void alertViewClickedButtonAtIndex(MyAlertView&, int) override { delete this; }

 private:
  std::unique_ptr<MyAlertView> view_;
};

// One dialog of askForLogin, which owns itself from the moment it is shown until it is
// answered.
class LoginQuestion : public MyAlertViewDelegate {
 public:
  LoginQuestion(std::function<void(bool)> answer, std::string serverUrl, Gtk::Window* parent, std::string catalogKey)
      : answer_(std::move(answer)), serverUrl_(std::move(serverUrl)), parent_(parent), catalogKey_(std::move(catalogKey)) {}

  static void ask(const HttpResponse& failureResponse, std::function<void(bool)> answer, Gtk::Window* parent,
                  const std::string& catalogKey) {
    // The question has to exist before the dialog, which takes it as delegate. The URL is copied,
    // since the answer comes after this call has returned.
    auto* question = new LoginQuestion(std::move(answer), failureResponse.url, parent, catalogKey);
    question->view_ =
        CatalogLogin::showLoginView(failureResponse, question, CatalogLogin::Owner::BackgroundTask, parent);
  }

  void alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) override {
    // Taking ownership first frees the question and its alert on every way out, but only after
    // answer_ has returned; the text fields are therefore still there for confirmLogin.
    std::unique_ptr<LoginQuestion> self(this);
    // Buttons count from 0 in the order they were given: "Cancel" is 0 and "Ok" is 1. The tag
    // check keeps a message dialog from being read as a form.
    bool confirmed = buttonIndex == 1 && alertView.tag() == CatalogLogin::kLoginViewTag;
    // The login is kept before answer_ runs, so a request repeated from within the callback
    // already finds it.
    if (confirmed) CatalogLogin::confirmLogin(alertView, serverUrl_, parent_, catalogKey_);
    answer_(confirmed);
  }

 private:
  std::function<void(bool)> answer_;
  std::string serverUrl_;
  // Not owned. It is used again on "Ok", as parent of the notice about an unsaved password, so it
  // must live until the answer.
  Gtk::Window* parent_;
  std::string catalogKey_;
  std::unique_ptr<MyAlertView> view_;
};

}  // namespace

void CatalogLogin::confirmLogin(const MyAlertView& loginView, const std::string& serverUrl, Gtk::Window* parent,
                                const std::string& catalogKey) {
  // Shared by all servers and catalogs: exchange returns the earlier value, so the first failure
  // shows the notice and later ones are only logged.
  static std::atomic<bool> told{false};
  if (storeCredentials(loginView, serverUrl, catalogKey)) return;
  logLine("login: the login for %s serves this run only: it could not be stored", serverOf(serverUrl).c_str());
  if (!told.exchange(true)) UnsavedLoginNotice::show(parent);
}

void CatalogLogin::askForLogin(const HttpResponse& failureResponse, std::function<void(bool)> answer,
                               Gtk::Window* parent, const std::string& catalogKey) {
  LoginQuestion::ask(failureResponse, std::move(answer), parent, catalogKey);
}

bool CatalogLogin::storeCredentials(const MyAlertView& loginView, const std::string& serverUrl,
                                    const std::string& catalogKey) {
  return storeCredentials(serverUrl, loginView.textOfViewWithTag(kUserNameFieldTag),
                          loginView.textOfViewWithTag(kPasswordFieldTag), catalogKey);
}

bool CatalogLogin::textFieldShouldReturn(MyAlertView& loginView, int fieldTag) {
  if (fieldTag == kUserNameFieldTag) {
    if (Gtk::Widget* next = loginView.viewWithTag(kPasswordFieldTag)) {
      next->grab_focus();
      return true;
    }
  }
  // Reached from the password field, and also from the user-name field when no password field is
  // found.
  loginView.unset_focus();
  return true;
}
