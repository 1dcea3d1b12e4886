#include "reader/PhraseConverter.h"

#include "platform/Log.h"
#include "reader/GbBigConverter.h"
#include "reader/PhraseDictionary.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const std::string_view kKnownConfigs[] = {"s2t", "s2tw", "s2hk", PhraseConverter::kTableConfig};

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lowerAscii(text[at + i]) != prefix[i]) return false;
  return true;
}

// Where the markup that starts with the '<' at `at` ends; npos when that '<' is text
// ("a < b"). Markup without its end runs to the end of the document.
size_t markupEnd(std::string_view html, size_t at) {
  auto endAfter = [&](std::string_view close, size_t from) {
    size_t found = html.find(close, from);
    return found == std::string_view::npos ? html.size() : found + close.size();
  };
  if (html.compare(at, 4, "<!--") == 0) return endAfter("-->", at + 4);
  if (html.compare(at, 9, "<![CDATA[") == 0) return endAfter("]]>", at + 9);
  size_t next = at + 1;
  if (next >= html.size()) return std::string_view::npos;
  if (html[next] == '!' || html[next] == '?') return endAfter(">", next);
  if (html[next] == '/') ++next;
  if (next >= html.size() || !isAsciiLetter(html[next])) return std::string_view::npos;
  // A '>' inside a quoted attribute value does not end the tag.
  for (size_t i = next; i < html.size(); ++i) {
    if (html[i] == '>') return i + 1;
    if (html[i] != '=') continue;
    size_t value = html.find_first_not_of(" \t\r\n\f", i + 1);
    if (value == std::string_view::npos) return html.size();
    if (html[value] == '"' || html[value] == '\'') {
      size_t close = html.find(html[value], value + 1);
      if (close == std::string_view::npos) return html.size();
      i = close;
    } else {
      i = value - 1;
    }
  }
  return html.size();
}

// After the start tag html[at, end): where the raw contents of a script or style element
// end (at its end tag), or end itself for any other tag.
size_t rawContentEnd(std::string_view html, size_t at, size_t end) {
  for (std::string_view name : {std::string_view("script"), std::string_view("style")}) {
    if (!startsWithNoCase(html, at + 1, name)) continue;
    size_t after = at + 1 + name.size();
    if (after < end && isAsciiLetter(html[after])) continue;
    if (end >= 2 && html[end - 2] == '/' && html[end - 1] == '>') return end;
    std::string close = "</" + std::string(name);
    for (size_t i = html.find("</", end); i != std::string_view::npos; i = html.find("</", i + 2))
      if (startsWithNoCase(html, i, close)) return i;
    return html.size();
  }
  return end;
}

// Neither is ever destroyed: a load on a background thread may still be using them while
// the process exits.
auto& sharedConverters = *new std::map<std::string, std::unique_ptr<PhraseConverter>, std::less<>>();
std::mutex& sharedConvertersMutex = *new std::mutex();

// The one-for-one table of GbToBig, for the "table" configuration and whenever phrases
// cannot be loaded.
const PhraseDictionary& characterTable() {
  static const PhraseDictionary* table =
      PhraseDictionary::fromPairs(GbBigConverter::simplifiedTable(), GbBigConverter::traditionalTable()).release();
  return *table;
}

}  // namespace

bool PhraseConverter::isKnownConfig(std::string_view config) {
  for (std::string_view known : kKnownConfigs)
    if (known == config) return true;
  return false;
}

PhraseConverter::PhraseConverter(std::string_view config, std::string_view dataFolder)
    : config_(isKnownConfig(config) ? config : kDefaultConfig) {
  if (config_ != config) logLine("unknown Chinese conversion '%.*s', using %s", static_cast<int>(config.size()),
                                 config.data(), config_.c_str());
  table_ = &characterTable();
  if (config_ == kTableConfig) return;
  std::string error;
  phrases_ = PhraseDictionary::load(std::string(dataFolder) + "/" + config_ + ".json", error);
  if (!phrases_) {
    logLine("cannot load the Chinese conversion (%s), converting character by character", error.c_str());
    return;
  }
  table_ = phrases_.get();
}

PhraseConverter::~PhraseConverter() = default;

const PhraseConverter& PhraseConverter::shared(std::string_view config) {
  std::lock_guard<std::mutex> lock(sharedConvertersMutex);
  auto found = sharedConverters.find(config);
  if (found == sharedConverters.end())
    found = sharedConverters.emplace(std::string(config), std::make_unique<PhraseConverter>(config)).first;
  return *found->second;
}

void PhraseConverter::preload(std::string_view config) {
  {
    std::lock_guard<std::mutex> lock(sharedConvertersMutex);
    if (sharedConverters.count(config)) return;
  }
  std::thread([name = std::string(config)] { shared(name); }).detach();
}

std::string PhraseConverter::convert(std::string_view text) const {
  std::string result;
  table_->convert(text, result);
  return result;
}

std::string PhraseConverter::convertMarkup(std::string_view html) const {
  // One buffer with room for the whole document converted, written straight through:
  // a chapter has thousands of runs of text, and a string grown for each would cost more
  // than converting them.
  std::string result(table_->outputBound(html.size()), '\0');
  char* out = result.data();
  size_t textStart = 0;
  for (size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i)) {
    size_t end = markupEnd(html, i);
    if (end == std::string_view::npos) {
      ++i;
      continue;
    }
    out = table_->convert(html.substr(textStart, i - textStart), out);
    if (html[i + 1] != '/') end = rawContentEnd(html, i, end);
    memcpy(out, html.data() + i, end - i);
    out += end - i;
    textStart = i = end;
  }
  out = table_->convert(html.substr(textStart), out);
  result.resize(static_cast<size_t>(out - result.data()));
  return result;
}
