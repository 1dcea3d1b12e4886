// Access to the files bundled from resources/ (Lang tables, page script, templates, .ui files).
#pragma once

#include <gtkmm/builder.h>

#include <string>

class Resources {
 public:
  // Registers the bundle once; every other call does it too, so callers need not.
  static void ensureRegistered();
  // True when resources/<path> is bundled.
  static bool exists(const std::string& path);
  // The bytes of resources/<path>; empty (and a log line) when it is not bundled.
  static std::string load(const std::string& path);
  // The resource path of resources/<path>, for GtkBuilder and the like.
  static std::string resourcePath(const std::string& path);
  // The interface description resources/ui/<name>.ui, built; empty (and a log line) when it
  // is missing or does not build.
  static Glib::RefPtr<Gtk::Builder> loadInterface(const std::string& name);
  // Adds a style sheet for the whole display, once per text; nothing without a display.
  static void addStyleSheet(const char* css);
};
