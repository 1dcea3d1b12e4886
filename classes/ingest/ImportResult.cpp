/*
 * Words a failure for the user by mapping its code to a Lang key and adding the detail.
 */
#include "ingest/ImportResult.h"

#include "platform/Lang.h"

std::string ImportResult::reason() const {
  const char* key = nullptr;
  // Without a default case, compilers can warn when a new Failure has no key here.
  switch (failure) {
    case Failure::None: return "";
    case Failure::FileUnreadable: key = "ImportFileUnreadable"; break;
    case Failure::NotAnArchive: key = "ImportNotAnArchive"; break;
    case Failure::TooLarge: key = "ImportTooLarge"; break;
    case Failure::NoContainer: key = "ImportNoContainer"; break;
    case Failure::NoPackageDocument: key = "ImportNoPackageDocument"; break;
    case Failure::NoReadableChapter: key = "ImportNoReadableChapter"; break;
    case Failure::LibraryError: key = "ImportLibraryError"; break;
  }
  std::string text = Lang::get(key);
  // Detail "books folder" is appended as " (books folder)".
  return detail.empty() ? text : text + " (" + detail + ")";
}
