// AppShortcuts: the keys of the application's own commands, in one table. The shell sets the
// accelerators from it, catches the window's own keys (Escape and Delete, which a focused
// entry keeps for itself) from it, and the Keyboard Shortcuts window lists it beside the
// reader's keys (ReaderCommands). README.md's tables list the same keys.
#pragma once

#include <string>
#include <vector>

struct AppShortcut {
  // The detailed action name ("app.tab::library").
  std::string action;
  // A GTK shortcut trigger: alternatives separated by "|" ("Delete|KP_Delete").
  std::string keys;
  // An accelerator of the application (true), or a key of the window that acts only when the
  // focused widget leaves it alone (false).
  bool accelerator = true;
};

class AppShortcuts {
 public:
  static const std::vector<AppShortcut>& all();
  // The "Lang" key of what the Keyboard Shortcuts window says a command's keys do:
  // "Shortcut:" and the action's name without its group ("Shortcut:tab::library",
  // "Shortcut:next-page").
  static std::string titleKey(const std::string& action);
  // A trigger's alternatives as accelerators for Gtk::Application::set_accels_for_action.
  static std::vector<std::string> accelerators(const std::string& keys);
};
