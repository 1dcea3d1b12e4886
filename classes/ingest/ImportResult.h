// The outcome of one import: the book it put in the library, or why the file is not a book
// of it, in words the shell can show as they are. Plain value; copy freely.
#pragma once

#include <string>

struct ImportResult {
  enum class Failure {
    None,
    FileUnreadable,     // the file could not be read or moved into the library
    NotAnArchive,       // not a ZIP archive, or one cut short
    TooLarge,           // unpacks to more than its bound
    NoContainer,        // no readable META-INF/container.xml naming a package document
    NoPackageDocument,  // the package document is missing, outside the book or does not parse
    NoReadableChapter,  // no spine item names a file inside the book
    LibraryError,       // the library database did not take the book
  };

  static ImportResult imported(std::string bookId) {
    ImportResult result;
    result.bookId = std::move(bookId);
    return result;
  }
  static ImportResult refused(Failure failure, std::string detail = "") {
    ImportResult result;
    result.failure = failure;
    result.detail = std::move(detail);
    return result;
  }

  bool ok() const { return failure == Failure::None && !bookId.empty(); }
  // Why the file was not imported, in the user's language (with the detail when there is
  // one); empty for an imported book.
  std::string reason() const;

  // The library's book: the new one, or the one it already was.
  std::string bookId;
  Failure failure = Failure::None;
  // What the failure concerns, as the log would name it (a database message, a path).
  std::string detail;
  // Some entries of the archive could not be unpacked; the book holds the others.
  bool unpackedPartly = false;
  // The same book was in the library already: nothing was added, bookId names it.
  bool alreadyInLibrary = false;
  // The file as the user named it, for the messages that speak of it; set by the callers
  // that know it.
  std::string fileName;
  // Where a refused file now lies (the "Not imported" folder, or the user's own place for
  // a handed-over file); empty when it could not be kept.
  std::string keptAt;
};
