/*
 * Launches the default handler through GIO and, when that fails, logs the address with the error's
 * message.
 */
#include "platform/DesktopLauncher.h"

#include "platform/Log.h"

#include <gio/gio.h>

void DesktopLauncher::open(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    logLine("open %s error: %s", url.c_str(), error ? error->message : "");
    g_clear_error(&error);
  }
}
