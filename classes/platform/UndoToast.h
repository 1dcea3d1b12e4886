// UndoToast: a deletion that can be taken back for a few seconds. The caller takes the
// thing off the screen at once and hands over two callbacks: commit (the deletion itself:
// files, rows) and undo (put it back on the screen). A toast "Deleted ‹title›" with an Undo
// button stands over the window meanwhile.
//
// Exactly one of the two runs, once: undo when Undo is pressed; commit when the toast ends
// (its time is up, it is closed, a newer UndoToast takes its place) or when commitAll() runs
// (the application quits), so that a deletion is never lost with the process. Main thread only.
#pragma once

#include <gtkmm/widget.h>

#include <cstddef>
#include <functional>
#include <string>

class UndoToast {
 public:
  static constexpr unsigned kTimeoutSeconds = 5;

  // "Deleted ‹title›" in the current language.
  static std::string text(const std::string& title);
  // Shows the toast in the toast overlay that holds anchor. Any earlier one still pending
  // commits now: one deletion at a time can be taken back. Where anchor has no overlay
  // above it (a screen not in the window) no toast shows, and commit runs after the same
  // time unless commitAll() comes first.
  static void show(Gtk::Widget& anchor, const std::string& title, std::function<void()> commit,
                   std::function<void()> undo);
  // Runs every pending commit now and takes the toasts away.
  static void commitAll();
  // Takes the pending deletion back as the Undo button does; false when none is pending.
  static bool undoLatest();
  // Deletions shown and neither committed nor undone yet.
  static size_t pendingCount();
};
