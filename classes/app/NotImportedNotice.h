// The words that tell the user a file was not imported: the message center's row title and
// the window's toast. Plain functions over the file's name and the import's reason.
#pragma once

#include <string>

class NotImportedNotice {
 public:
  // “name.epub” was not imported
  static std::string title(const std::string& fileName);
  // “name.epub” was not imported: reason
  static std::string toastText(const std::string& fileName, const std::string& reason);
};
