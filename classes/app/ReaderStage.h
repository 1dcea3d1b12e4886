// ReaderStage: the window's content, where a screen (the reader) is shown in place of the
// tabs with a cross-fade, and back. While a screen shows, the header keeps only the way back
// (a button for "app.escape") and hides its title, and the screen holds its own keys.
//
// It owns the stack the tabs and the screen stand in, the way-back button, and the shown
// screen's key controller; the widgets belong to the window once placed in it. One screen
// at a time. Main thread only.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/stack.h>

#include <functional>

class ReaderStage {
 public:
  // tabs: what shows while no screen does; title: the header's title, hidden meanwhile.
  ReaderStage(Gtk::Widget& tabs, Gtk::Widget& title);
  ReaderStage(const ReaderStage&) = delete;
  ReaderStage& operator=(const ReaderStage&) = delete;

  // For the window: its content and the header's start.
  Gtk::Stack& root() { return *stack_; }
  Gtk::Button& backButton() { return *back_; }

  bool isShowing() const { return screen_ != nullptr; }
  // Shows screen over the tabs, with keys caught on their way to it, and gives it the focus;
  // nothing while another is shown.
  void present(Gtk::Widget& screen, const Glib::RefPtr<Gtk::ShortcutController>& keys);
  // Back to the tabs; done runs once the screen is gone from the stack (after the fade).
  void dismiss(std::function<void()> done);
  // Takes the shown screen away at once (the window closes).
  void takeDown();
  // Runs change with the cross-fade off: one screen taking another's place at once.
  void withoutTransition(const std::function<void()>& change);

 private:
  Gtk::Widget& title_;
  Gtk::Stack* stack_ = nullptr;
  Gtk::Button* back_ = nullptr;
  Gtk::Widget* screen_ = nullptr;
  Glib::RefPtr<Gtk::ShortcutController> keys_;
};
