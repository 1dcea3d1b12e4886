#include "reader/PhraseDictionary.h"

#include <nlohmann/json.hpp>
#include <opencc/Exception.hpp>
#include <opencc/Lexicon.hpp>
#include <opencc/MarisaDict.hpp>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

namespace {

constexpr uint32_t kInvalid = 0x110000;   // a byte that does not start a well-formed character
constexpr uint32_t kCharTag = 0x80000000;  // the id of a phrase's first step: its character, tagged
constexpr uint32_t kHasChildren = 0x80000000;
constexpr uint32_t kCodePointMask = 0x1FFFFF;
constexpr uint32_t kEmpty = 0xFFFFFFFF;
// Every value is copied with one copy of this size (the pool and the output are padded
// for it), and the rare longer one again with its own length: a copy of a length known
// only at run time costs more than the bytes it saves.
constexpr size_t kCopy = 32;
constexpr size_t kMaxValue = 255;
// Room the output keeps for one more value and its fixed-size copy.
constexpr size_t kOutputRoom = kMaxValue + kCopy;

// The code point at p, and its length in bytes; kInvalid and 1 for a byte that does not
// start a well-formed character (overlong forms and surrogates included).
inline uint32_t decode(const unsigned char* p, const unsigned char* end, size_t& length) {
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

inline size_t edgeSlot(uint32_t parent, uint32_t codePoint, uint32_t mask) {
  uint64_t key = (static_cast<uint64_t>(parent) << 21) | codePoint;
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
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
    table->chars_.assign(256, CharEntry{kNone, kNone, 0});

    size_t steps = 0;
    std::vector<uint32_t> points;
    for (const Entry& phrase : phrases) {
      if (!codePoints(phrase.key, points) || points.empty()) {
        error = "a phrase that is not UTF-8";
        return nullptr;
      }
      steps += points.size() - 1;
    }
    if (steps > 0) {
      // At most half full, so that a search for a step that is not there (the common case)
      // ends within a slot or two.
      size_t slots = 1024;
      while (slots < 2 * steps) slots *= 2;
      table->edges_.assign(slots, Edge{kEmpty, 0, kNone});
      table->edgeMask_ = static_cast<uint32_t>(slots - 1);
    }

    std::string& pool = table->pool_;
    auto addValue = [&](const std::string& value, uint32_t& ref) {
      if (value.size() > kMaxValue || pool.size() >= (1u << 24)) {
        error = "a value too long: " + value.substr(0, 64);
        return false;
      }
      ref = static_cast<uint32_t>(pool.size() << 8 | value.size());
      pool += value;
      return true;
    };
    for (const auto& [cp, value] : chars)
      if (!addValue(value, table->mutableEntry(cp).charValue)) return nullptr;
    for (const Entry& phrase : phrases) {
      codePoints(phrase.key, points);
      CharEntry& first = table->mutableEntry(points[0]);
      if (points.size() == 1) {
        if (!addValue(phrase.value, first.phraseValue)) return nullptr;
        continue;
      }
      first.hasLonger = 1;
      uint32_t parent = points[0] | kCharTag;
      for (size_t i = 1; i < points.size(); ++i) {
        Edge& edge = table->insertEdge(parent, points[i]);
        if (i + 1 < points.size())
          edge.codePoint |= kHasChildren;
        else if (!addValue(phrase.value, edge.value))
          return nullptr;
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
    chars_.resize(chars_.size() + 256, CharEntry{kNone, kNone, 0});
  }
  return chars_[(static_cast<size_t>(page) << 8) | (codePoint & 0xFF)];
}

PhraseDictionary::Edge& PhraseDictionary::insertEdge(uint32_t parent, uint32_t codePoint) {
  for (size_t slot = edgeSlot(parent, codePoint, edgeMask_);; slot = (slot + 1) & edgeMask_) {
    Edge& edge = edges_[slot];
    if (edge.parent == kEmpty) {
      edge.parent = parent;
      edge.codePoint = codePoint;
      return edge;
    }
    if (edge.parent == parent && (edge.codePoint & kCodePointMask) == codePoint) return edge;
  }
}

inline const PhraseDictionary::Edge* PhraseDictionary::findEdge(uint32_t parent, uint32_t codePoint) const {
  for (size_t slot = edgeSlot(parent, codePoint, edgeMask_);; slot = (slot + 1) & edgeMask_) {
    const Edge& edge = edges_[slot];
    if (edge.parent == parent && (edge.codePoint & kCodePointMask) == codePoint) return &edge;
    if (edge.parent == kEmpty) return nullptr;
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

void PhraseDictionary::convert(std::string_view text, std::string& out) const {
  size_t start = out.size();
  out.resize(start + text.size() + kOutputRoom);
  char* base = out.data();
  char* o = base + start;
  char* limit = base + out.size() - kOutputRoom;
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  const char* pool = pool_.data();
  auto emit = [&](uint32_t ref) {
    const char* value = pool + (ref >> 8);
    size_t length = ref & 0xFF;
    memcpy(o, value, kCopy);
    if (length > kCopy) memcpy(o, value, length);
    o += length;
  };

  while (p < end) {
    if (o > limit) {
      size_t used = static_cast<size_t>(o - base);
      out.resize(out.size() + static_cast<size_t>(end - p) + out.size() / 4 + kOutputRoom);
      base = out.data();
      o = base + used;
      limit = base + out.size() - kOutputRoom;
    }
    size_t length;
    uint32_t cp = decode(p, end, length);
    const unsigned char* next = p + length;
    const CharEntry& entry = charEntry(cp);

    uint32_t best = entry.phraseValue;
    const unsigned char* bestEnd = next;
    if (entry.hasLonger) {
      uint32_t node = cp | kCharTag;
      for (const unsigned char* q = next; q < end;) {
        size_t stepLength;
        uint32_t stepPoint = decode(q, end, stepLength);
        const Edge* edge = findEdge(node, stepPoint);
        if (!edge) break;
        q += stepLength;
        if (edge->value != kNone) {
          best = edge->value;
          bestEnd = q;
        }
        if (!(edge->codePoint & kHasChildren)) break;
        node = static_cast<uint32_t>(edge - edges_.data());
      }
    }
    if (best != kNone) {
      emit(best);
      p = bestEnd;
    } else if (entry.charValue != kNone) {
      emit(entry.charValue);
      p = next;
    } else {
      for (size_t i = 0; i < length; ++i) o[i] = static_cast<char>(p[i]);
      o += length;
      p = next;
    }
  }
  out.resize(static_cast<size_t>(o - base));
}

size_t PhraseDictionary::memoryBytes() const {
  return pool_.capacity() + pages_.capacity() * sizeof(uint32_t) + chars_.capacity() * sizeof(CharEntry) +
         edges_.capacity() * sizeof(Edge);
}
