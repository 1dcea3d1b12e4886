/*
 * Asks before quitting and keeps the quit function until a button answers. The answer takes the
 * alert out of alert_, defers its destruction to the idle loop and then runs the function.
 */
#include "app/QuitConfirmation.h"

#include "platform/Lang.h"

#include <glibmm/main.h>

void QuitConfirmation::ask(Gtk::Window* parent, std::function<void()> quit) {
  quit_ = std::move(quit);
  alert_ = std::make_unique<MyAlertView>(Lang::get("QuitDuringDownloads"), Lang::get("QuitDuringDownloadsMessage"), this,
                                         Lang::get("Cancel"), Lang::get("Quit"));
  alert_->showAlert(parent);
}

void QuitConfirmation::alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) {
  // A late answer from an alert that a newer ask has replaced is ignored.
  if (&alertView != alert_.get()) return;
  std::function<void()> quit = buttonIndex == 1 ? quit_ : nullptr;
  // The alert is still inside its own button handler; it goes once that has returned.
  auto closing = std::make_shared<std::unique_ptr<MyAlertView>>(std::move(alert_));
  Glib::signal_idle().connect_once([closing] { closing->reset(); });
  if (quit) quit();
}
