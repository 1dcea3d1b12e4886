// DesktopLauncher: hands an address to the desktop's default handler for its scheme (the
// browser for web pages, the mail program for mailto:). The one place that reaches out of
// the application this way; a failure is a log line, nothing the caller must handle.
#pragma once

#include <string>

class DesktopLauncher {
 public:
  static void open(const std::string& url);
};
