// CatalogLogin's dialog members. They build GTK widgets and so belong with the screens; the
// decisions in CatalogLogin.cpp serve programs without a display too.
#include "catalog/CatalogLogin.h"

#include "platform/Lang.h"
#include "platform/Log.h"
#include "platform/MyAlertView.h"

// The dialog's kind follows from the type header alone: "2" gives a message with "Cancel" only,
// while "abc" or no header reads as 0 and gives the form.
std::unique_ptr<MyAlertView> CatalogLogin::showLoginView(const HttpHeaders& headers, MyAlertViewDelegate* owner,
                                                         Owner kind, Gtk::Window* parent) {
  LoginViewContent content = getLoginViewContent(headers);
  std::unique_ptr<MyAlertView> alert;
  if (content.type != 0) {
    // A background owner needs the delegate even for a plain message, since LoginQuestion calls
    // its answer and frees itself only when a button is reported.
    MyAlertViewDelegate* delegate = kind == Owner::CatalogBrowser ? nullptr : owner;
    alert = std::make_unique<MyAlertView>(content.title, content.message, delegate, Lang::get("Cancel"));
    alert->showAlert(parent);
    return alert;
  }
  alert = std::make_unique<MyAlertView>(content.title, content.message, owner, Lang::get("Cancel"), Lang::get("Ok"));
  // The tag tells the form from a message dialog, which has no fields to read, when the answer
  // arrives.
  alert->setTag(kLoginViewTag);
  auto* userName = Gtk::make_managed<Gtk::Entry>();
  auto* password = Gtk::make_managed<Gtk::Entry>();
  password->set_visibility(false);
  password->set_input_purpose(Gtk::InputPurpose::PASSWORD);
  alert->addTextField(userName, Lang::get("Username"), kUserNameFieldTag);
  alert->addTextField(password, Lang::get("Password"), kPasswordFieldTag);
  // The handlers outlive this function, whose unique_ptr passes to the caller. The dialog object
  // itself does not move, so they capture its plain address.
  MyAlertView* view = alert.get();
  userName->signal_activate().connect([view] { textFieldShouldReturn(*view, kUserNameFieldTag); });
  password->signal_activate().connect([view] { textFieldShouldReturn(*view, kPasswordFieldTag); });
  if (kind == Owner::BackgroundTask) alert->set_focus(*userName);
  alert->showAlert(parent);
  return alert;
}

namespace {

// One dialog of askForLogin, which owns itself from the moment it is shown until it is
// answered.
class LoginQuestion : public MyAlertViewDelegate {
 public:
  explicit LoginQuestion(std::function<void(bool)> answer) : answer_(std::move(answer)) {}

  static void ask(const HttpHeaders& headers, std::function<void(bool)> answer, Gtk::Window* parent) {
    // No one else holds this pointer: alertViewClickedButtonAtIndex releases it, and view_ keeps
    // the alert alive until then.
    auto* question = new LoginQuestion(std::move(answer));
    question->view_ = CatalogLogin::showLoginView(headers, question, CatalogLogin::Owner::BackgroundTask, parent);
  }

  void alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) override {
    // Takes ownership back, so the question and its alert are destroyed on return, after the
    // fields have been read and answer_ has run.
    std::unique_ptr<LoginQuestion> self(this);
    // Index 1 is "Ok", the button after "Cancel". Without the form's tag, the answer is false
    // whichever button was pressed.
    bool confirmed = buttonIndex == 1 && alertView.tag() == CatalogLogin::kLoginViewTag;
    if (confirmed && !CatalogLogin::storeCredentials(alertView)) logLine("login: the credentials were not stored");
    answer_(confirmed);
  }

 private:
  std::function<void(bool)> answer_;
  std::unique_ptr<MyAlertView> view_;
};

}  // namespace

void CatalogLogin::askForLogin(const HttpHeaders& headers, std::function<void(bool)> answer, Gtk::Window* parent) {
  LoginQuestion::ask(headers, std::move(answer), parent);
}

// Finds the texts by the tags that showLoginView gave the two entries, so both places must use the
// same constants.
bool CatalogLogin::storeCredentials(const MyAlertView& loginView) {
  return storeCredentials(loginView.textOfViewWithTag(kUserNameFieldTag), loginView.textOfViewWithTag(kPasswordFieldTag));
}

bool CatalogLogin::textFieldShouldReturn(MyAlertView& loginView, int fieldTag) {
  if (fieldTag == kUserNameFieldTag) {
    if (Gtk::Widget* next = loginView.viewWithTag(kPasswordFieldTag)) {
      next->grab_focus();
      return true;
    }
  }
  // Reached from the password field, and also from the user-name field when the dialog has no
  // password field to move to.
  loginView.unset_focus();
  return true;
}
