// The one logging helper of Leafwright. Every failure line of the program goes through
// logLine, printf style, so that tests and users see one consistent stream on stderr.
// Never pass a password or another secret to it.
#pragma once

#include <functional>
#include <string>

[[gnu::format(printf, 1, 2)]] void logLine(const char* format, ...);

// Replaces where lines go (tests capture them); an empty function restores stderr.
void setLogSink(std::function<void(const std::string&)> sink);
