// GbBigConverter: the simplified-to-traditional Chinese conversion of vertical reading
// mode. One character for one character from two constant parallel tables (2554 pairs
// over the CJK Unified Ideographs; where a character is listed twice the later pair wins),
// with no regard to words: no position moves and the text keeps its length. Every other
// character, and both halves of a surrogate pair, pass through unchanged.
//
// Stateless; safe on any thread.
#pragma once

#include <string>
#include <string_view>

class GbBigConverter {
 public:
  // The converted copy of text, of the same length in UTF-16 units.
  static std::u16string GbToBig(std::u16string_view text);
  // The same over UTF-8 text (every converted character is three bytes in both forms, so
  // the length in bytes is kept too). Bytes that are not well-formed UTF-8 are copied.
  static std::string GbToBig(std::string_view utf8);

  // The two tables, exactly 2554 UTF-16 units each; position i maps to position i.
  static std::u16string_view simplifiedTable();
  static std::u16string_view traditionalTable();
};
