/*
 * Builds the wording for a file that failed to import; the toast reuses the row title.
 */
#include "app/NotImportedNotice.h"

#include "platform/Lang.h"

std::string NotImportedNotice::title(const std::string& fileName) { return Lang::format("NotImportedTitle", fileName); }

std::string NotImportedNotice::toastText(const std::string& fileName, const std::string& reason) {
  return title(fileName) + ": " + reason;
}
