// LibraryDamage: what the library screen knows of a library database it cannot read. It
// owns the last failure of a list read ("<file>: <SQLite's reason>", empty while the reads
// answer) and, while shown, the alert that names it over the window; for a file at fault
// (damaged or unreadable, not a full disk or a lock held too long) the alert offers to start
// a new library (button 1), which moves the damaged file aside and never deletes it.
//
// A broken library must never look like an empty one: the screen's placeholder says the
// failure too. Main thread only.
#pragma once

#include "platform/LifeToken.h"
#include "platform/MyAlertView.h"

#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <string>

class DbUtils;

// Why the library database could not be read: "<file>: <reason>" (empty when it could), and
// whether starting a new library gets past it (the file itself is damaged or unreadable).
struct LibraryFailure {
  std::string text;
  bool newLibraryHelps = false;
  static LibraryFailure of(const DbUtils& db);
};

class LibraryDamage : public MyAlertViewDelegate {
 public:
  // screen: the library's view, whose window the alert stands over; started: a new, empty
  // library is in store's place, for the screen to list.
  LibraryDamage(DbUtils& store, Gtk::Widget& screen, std::function<void()> started);
  LibraryDamage(const LibraryDamage&) = delete;
  LibraryDamage& operator=(const LibraryDamage&) = delete;

  // Takes the failure of a list read (empty when it answered); a new one shows the alert,
  // once the screen is in a window.
  void note(const LibraryFailure& failure);
  const LibraryFailure& failure() const { return failure_; }
  // The alert while it is shown; nullptr otherwise.
  MyAlertView* alert() const { return alert_.get(); }
  void alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) override;

 private:
  void showAlert();
  // Moves the damaged database aside and opens the new, empty library.
  void startNewLibrary();

  DbUtils& store_;
  Gtk::Widget& screen_;
  std::function<void()> started_;
  LibraryFailure failure_;
  std::unique_ptr<MyAlertView> alert_;
  // Declared last: it ends first, before anything its guarded callbacks touch.
  LifeToken life_;
};
