// One run of the EPUB import: a package already placed at its book package file path is
// unpacked into its book folder, and its container, package document and table of contents
// are recorded in the library: a books row, a cover thumbnail, the zero reading position and
// one chapter row per spine item.
//
// import() does the whole run on the caller's thread with a database connection of its own
// and says what came of it. An imported package file is removed; a refused one is left
// where it was, for the caller to keep or remove, and nothing of it stays in the library.
#pragma once

#include "ingest/ImportResult.h"
#include "storage/DbUtils.h"

#include <libxml/tree.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class EPub {
 public:
  // The book id is the package file's name without its extension. With joinSameBook, a
  // book the library has already (the same identity, below) is not added again: the result
  // names that book. A downloaded book keeps its catalog id, so its import does not join.
  static ImportResult import(const std::string& packagePath, bool joinSameBook = false);

  // Reads language and reading direction anew from the unpacked package of a library book
  // imported before they were kept, and stores them; false when its package document can
  // no longer be read (then nothing is asked of it again).
  static bool recordPackageFacts(const std::string& bookId);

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

 private:
  // Only sets up the run; import() makes one and runs it.
  explicit EPub(const std::string& packagePath, bool joinSameBook = false);
  EPub(const EPub&) = delete;
  EPub& operator=(const EPub&) = delete;

  DbUtils db;
  std::string bookid;
  std::string epubUnzipedPath;
  std::string opfFileName;
  std::string ncxFileName;
  std::string navFileName;  // the EPUB 3 navigation document (manifest property "nav")
  std::optional<std::string> coverFileName;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<std::string> description;
  // The first dc:language of the package.
  std::optional<std::string> language;
  // The dc:identifier the package's unique-identifier names, else its first one.
  std::optional<std::string> packageIdentifier;
  // SHA-256 over the name and the SHA-256 of every unpacked entry, in name order: the same
  // for the same book however its archive was made. With packageIdentifier, the book's
  // identity in the library: importing a book it has already gives that book.
  std::string contentHash;
  // Set by parseOpfForToc: the spine or a style sheet asks for vertical pages (Book::declaresVertical).
  bool declaresVertical = false;
  std::vector<std::string> spineArray;

  ImportResult parseEpub();
  // False when some entry could not be extracted (what could be extracted stays), and when
  // the package passes unpackLimit (nothing stays and epubUnzipedPath is emptied).
  bool unzipAndSaveFileNamed(const std::string& packagePath);
  std::optional<std::string> parseManifestFile();
  bool parseOpfForMetadata(const std::string& opfPath);
  // The number of spine items whose file is in the book folder.
  int parseOpfForToc(const std::string& opfPath);

  // Takes away what a refused run left: the book folder and the thumbnail.
  void discardUnpacked();
  // The package document's metadata into the members; the cover id of its meta element.
  std::optional<std::string> readMetadata(xmlDocPtr doc);
  // declaresVertical from the spine and the style sheets (language read first).
  void readReadingDirection(xmlDocPtr doc, const std::string& base);

  std::string packagePath_;
  bool opened_ = false;      // the package was a ZIP archive
  bool tooLarge_ = false;    // and unpacked past its bound
  bool addFailed_ = false;   // the books row could not be written
  std::string addError_;
  bool joinSameBook_ = false;
  std::string sameBookAs_;   // the library book with the same identity
};
