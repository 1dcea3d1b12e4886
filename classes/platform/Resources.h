// Access to the files bundled from resources/ (Lang tables, page script, templates, .ui files).
// Screens build their interface descriptions through ScreenResources.
#pragma once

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
};
