// One run of the EPUB import: a package already placed at its book package file path is
// unpacked into its book folder (the package file is removed in every case), and its
// container, package document and table of contents are recorded in the library: a books
// row, a cover thumbnail, the zero reading position and one chapter row per spine item.
//
// The whole run happens in the constructor, on the caller's thread, with the object's own
// database connection. Nothing is returned; success shows only in the library.
#pragma once

#include "storage/DbUtils.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class EPub {
 public:
  explicit EPub(const std::string& packagePath);  // initWithEPubPath
  EPub(const EPub&) = delete;
  EPub& operator=(const EPub&) = delete;

  DbUtils db;
  std::string bookid;
  std::string epubUnzipedPath;
  std::string opfFileName;
  std::string ncxFileName;
  std::optional<std::string> coverFileName;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<std::string> description;
  // The first dc:language of the package.
  std::optional<std::string> language;
  // Set by parseOpfForToc: the spine or a style sheet asks for vertical pages (Book::declaresVertical).
  bool declaresVertical = false;
  std::vector<std::string> spineArray;

  void parseEpub();
  // False when some entry could not be extracted (what could be extracted stays), and when
  // the package passes unpackLimit (nothing stays and epubUnzipedPath is emptied).
  bool unzipAndSaveFileNamed(const std::string& packagePath);
  std::optional<std::string> parseManifestFile();
  bool parseOpfForMetadata(const std::string& opfPath);
  void parseOpfForToc(const std::string& opfPath);

  // The most one package may unpack to: kMaxUnpackRatio times its own size, and never more
  // than kMaxUnpackedBytes. Books compress a few times at most; a package past this bound is
  // refused whole (nothing of it stays, no book is added) rather than filling the disk.
  static constexpr uint64_t kMaxUnpackRatio = 100;
  static constexpr uint64_t kMaxUnpackedBytes = uint64_t{4} << 30;
  static uint64_t unpackLimit(uint64_t packageSize);

  // True when a rule for html, body or :root in css sets a vertical writing mode (under any
  // of its prefixed names). A vertical heading or box inside horizontal text does not count.
  static bool styleSheetDeclaresVertical(const std::string& css);
  // True for a language tag whose script runs right to left on horizontal lines (Arabic,
  // Hebrew, Persian...): their books' right-to-left page progression is not vertical text.
  static bool isWrittenRightToLeft(const std::string& languageTag);

  // Called on the main thread when a package could not be unpacked whole. Without one (the
  // default, as in the tool and the tests) the failure is only logged; the application
  // installs the "Error" alert at start-up.
  static void setUnzipFailureHandler(std::function<void()> handler);

 private:
  std::string packagePath_;
};
