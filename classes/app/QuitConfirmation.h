// The question asked before the application quits while books are downloading: quitting
// keeps what each download has received, and the next download of that book continues from
// there. "Quit" calls the given function; "Cancel" (or closing the alert) keeps running.
// One question at a time; main thread only.
#pragma once

#include "platform/MyAlertView.h"

#include <gtkmm/window.h>

#include <cstddef>
#include <functional>
#include <memory>

class QuitConfirmation : public MyAlertViewDelegate {
 public:
  // Whether quitting now needs the question: downloads run and the user has not said yes.
  static bool isNeeded(size_t downloadsRunning, bool confirmed) { return downloadsRunning > 0 && !confirmed; }

  // Shows the question over parent (again, if it is shown already).
  void ask(Gtk::Window* parent, std::function<void()> quit);
  MyAlertView* alert() const { return alert_.get(); }

  void alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) override;

 private:
  std::unique_ptr<MyAlertView> alert_;
  std::function<void()> quit_;
};
