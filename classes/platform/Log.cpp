/*
 * Formats a line printf style and hands it to the installed sink, or to stderr when there is none.
 */
#include "platform/Log.h"

#include <glib.h>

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

  // Held while the sink runs, so a sink must not call logLine or setLogSink: the mutex is not
  // recursive.
  std::lock_guard<std::mutex> lock(sinkMutex);
  if (sink) {
    sink(line);
  } else {
    g_printerr("leafwright: %s\n", line.c_str());
  }
}

void setLogSink(std::function<void(const std::string&)> newSink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  sink = std::move(newSink);
}
