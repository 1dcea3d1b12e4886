// MyFont: one external TrueType font file from the documents folder, with the names its
// `name` table gives. getFontInfo reads only the offset table, the table records up to
// `name`, that table's records and the strings of name IDs 1 and 4, never glyph data; every
// read is bounded by what the file holds, and a short read simply ends the reading.
#pragma once

#include <optional>
#include <string>
#include <vector>

class MyFont {
 public:
  std::optional<std::string> font_family_name;  // name ID 1, the last such record wins
  std::optional<std::string> font_name;         // name ID 4, the last such record wins
  std::string friendly_name;                    // shown in the font list
  std::string font_filepath;                    // absolute path of the file

  // Fills the names (and font_filepath when a full name is found) from the file at path.
  // True when at least one record with name ID 1 or 4 was met. Files that are not sfnt
  // version 1.0 (e.g. CFF outlines), have no `name` table or an empty one give false.
  bool getFontInfo(const std::string& path);

  // One MyFont per file of the documents folder's top level whose extension is exactly
  // "ttf" or "TTF", in the order the file system lists them, read anew at every call. A
  // file that gives no names is still listed, with its path and an empty friendly_name.
  static std::vector<MyFont> getExternalFontList();
};
