#include "reader/GbBigConverter.h"

#include <array>

namespace {

#include "reader/GbBigTable.inc"

constexpr size_t kPairs = 2554;
static_assert(std::size(kSimplifiedTable) - 1 == kPairs && std::size(kTraditionalTable) - 1 == kPairs);

// A direct index over every UTF-16 unit, mapping each to itself or to its traditional
// form: the conversion is then one load per unit with no branch, which is what keeps it
// within a small factor of a plain copy. Built once, in table order, so a later pair
// overwrites an earlier one.
using Lookup = std::array<char16_t, 0x10000>;

const Lookup& lookup() {
  static const Lookup table = [] {
    Lookup built{};
    for (size_t unit = 0; unit < built.size(); ++unit) built[unit] = static_cast<char16_t>(unit);
    for (size_t i = 0; i < kPairs; ++i) built[kSimplifiedTable[i]] = kTraditionalTable[i];
    return built;
  }();
  return table;
}

}  // namespace

std::u16string GbBigConverter::GbToBig(std::u16string_view text) {
  // Written from the source in one pass rather than copied first and rewritten in place:
  // one read of the text fewer.
  std::u16string result(text.size(), u'\0');
  const Lookup& table = lookup();
  const char16_t* source = text.data();
  char16_t* target = result.data();
  for (size_t i = 0, size = text.size(); i < size; ++i) target[i] = table[source[i]];
  return result;
}

std::string GbBigConverter::GbToBig(std::string_view utf8) {
  std::string result(utf8);
  const Lookup& table = lookup();
  // Through a plain pointer: stores through the string's own accessors could alias its
  // internals and make every step reload them.
  auto* bytes = reinterpret_cast<unsigned char*>(result.data());
  size_t size = result.size();
  for (size_t i = 0; i + 2 < size; ++i) {
    unsigned lead = bytes[i];
    // U+4E00..U+9FFF are exactly the three-byte sequences led by E4..E9.
    if (lead - 0xE4 > 0xE9 - 0xE4) continue;
    unsigned second = bytes[i + 1];
    unsigned third = bytes[i + 2];
    if ((second & 0xC0) != 0x80 || (third & 0xC0) != 0x80) continue;
    char16_t mapped = table[((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (third & 0x3F)];
    // Written back whether it changed or not: a branch on that would be a guess per
    // character, and a wrong guess costs more than the three stores.
    bytes[i] = static_cast<unsigned char>(0xE0 | (mapped >> 12));
    bytes[i + 1] = static_cast<unsigned char>(0x80 | ((mapped >> 6) & 0x3F));
    bytes[i + 2] = static_cast<unsigned char>(0x80 | (mapped & 0x3F));
    i += 2;
  }
  return result;
}

std::u16string_view GbBigConverter::simplifiedTable() { return {kSimplifiedTable, kPairs}; }
std::u16string_view GbBigConverter::traditionalTable() { return {kTraditionalTable, kPairs}; }
