#include "platform/Log.h"

#include <glib.h>

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace {
std::mutex sinkMutex;
std::function<void(const std::string&)> sink;
}  // namespace

void logLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = g_strdup_vprintf(format, args);
  va_end(args);
  std::string line(text ? text : "");
  g_free(text);

  std::lock_guard<std::mutex> lock(sinkMutex);
  if (sink) {
    sink(line);
  } else {
    // The bytes as they are: g_printerr would convert the UTF-8 text to the locale's
    // character set, which in the C locale turns every non-ASCII letter into "?". One write,
    // so that lines of several threads or processes never interleave.
    const std::string whole = "leafwright: " + line + "\n";
    for (size_t written = 0; written < whole.size();) {
      ssize_t n = write(STDERR_FILENO, whole.data() + written, whole.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
  }
}

void setLogSink(std::function<void(const std::string&)> newSink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  sink = std::move(newSink);
}
