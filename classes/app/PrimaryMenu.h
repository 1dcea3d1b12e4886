// PrimaryMenu: the header bar's menu button with what a desktop application offers there:
// Preferences, Keyboard Shortcuts and About Leafwright (the actions app.preferences,
// app.shortcuts and app.about, which the shell provides). Main thread only.
#pragma once

#include <gtkmm/menubutton.h>

class PrimaryMenu {
 public:
  // A new menu button, managed by the container it is packed into.
  static Gtk::MenuButton* create();
};
