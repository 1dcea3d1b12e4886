// ReaderKeys: the reader screen's keyboard. It puts the keys of the command table
// (ReaderCommands) on the screen's window while the screen is shown, each giving its
// application action ("app.NAME"), and decides which keys are the reader's and which
// belong to the control that has the focus: a slider in the panel takes the arrows, a list
// its rows' keys, a button the space bar, while the page turns with them where the screen
// or the page has the focus. It also gives the focus back to the screen once an overlay
// that held it (the panel, a list, the picture viewer) has gone, so that the keys keep
// reaching the page, and tells the screen when Tab has moved the focus inside the page.
//
// The screen owns it; it removes its controllers when it ends. Main thread only.
#pragma once

#include <gdkmm/enums.h>
#include <gtkmm/eventcontroller.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/widget.h>
#include <sigc++/connection.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/LifeToken.h"

class EPubViewController;

class ReaderKeys {
 public:

  // Whether the reader takes a key of its table while the focus is on one of its controls
  // (focusOnControl) or not: a key with Control or Alt, a function key and the menu key are
  // always the reader's; a plain key (a letter, an arrow, space, the page keys) is the
  // focused control's.
  static bool takesKey(guint keyval, Gdk::ModifierType modifiers, bool focusOnControl);
  // Whether focus is a control: a widget of the window other than the screen itself, the
  // page and what is inside the page (the header's back button is one too).
  static bool isControl(const Gtk::Widget* focus, const Gtk::Widget& screen, const Gtk::Widget* page);

  // The keys of reader's screen. When Tab or Shift+Tab has moved the focus inside the page,
  // the engine has scrolled the focused element into view anywhere between two pages: the
  // reader shows the page that holds it (EPubViewController::showPage).
  ReaderKeys(Gtk::Widget& screen, EPubViewController& reader);
  ~ReaderKeys();
  ReaderKeys(const ReaderKeys&) = delete;
  ReaderKeys& operator=(const ReaderKeys&) = delete;

  // Gives the screen the focus when its window has none or the focus lies on a widget no
  // longer shown (an overlay closing takes its focused control away).
  void keepFocus();
  // Gives the screen the focus (an overlay that had it is closing).
  void focusScreen();

 private:
  bool focusOnControl() const;
  void watchWindow();

  Gtk::Widget& screen_;
  EPubViewController& reader_;
  // The command table's keys, on the screen's window.
  Glib::RefPtr<Gtk::ShortcutController> commandKeys_;
  std::vector<Glib::RefPtr<Gtk::EventController>> controllers_;
  sigc::connection rootWatch_;
  sigc::connection focusWatch_;
  // Declared last: it ends first, before anything its guarded callbacks touch.
  LifeToken life_;
};
