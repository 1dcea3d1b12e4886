// Package import from its three documents: the input is container.xml, the package
// document and the NCX, separated by the text "<!--split-->", packed into a well-formed
// ZIP together with one chapter, so that mutations reach the XML readers instead of
// breaking the archive.
#include "FuzzSupport.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  prepareFuzzLibrary();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string separator = "<!--split-->";
  std::string parts[3];
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t end = i == 2 ? std::string::npos : input.find(separator, start);
    parts[i] = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) break;
    start = end + separator.size();
  }
  const std::string path = fuzzScratchFolder() + "/fuzz-package.zip";
  if (!writeFuzzZip(path, {{"mimetype", "application/epub+zip"},
                           {"META-INF/container.xml", parts[0]},
                           {"OEBPS/content.opf", parts[1]},
                           {"OEBPS/toc.ncx", parts[2]},
                           {"OEBPS/a.html", "<html><body><p>a</p></body></html>"}}))
    return 0;
  gchar* bytes = nullptr;
  gsize length = 0;
  if (g_file_get_contents(path.c_str(), &bytes, &length, nullptr)) importFuzzPackage(std::string(bytes, length));
  g_free(bytes);
  return 0;
}
