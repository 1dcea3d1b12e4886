#include "app/LibraryDamage.h"

#include "platform/Lang.h"
#include "storage/DbUtils.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/window.h>

LibraryFailure LibraryFailure::of(const DbUtils& db) { return {db.failure(), db.failureIsTheFiles()}; }

LibraryDamage::LibraryDamage(DbUtils& store, Gtk::Widget& screen, std::function<void()> started)
    : store_(store), screen_(screen), started_(std::move(started)) {}

void LibraryDamage::note(const LibraryFailure& failure) {
  const bool isNew = !failure.text.empty() && failure.text != failure_.text;
  failure_ = failure;
  if (isNew) showAlert();
}

void LibraryDamage::showAlert() {
  if (failure_.text.empty() || alert_) return;
  auto* window = dynamic_cast<Gtk::Window*>(screen_.get_root());
  if (!window) {
    // Not in a window yet (the screen is made before the shell shows it): the alert waits
    // for the window's first frame, so that it stands over the window rather than under it.
    auto shown = std::make_shared<sigc::connection>();
    *shown = screen_.signal_map().connect([this, shown] {
      shown->disconnect();
      screen_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        showAlert();
        return false;
      });
    });
    return;
  }
  // A new library is offered only for a file that cannot serve: a full disk or a lock held
  // too long passes, and the library with it.
  alert_ = failure_.newLibraryHelps
               ? std::make_unique<MyAlertView>(Lang::get("LibraryUnreadable"),
                                               failure_.text + "\n\n" + Lang::get("LibraryUnreadableChoice"), this,
                                               Lang::get("Cancel"), Lang::get("StartNewLibrary"))
               : std::make_unique<MyAlertView>(Lang::get("LibraryUnreadable"), failure_.text, this, Lang::get("Ok"));
  alert_->showAlert(window);
}

void LibraryDamage::alertViewClickedButtonAtIndex(MyAlertView& alertView, int buttonIndex) {
  if (&alertView != alert_.get()) return;
  if (buttonIndex == 1) startNewLibrary();
  // The alert is still inside its own button handler; it goes once that has returned.
  Glib::signal_idle().connect_once(life_.guard([this, shown = &alertView] {
    if (alert_.get() == shown) alert_.reset();
  }));
}

void LibraryDamage::startNewLibrary() {
  // A background read still running holds the old file open on its own thread's store; its
  // answer is dropped by the new load's generation.
  if (store_.moveDamagedAside().empty()) {
    store_.openDb();
    note(LibraryFailure::of(store_));
    return;
  }
  failure_ = {};
  store_.openDb();
  store_.initDb();
  started_();
}
