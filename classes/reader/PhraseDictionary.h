// PhraseDictionary: a Chinese conversion compiled into one table that converts a text in a
// single pass. From each position it takes the longest phrase of its phrase dictionary
// (already carried through every later step of the conversion), and otherwise converts the
// character there through its character tables.
//
// It is built from one of OpenCC's configuration files with that configuration's
// dictionaries, and then converts exactly as OpenCC does with it: OpenCC's dictionaries
// are read through its library once, its conversion is not used. Configurations of the
// form of "s2t", "s2tw" and "s2hk" are taken (a phrase dictionary that is also the
// segmentation, character dictionaries after it); others are refused with the reason.
// It can also be built from a one-for-one character table.
//
// Callers may rely on: a built table never changes, so any number of threads may convert
// with it at once; bytes that are not well-formed UTF-8 are copied as they are; no phrase
// reaches beyond the text given to one call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PhraseDictionary {
 public:
  // The configuration at configPath (its dictionary files named relative to its folder),
  // or nullptr with the reason in error.
  static std::unique_ptr<PhraseDictionary> load(const std::string& configPath, std::string& error);
  // Character to character, from[i] to to[i]; a later pair for the same character wins.
  static std::unique_ptr<PhraseDictionary> fromPairs(std::u16string_view from, std::u16string_view to);

  // Appends the converted text to out.
  void convert(std::string_view text, std::string& out) const;
  // The most bytes the conversion of a text of `bytes` bytes writes, and the conversion
  // written at out, which has that room; returns where it ends.
  size_t outputBound(size_t bytes) const;
  char* convert(std::string_view text, char* out) const;

  // Whether the table holds phrases, and the memory its tables take.
  bool hasPhrases() const { return edgeMask_ != 0; }
  size_t memoryBytes() const;

 private:
  struct Builder;
  PhraseDictionary() = default;

  // What a character converts to on its own and whether phrases start with it.
  struct CharEntry {
    uint32_t text;      // the value's bytes when they are few, or its offset in pool_
    uint32_t info;      // the value's length, with the flags of PhraseDictionary.cpp
    uint64_t nextMask;  // a bit for each second character of the longer phrases here
  };
  // One step of a phrase, keyed by the step before it (a character's id, or the slot of
  // the previous step) and its character; the slot is the step's own id.
  struct Edge {
    uint32_t parent;
    uint32_t codePoint;  // with kHasChildren when longer phrases go on from here
    uint32_t value;      // the phrase up to here, or kNone
  };

  static constexpr uint32_t kNone = 0xFFFFFFFF;

  CharEntry& mutableEntry(uint32_t codePoint);
  Edge& insertEdge(uint32_t parent, uint32_t codePoint);

  // Values of phrases (and the rare long one of a character) as offset << 8 | length into
  // pool_, which is padded for copies of a fixed size.
  std::string pool_;
  // Per 256 code points, the page of chars_ that holds them; page 0 is empty.
  std::vector<uint32_t> pages_;
  std::vector<CharEntry> chars_;
  std::vector<Edge> edges_;
  uint32_t edgeMask_ = 0;
  // One bit per step of every phrase, set under another hash of its key: most searches
  // are for steps that are not there, and this small map answers them without touching
  // the far larger table.
  std::vector<uint64_t> filter_;
  uint32_t filterShift_ = 58;
  // Sixteenths of a byte written for one read, at most.
  size_t growth_ = 16;
};
