/*
 * Keeps the table of commands and their keys, and derives two things from its strings: the single
 * accelerators in a trigger, and the text key for a command's title.
 */
#include "app/AppShortcuts.h"

const std::vector<AppShortcut>& AppShortcuts::all() {
  static const std::vector<AppShortcut> shortcuts = {
      {"app.add-books", "<Control>o"},
      {"app.search", "<Control>f"},
      {"app.delete", "Delete|KP_Delete", false},
      {"app.escape", "Escape", false},
      {"app.tab::library", "<Control>1"},
      {"app.tab::catalog", "<Control>2"},
      {"app.tab::messages", "<Control>3"},
      {"app.preferences", "<Control>comma"},
      {"app.shortcuts", "<Control>question"},
      {"app.quit", "<Control>q"},
  };
  return shortcuts;
}

std::vector<std::string> AppShortcuts::accelerators(const std::string& keys) {
  std::vector<std::string> accels;
  size_t start = 0;
  // With a trailing bar, start ends up equal to the size; substr then gives an empty piece, which
  // is dropped.
  while (start <= keys.size()) {
    const size_t bar = keys.find('|', start);
    const std::string one = keys.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (!one.empty()) accels.push_back(one);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return accels;
}

std::string AppShortcuts::titleKey(const std::string& action) {
  // Without "::", colons is npos, the largest size_t, so any dot found passes; a dot after "::" is
  // part of the target and cuts nothing.
  const size_t dot = action.find('.');
  const size_t colons = action.find("::");
  return "Shortcut:" + (dot != std::string::npos && dot < colons ? action.substr(dot + 1) : action);
}
