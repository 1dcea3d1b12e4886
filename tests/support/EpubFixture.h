// Small EPUB packages for tests: a container, a package document, an optional NCX and any
// other files, written as a real ZIP archive.
#pragma once

#include "TestSupport.h"

#include <string>
#include <vector>

struct EpubItem {
  std::string id;
  std::string href;
  std::string mediaType = "application/xhtml+xml";
  std::string properties;  // the item's properties attribute, left out when empty
};

struct EpubFixture {
  std::string opfPath = "OEBPS/content.opf";
  bool opfNamespace = true;
  std::string metadata = "<dc:title>Fixture</dc:title><dc:creator>Ann Author</dc:creator>";
  std::vector<EpubItem> manifest;
  std::vector<std::string> spine;
  // Written into the spine element as they are (page-progression-direction="rtl").
  std::string spineAttributes;
  std::string version = "2.0";
  // The NCX document, stored as OEBPS/toc.ncx and listed in the manifest when not empty.
  std::string ncx;
  // Further entries, stored as given (chapter files, images, odd names).
  ZipEntries files;

  // A chapter with an HTML body, listed in manifest and spine.
  EpubFixture& chapter(const std::string& id, const std::string& href, const std::string& body = "<p>text</p>");
  ZipEntries entries() const;
  bool write(const std::string& path) const;
  // The package's bytes, as a server would send them.
  std::string bytes() const;
  // Writes the package with the local header signature of its last entry damaged, so that
  // unpacking fails at that entry after extracting the ones before it.
  bool writeWithBrokenLastEntry(const std::string& path) const;
};

// An NCX document around navPoints (the inner XML of navMap).
std::string ncxDocument(const std::string& navPoints);
// One navPoint whose label is title and content src is src, with nested navPoints inside.
std::string navPoint(const std::string& title, const std::string& src, const std::string& nested = "");
