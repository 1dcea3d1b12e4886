// A package's table of contents as the reader lists it: the entries of its NCX, or of its
// EPUB 3 navigation document (the <nav epub:type="toc"> list) when it has no NCX or one of
// fewer than two entries, each with its nesting level and matched to the chapter whose
// file it names, with the anchor after "#". An entry without a title takes the first
// heading of its file from its anchor on. Entries whose file is no chapter of the book are left out.
#pragma once

#include "storage/ContentsEntry.h"

#include <string>
#include <vector>

class TableOfContents {
 public:
  // One entry as its document gives it: the file it names (a full, normalised path; empty
  // for a heading without a link) and the anchor.
  struct Target {
    std::string title;
    int32_t level = 0;
    std::string file;
    std::string anchor;
  };

  // chapterFiles: each chapter's file, in the reader's chapter order. ncxPath and navPath
  // may be empty; both must lie inside bookFolder to be read.
  static std::vector<ContentsEntry> read(const std::string& bookFolder, const std::string& ncxPath,
                                         const std::string& navPath, const std::vector<std::string>& chapterFiles);
  static std::vector<Target> ncxTargets(const std::string& ncxPath);
  static std::vector<Target> navTargets(const std::string& navPath);
  // The text of the first h1-h6 of an (X)HTML file at or after the element whose id is
  // anchor (the whole file for an empty anchor or one it does not hold); empty when none.
  static std::string firstHeading(const std::string& file, const std::string& anchor);
  // A path named by a document: relative to the document's folder, percent-decoded and
  // normalised, without its fragment, which goes to anchor.
  static std::string resolve(const std::string& documentPath, const std::string& href, std::string* anchor);
};
