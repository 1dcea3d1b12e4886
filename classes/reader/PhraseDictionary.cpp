#include "reader/PhraseDictionary.h"

#include <nlohmann/json.hpp>
#include <opencc/Exception.hpp>
#include <opencc/Lexicon.hpp>
#include <opencc/MarisaDict.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

namespace {

constexpr uint32_t kInvalid = 0x110000;   // a byte that does not start a well-formed character
constexpr uint32_t kCharTag = 0x80000000;  // the id of a phrase's first step: its character, tagged
constexpr uint32_t kHasChildren = 0x80000000;
// CharEntry::info: the value's length in its low byte, and these.
constexpr uint32_t kInPool = 0x100;      // the value is in the pool, at CharEntry::text
constexpr uint32_t kCopyText = 0x200;    // no value: the character is copied from the text
constexpr uint32_t kHasLonger = 0x400;   // phrases of two characters or more start here
constexpr uint32_t kInline = 4;          // values of up to so many bytes are kept in the entry
// Where the entries of the Basic Multilingual Plane start, after the empty page.
constexpr size_t kPlaneStart = 256;
constexpr uint32_t kCodePointMask = 0x1FFFFF;
constexpr uint32_t kEmpty = 0xFFFFFFFF;
// Every value is copied with one copy of this size (the pool and the output are padded
// for it), and the rare longer one again with its own length: a copy of a length known
// only at run time costs more than the bytes it saves.
constexpr size_t kCopy = 32;
constexpr size_t kMaxValue = 255;

// The code point at p, and its length in bytes; kInvalid and 1 for a byte that does not
// start a well-formed character (overlong forms and surrogates included).
[[gnu::always_inline]] inline uint32_t decode(const unsigned char* p, const unsigned char* end, size_t& length) {
  unsigned lead = p[0];
  length = 1;
  if (lead < 0x80) return lead;
  size_t left = static_cast<size_t>(end - p);
  if (lead >= 0xE0 && lead < 0xF0) {
    if (left < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return kInvalid;
    uint32_t cp = ((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
    length = 3;
    return cp;
  }
  if (lead >= 0xC2 && lead < 0xE0) {
    if (left < 2 || (p[1] & 0xC0) != 0x80) return kInvalid;
    length = 2;
    return ((lead & 0x1F) << 6) | (p[1] & 0x3F);
  }
  if (lead >= 0xF0 && lead < 0xF5) {
    if (left < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return kInvalid;
    uint32_t cp = ((lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF) return kInvalid;
    length = 4;
    return cp;
  }
  return kInvalid;
}

void appendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code points of a well-formed UTF-8 text; false when it is not one.
bool codePoints(std::string_view text, std::vector<uint32_t>& points) {
  points.clear();
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    size_t length;
    uint32_t cp = decode(p, end, length);
    if (cp == kInvalid) return false;
    points.push_back(cp);
    p += length;
  }
  return true;
}

inline uint64_t edgeKey(uint32_t parent, uint32_t codePoint) { return (static_cast<uint64_t>(parent) << 21) | codePoint; }

inline size_t edgeSlot(uint32_t parent, uint32_t codePoint, uint32_t mask) {
  return static_cast<size_t>((edgeKey(parent, codePoint) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// Which of the 64 bits of CharEntry::nextMask stands for a phrase's second character.
inline unsigned nextMaskBit(uint32_t codePoint) { return (codePoint * 0x9E3779B1u) >> 26; }

inline size_t filterBit(uint32_t parent, uint32_t codePoint, uint32_t shift) {
  return static_cast<size_t>((edgeKey(parent, codePoint) * 0xD6E8FEB86659FD93ull) >> shift);
}

struct Entry {
  std::string key;
  std::string value;
};

// A dictionary file through OpenCC's own reader: each key with its first value.
bool readDictionary(const std::string& path, std::vector<Entry>& entries, std::string& error) {
  try {
    auto dictionary = opencc::SerializableDict::NewFromFile<opencc::MarisaDict>(path);
    opencc::LexiconPtr lexicon = dictionary->GetLexicon();
    entries.reserve(lexicon->Length());
    for (const auto& entry : *lexicon) entries.push_back({entry->Key(), entry->GetDefault()});
    return true;
  } catch (const opencc::Exception& failure) {
    error = path + ": " + failure.what();
  } catch (const std::exception& failure) {
    error = path + ": " + failure.what();
  }
  return false;
}

// The dictionary files of one dictionary of a configuration, a group in its order.
bool dictionaryFiles(const nlohmann::json& spec, const std::string& folder, std::vector<std::string>& files,
                     std::string& error) {
  if (!spec.is_object()) {
    error = "a dictionary is not an object";
    return false;
  }
  std::string type = spec.value("type", "");
  if (type == "group") {
    auto dicts = spec.find("dicts");
    if (dicts == spec.end() || !dicts->is_array()) {
      error = "a group without dictionaries";
      return false;
    }
    for (const nlohmann::json& member : *dicts)
      if (!dictionaryFiles(member, folder, files, error)) return false;
    return true;
  }
  auto file = spec.find("file");
  if (type != "ocd2" || file == spec.end() || !file->is_string()) {
    error = "dictionary type '" + type + "' is not read";
    return false;
  }
  std::string name = file->get<std::string>();
  files.push_back(!name.empty() && name[0] == '/' ? name : folder + "/" + name);
  return true;
}

}  // namespace

// Gathers what a character converts to and the phrases, then lays them out for convert.
struct PhraseDictionary::Builder {
  std::unordered_map<uint32_t, std::string> chars;
  std::vector<Entry> phrases;

  std::unique_ptr<PhraseDictionary> build(std::string& error) const {
    std::unique_ptr<PhraseDictionary> table(new PhraseDictionary());
    table->pages_.assign((kInvalid >> 8) + 1, 0);
    table->chars_.reserve(kPlaneStart + 0x10000 + 16 * 256);
    table->chars_.assign(256, CharEntry{0, kCopyText, 0});
    // Every character of the Basic Multilingual Plane but the surrogates has a value, so
    // that converting one is the same few steps whether it changes or not; its pages come
    // first and in order, so that its characters need no look-up of their page.
    for (uint32_t page = 0; page < 0x100; ++page) table->mutableEntry(page << 8);

    size_t steps = 0;
    std::vector<uint32_t> points;
    for (const Entry& phrase : phrases) {
      if (!codePoints(phrase.key, points) || points.empty()) {
        error = "a phrase that is not UTF-8";
        return nullptr;
      }
      steps += points.size() - 1;
    }
    table->filter_.assign(1, 0);
    table->filterShift_ = 64 - 6;
    if (steps > 0) {
      // At most half full, so that a search for a step that is not there (the common case)
      // ends within a slot or two.
      size_t slots = 1024;
      while (slots < 2 * steps) slots *= 2;
      table->edges_.assign(slots, Edge{kEmpty, 0, kNone});
      table->edgeMask_ = static_cast<uint32_t>(slots - 1);
      // About sixteen bits a step: a step that is not there passes for one in 1 of 16.
      size_t bits = 64;
      while (bits < 16 * steps) {
        bits *= 2;
        --table->filterShift_;
      }
      table->filter_.assign(bits / 64, 0);
    }

    std::string& pool = table->pool_;
    auto addValue = [&](const std::string& value, size_t keyBytes, uint32_t& offset) {
      if (value.empty() || value.size() > kMaxValue || pool.size() >= (1u << 23)) {
        error = "a value empty or too long: " + value.substr(0, 64);
        return false;
      }
      table->growth_ = std::max(table->growth_, (value.size() * 16 + keyBytes - 1) / keyBytes);
      offset = static_cast<uint32_t>(pool.size());
      pool += value;
      return true;
    };
    auto setCharValue = [&](uint32_t cp, const std::string& value, size_t keyBytes) {
      CharEntry& entry = table->mutableEntry(cp);
      uint32_t offset;
      if (!addValue(value, keyBytes, offset)) return false;
      entry.info = (entry.info & kHasLonger) | static_cast<uint32_t>(value.size());
      if (value.size() <= kInline) {
        pool.resize(offset);
        entry.text = 0;
        memcpy(&entry.text, value.data(), value.size());
      } else {
        entry.text = offset;
        entry.info |= kInPool;
      }
      return true;
    };
    for (const auto& [cp, value] : chars) {
      std::string key;
      appendUtf8(cp, key);
      if (!setCharValue(cp, value, key.size())) return nullptr;
    }
    for (const Entry& phrase : phrases) {
      codePoints(phrase.key, points);
      // A character that is a phrase of its own is that phrase wherever it stands alone.
      if (points.size() == 1) {
        if (!setCharValue(points[0], phrase.value, phrase.key.size())) return nullptr;
        continue;
      }
      CharEntry& first = table->mutableEntry(points[0]);
      first.info |= kHasLonger;
      first.nextMask |= uint64_t{1} << nextMaskBit(points[1]);
      uint32_t parent = points[0] | kCharTag;
      for (size_t i = 1; i < points.size(); ++i) {
        Edge& edge = table->insertEdge(parent, points[i]);
        if (i + 1 < points.size()) {
          edge.codePoint |= kHasChildren;
        } else {
          uint32_t offset;
          if (!addValue(phrase.value, phrase.key.size(), offset)) return nullptr;
          edge.value = offset << 8 | static_cast<uint32_t>(phrase.value.size());
        }
        parent = static_cast<uint32_t>(&edge - table->edges_.data());
      }
    }
    pool.append(kCopy, '\0');
    pool.shrink_to_fit();
    return table;
  }
};

PhraseDictionary::CharEntry& PhraseDictionary::mutableEntry(uint32_t codePoint) {
  uint32_t& page = pages_[codePoint >> 8];
  if (page == 0) {
    page = static_cast<uint32_t>(chars_.size() / 256);
    std::string bytes;
    for (uint32_t cp = codePoint & ~0xFFu, last = cp + 0xFF; cp <= last; ++cp) {
      CharEntry entry{0, kCopyText, 0};
      if (cp < 0xD800 || cp > 0xDFFF) {
        bytes.clear();
        appendUtf8(cp, bytes);
        memcpy(&entry.text, bytes.data(), bytes.size());
        entry.info = static_cast<uint32_t>(bytes.size());
      }
      chars_.push_back(entry);
    }
  }
  return chars_[(static_cast<size_t>(page) << 8) | (codePoint & 0xFF)];
}

PhraseDictionary::Edge& PhraseDictionary::insertEdge(uint32_t parent, uint32_t codePoint) {
  for (size_t slot = edgeSlot(parent, codePoint, edgeMask_);; slot = (slot + 1) & edgeMask_) {
    Edge& edge = edges_[slot];
    if (edge.parent == kEmpty) {
      edge.parent = parent;
      edge.codePoint = codePoint;
      size_t bit = filterBit(parent, codePoint, filterShift_);
      filter_[bit >> 6] |= uint64_t{1} << (bit & 63);
      return edge;
    }
    if (edge.parent == parent && (edge.codePoint & kCodePointMask) == codePoint) return edge;
  }
}

std::unique_ptr<PhraseDictionary> PhraseDictionary::fromPairs(std::u16string_view from, std::u16string_view to) {
  Builder builder;
  for (size_t i = 0; i < from.size() && i < to.size(); ++i) {
    std::string value;
    appendUtf8(to[i], value);
    builder.chars[from[i]] = value;
  }
  std::string error;
  return builder.build(error);
}

std::unique_ptr<PhraseDictionary> PhraseDictionary::load(const std::string& configPath, std::string& error) {
  std::ifstream in(configPath, std::ios::binary);
  if (!in) {
    error = configPath + ": cannot be read";
    return nullptr;
  }
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json config = nlohmann::json::parse(text.str(), nullptr, false);
  if (config.is_discarded() || !config.is_object()) {
    error = configPath + ": not a configuration";
    return nullptr;
  }
  size_t slash = configPath.rfind('/');
  std::string folder = slash == std::string::npos ? "." : configPath.substr(0, slash);
  auto fail = [&](const std::string& why) {
    error = configPath + ": " + why;
    return nullptr;
  };

  // OpenCC cuts the text into the longest phrases of the segmentation dictionary, left to
  // right, and takes each piece through every step of the chain on its own. When the
  // chain's first dictionary is that phrase dictionary, a phrase converts to its value
  // through the later steps whatever surrounds it, and every other character converts
  // alone as long as no later dictionary holds phrases: then one pass over a table of
  // both gives OpenCC's result.
  std::vector<std::string> segmentation;
  auto segmentationSpec = config.find("segmentation");
  if (segmentationSpec == config.end() || !segmentationSpec->is_object() ||
      segmentationSpec->value("type", "") != "mmseg" || !segmentationSpec->contains("dict"))
    return fail("no phrase segmentation");
  if (!dictionaryFiles((*segmentationSpec)["dict"], folder, segmentation, error)) return fail(error);
  if (segmentation.size() != 1) return fail("segmentation by more than one dictionary");
  auto chainSpec = config.find("conversion_chain");
  if (chainSpec == config.end() || !chainSpec->is_array() || chainSpec->empty()) return fail("no conversion chain");
  std::vector<std::vector<std::string>> chain;
  for (const nlohmann::json& step : *chainSpec) {
    chain.emplace_back();
    if (!step.is_object() || !step.contains("dict")) return fail("a step without a dictionary");
    if (!dictionaryFiles(step["dict"], folder, chain.back(), error)) return fail(error);
  }
  if (chain[0].empty() || chain[0][0] != segmentation[0])
    return fail("the first step does not start with the segmentation's phrases");

  std::map<std::string, std::vector<Entry>> dictionaries;
  for (const auto& step : chain)
    for (const std::string& file : step)
      if (!dictionaries.count(file) && !readDictionary(file, dictionaries[file], error)) return nullptr;

  // Each step but the phrases as a character map; the first dictionary of a group that
  // holds a character decides it.
  std::vector<std::unordered_map<uint32_t, std::string>> steps(chain.size());
  std::vector<uint32_t> points;
  for (size_t step = 0; step < chain.size(); ++step) {
    for (size_t i = step == 0 ? 1 : 0; i < chain[step].size(); ++i) {
      for (const Entry& entry : dictionaries[chain[step][i]]) {
        if (!codePoints(entry.key, points) || points.size() != 1)
          return fail(chain[step][i] + " holds phrases after the first step");
        steps[step].emplace(points[0], entry.value);
      }
    }
  }
  auto laterSteps = [&](const std::string& text) {
    std::string converted = text;
    for (size_t step = 1; step < steps.size(); ++step) {
      std::string next;
      if (!codePoints(converted, points)) return converted;
      for (uint32_t cp : points) {
        auto found = steps[step].find(cp);
        if (found != steps[step].end())
          next += found->second;
        else
          appendUtf8(cp, next);
      }
      converted = std::move(next);
    }
    return converted;
  };

  Builder builder;
  for (const auto& step : steps) {
    for (const auto& [cp, value] : step) {
      if (builder.chars.count(cp)) continue;
      std::string alone;
      appendUtf8(cp, alone);
      auto first = steps[0].find(cp);
      std::string converted = laterSteps(first != steps[0].end() ? first->second : alone);
      if (converted != alone) builder.chars.emplace(cp, std::move(converted));
    }
  }
  std::vector<Entry>& phrases = dictionaries[segmentation[0]];
  for (Entry& phrase : phrases)
    if (steps.size() > 1) phrase.value = laterSteps(phrase.value);
  builder.phrases = std::move(phrases);
  std::unique_ptr<PhraseDictionary> table = builder.build(error);
  if (!table) return fail(error);
  return table;
}

size_t PhraseDictionary::outputBound(size_t bytes) const { return bytes * growth_ / 16 + 1 + kCopy; }

char* PhraseDictionary::convert(std::string_view text, char* o) const {
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  // The tables in locals: every store into the output may alias any member for the
  // compiler, which would otherwise load them again for each character.
  const char* pool = pool_.data();
  const uint32_t* pages = pages_.data();
  const CharEntry* chars = chars_.data();
  const Edge* edges = edges_.data();
  const uint64_t* filter = filter_.data();
  const uint32_t edgeMask = edgeMask_;
  const uint32_t filterShift = filterShift_;
  auto findStep = [&](uint32_t parent, uint32_t codePoint) -> const Edge* {
    for (size_t slot = edgeSlot(parent, codePoint, edgeMask);; slot = (slot + 1) & edgeMask) {
      const Edge& edge = edges[slot];
      if (edge.parent == parent && (edge.codePoint & kCodePointMask) == codePoint) return &edge;
      if (edge.parent == kEmpty) return nullptr;
    }
  };
  auto findEdge = [&](uint32_t parent, uint32_t codePoint) -> const Edge* {
    size_t bit = filterBit(parent, codePoint, filterShift);
    return (filter[bit >> 6] >> (bit & 63)) & 1 ? findStep(parent, codePoint) : nullptr;
  };
  auto emit = [&](const char* value, size_t length) {
    memcpy(o, value, kCopy);
    if (length > kCopy) memcpy(o, value, length);
    o += length;
  };

  size_t length = 0;
  uint32_t cp = p < end ? decode(p, end, length) : 0;
  while (p < end) {
    const unsigned char* next = p + length;
    // The next character is wanted both for the phrases here and as the next position.
    size_t nextLength = 0;
    uint32_t nextPoint = next < end ? decode(next, end, nextLength) : kInvalid;
    const CharEntry& entry =
        cp < 0x10000 ? chars[kPlaneStart + cp] : chars[(static_cast<size_t>(pages[cp >> 8]) << 8) | (cp & 0xFF)];
    const uint32_t info = entry.info;
    const uint32_t text = entry.text;

    uint32_t phrase = kNone;
    const unsigned char* phraseEnd = next;
    // Whether a phrase may go on with the next character, from both filters at once: each
    // is a guess the processor cannot make, and one branch costs less than two.
    size_t firstBit = filterBit(cp | kCharTag, nextPoint, filterShift);
    uint64_t maybe = (entry.nextMask >> nextMaskBit(nextPoint)) & (filter[firstBit >> 6] >> (firstBit & 63)) & 1;
    const Edge* edge = maybe ? findStep(cp | kCharTag, nextPoint) : nullptr;
    for (const unsigned char* q = next + nextLength; edge;) {
      if (edge->value != kNone) {
        phrase = edge->value;
        phraseEnd = q;
      }
      if (!(edge->codePoint & kHasChildren) || q >= end) break;
      size_t stepLength;
      uint32_t stepPoint = decode(q, end, stepLength);
      edge = findEdge(static_cast<uint32_t>(edge - edges), stepPoint);
      q += stepLength;
    }

    if (phrase != kNone) {
      emit(pool + (phrase >> 8), phrase & 0xFF);
      p = phraseEnd;
      if (p < end) cp = decode(p, end, length);
      continue;
    }
    if (!(info & (kInPool | kCopyText))) {
      memcpy(o, &text, kInline);
      o += info & 0xFF;
    } else if (info & kInPool) {
      emit(pool + text, info & 0xFF);
    } else {
      for (size_t i = 0; i < length; ++i) o[i] = static_cast<char>(p[i]);
      o += length;
    }
    p = next;
    cp = nextPoint;
    length = nextLength;
  }
  return o;
}

void PhraseDictionary::convert(std::string_view text, std::string& out) const {
  size_t start = out.size();
  out.resize(start + outputBound(text.size()));
  out.resize(static_cast<size_t>(convert(text, out.data() + start) - out.data()));
}

size_t PhraseDictionary::memoryBytes() const {
  return pool_.capacity() + pages_.capacity() * sizeof(uint32_t) + chars_.capacity() * sizeof(CharEntry) +
         edges_.capacity() * sizeof(Edge) + filter_.capacity() * sizeof(uint64_t);
}
