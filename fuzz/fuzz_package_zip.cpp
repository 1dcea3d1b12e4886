// Package import from raw ZIP bytes: the archive reader, entry names, extraction and
// everything after it.
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  prepareFuzzLibrary();
  importFuzzPackage(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
