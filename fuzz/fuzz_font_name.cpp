// The TrueType name reader over arbitrary file bytes.
#include "FuzzSupport.h"
#include "prefs/MyFont.h"
#include "platform/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Fixed once per process; each run overwrites the same file.
  static const std::string path = [] {
    setLogSink([](const std::string&) {});
    return fuzzScratchFolder() + "/font.ttf";
  }();
  FILE* file = fopen(path.c_str(), "wb");
  // Empty input passes, since fwrite then returns 0, which equals size. fclose is checked because
  // it flushes buffered bytes.
  if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0) abort();
  MyFont font;
  font.getFontInfo(path);
  return 0;
}
