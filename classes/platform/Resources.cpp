/*
 * Looks up files in the GResource bundle compiled into the program, registering it before each
 * lookup and mapping relative paths below one prefix.
 */
#include "platform/Resources.h"

#include "platform/Log.h"

#include <gio/gio.h>

extern "C" void leafwright_register_resource(void);

void Resources::ensureRegistered() {
  // A static local is initialised once, even when several threads arrive together.
  static const bool registered = [] {
    leafwright_register_resource();
    return true;
  }();
  (void)registered;
}

// For example, "css/a.css" becomes "/org/leafwright/css/a.css".
std::string Resources::resourcePath(const std::string& path) { return "/org/leafwright/" + path; }

bool Resources::exists(const std::string& path) {
  ensureRegistered();
  return g_resources_get_info(resourcePath(path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr);
}

std::string Resources::load(const std::string& path) {
  ensureRegistered();
  GError* error = nullptr;
  GBytes* bytes = g_resources_lookup_data(resourcePath(path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (!bytes) {
    logLine("resource %s missing: %s", path.c_str(), error ? error->message : "");
    g_clear_error(&error);
    return "";
  }
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // Built with the size, so zero bytes inside binary files survive.
  std::string result(data, size);
  g_bytes_unref(bytes);
  return result;
}
