#include "reader/PhraseConverter.h"

#include "platform/Log.h"
#include "reader/GbBigConverter.h"

#include <opencc/opencc.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const std::string_view kKnownConfigs[] = {"s2t", "s2tw", "s2hk", PhraseConverter::kTableConfig};

// Stands between the text runs of a document while they are converted in one call: no
// dictionary entry holds it, so no phrase reaches across two runs, and text never holds
// it either (a run that does is found out when the result does not split back).
constexpr char kRunSeparator = '\x1F';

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

struct Run {
  size_t begin;
  size_t end;
};

// The text runs of a document that hold something to convert: runs of ASCII alone (the
// white space between tags, most of all) are left out.
std::vector<Run> textRuns(std::string_view html) {
  std::vector<Run> runs;
  auto add = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (static_cast<unsigned char>(html[i]) >= 0x80) {
        runs.push_back({begin, end});
        return;
      }
    }
  };
  size_t textStart = 0;
  for (size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i)) {
    size_t end = markupEnd(html, i);
    if (end == std::string_view::npos) {
      ++i;
      continue;
    }
    add(textStart, i);
    if (html[i + 1] != '/') end = rawContentEnd(html, i, end);
    textStart = i = end;
  }
  add(textStart, html.size());
  return runs;
}

std::map<std::string, std::unique_ptr<PhraseConverter>, std::less<>> sharedConverters;
std::mutex sharedConvertersMutex;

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
  if (config_ == kTableConfig) return;
  std::string path = std::string(dataFolder) + "/" + config_ + ".json";
  opencc_t opened = opencc_open(path.c_str());
  if (opened == reinterpret_cast<opencc_t>(-1)) {
    logLine("cannot load the Chinese conversion %s (%s), converting character by character", path.c_str(),
            opencc_error());
    return;
  }
  opencc_ = opened;
}

PhraseConverter::~PhraseConverter() {
  if (opencc_) opencc_close(opencc_);
}

const PhraseConverter& PhraseConverter::shared(std::string_view config) {
  std::lock_guard<std::mutex> lock(sharedConvertersMutex);
  auto found = sharedConverters.find(config);
  if (found == sharedConverters.end())
    found = sharedConverters.emplace(std::string(config), std::make_unique<PhraseConverter>(config)).first;
  return *found->second;
}

std::string PhraseConverter::convert(std::string_view text) const {
  if (!opencc_) return GbBigConverter::GbToBig(text);
  // OpenCC stops at a NUL, so the text goes over in the parts between them.
  std::string result;
  result.reserve(text.size());
  for (size_t start = 0;;) {
    size_t nul = text.find('\0', start);
    std::string_view part = text.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start);
    char* converted = part.empty() ? nullptr : opencc_convert_utf8(opencc_, part.data(), part.size());
    if (converted) {
      result += converted;
      opencc_convert_utf8_free(converted);
    } else if (!part.empty()) {
      logLine("Chinese conversion failed (%s), converting character by character", opencc_error());
      result += GbBigConverter::GbToBig(part);
    }
    if (nul == std::string_view::npos) return result;
    result += '\0';
    start = nul + 1;
  }
}

std::string PhraseConverter::convertMarkup(std::string_view html) const {
  std::vector<Run> runs = textRuns(html);
  if (runs.empty()) return std::string(html);

  // All runs in one call: a call costs far more than its share of the text.
  std::string joined;
  joined.reserve(html.size());
  for (const Run& run : runs) {
    joined.append(html, run.begin, run.end - run.begin);
    joined += kRunSeparator;
  }
  std::string converted = convert(joined);
  std::vector<std::string_view> pieces;
  pieces.reserve(runs.size());
  for (size_t start = 0, end; (end = converted.find(kRunSeparator, start)) != std::string::npos; start = end + 1)
    pieces.push_back(std::string_view(converted).substr(start, end - start));
  bool splitBack = pieces.size() == runs.size();

  std::string result;
  result.reserve(converted.size() + (html.size() + runs.size() - joined.size()));
  size_t copied = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    result.append(html, copied, runs[i].begin - copied);
    if (splitBack)
      result += pieces[i];
    else
      result += convert(html.substr(runs[i].begin, runs[i].end - runs[i].begin));
    copied = runs[i].end;
  }
  result.append(html, copied, std::string_view::npos);
  return result;
}
