// KeyboardShortcutsWindow: the Keyboard Shortcuts window (Ctrl+?, the primary menu), made
// from the two tables of keys, the application's (AppShortcuts) and the reader's
// (ReaderCommands), so that it lists every key they give and nothing else.
//
// GTK 4.8 builds a shortcuts window only from an interface description: interfaceXml() writes
// one from the groups, a plain function over values. Main thread only.
#pragma once

#include <gtkmm/window.h>

#include <string>
#include <vector>

class KeyboardShortcutsWindow {
 public:
  struct Item {
    std::string accelerator;  // the window's form: alternatives separated by spaces
    std::string title;
  };
  struct Group {
    std::string title;
    std::vector<Item> items;
  };
  // A trigger's alternatives ("Right|Down|KP_Page_Down") as the window shows them ("Right
  // Down"): the keypad's twins of keys shown already are left out.
  static std::string shownAccelerator(const std::string& keys);
  // The application's keys, then the reader's, each command with keys once.
  static std::vector<Group> groups();
  static std::string interfaceXml(const std::vector<Group>& groups);
  // Shows a new window over parent; GTK destroys it when it is closed (the pointer is valid
  // until then). nullptr (and a log line) when it cannot be built.
  static GtkWindow* present(Gtk::Window* parent);
};
