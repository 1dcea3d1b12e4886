#include "reader/ChapterComposition.h"

#include "platform/Log.h"
#include "reader/PhraseConverter.h"
#include "storage/MiscUtils.h"

#include <glib.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Style sheets written for the other writing direction or for one long page break pages in
// either mode: a root or body written in the other direction lays the chapter out as one
// strip across the pages, margins or maximum sizes on them shift every page after the
// first, and a word or a preformatted line longer than a line runs over the page's edge.
const char* const kPageOverrides =
    "html,body{margin:0 !important;max-height:none !important;max-width:none !important;"
    "-webkit-writing-mode:%s !important;}body{overflow-wrap:break-word;}pre{white-space:pre-wrap;}";
// Vertical pages also lose floats and forced breaks, which leave pages empty there, and the
// physical sizes of boxes: a width written for horizontal pages is a box's depth across
// vertical lines, so width:100% makes every block one page deep, whether its text fills a
// sliver of it or runs on over the next block's page. A chapter that the page script shows
// as one fixed page (its root then has the class leafwright-fixed-page) is laid out as
// written, sizes and all, and only scaled.
const char* const kVerticalOverrides =
    ":root:not(.leafwright-fixed-page) *{float:none !important;page-break-before:auto !important;"
    "page-break-after:auto !important;break-before:auto !important;break-after:auto !important;}"
    ":root:not(.leafwright-fixed-page) body *:not(img,svg,svg *,video,canvas,object,embed,iframe,math,math *){"
    "width:auto !important;"
    "min-width:0 !important;max-width:none !important;height:auto !important;min-height:0 !important;"
    "max-height:none !important;}";
// In either mode: a table takes the page's width and wraps its cells rather than printing its
// last columns over the next page; a row, a heading and the line after a heading stay on one
// page; text breaks its words by the language's hyphenation, headings and preformatted text
// excepted.
const char* const kFlowRules =
    "table{max-width:100% !important;}td,th{overflow-wrap:anywhere !important;}tr{break-inside:avoid;}"
    "h1,h2,h3,h4,h5,h6{break-after:avoid !important;}"
    "body{-webkit-hyphens:auto;hyphens:auto;}h1,h2,h3,h4,h5,h6,pre,code,tt,kbd,samp{-webkit-hyphens:manual;"
    "hyphens:manual;}";

// text with what would end a CSS string or the style element left out.
std::string cssString(const std::string& text) {
  std::string kept;
  for (char c : text)
    if (c != '"' && c != '\\' && c != '<' && c != '>' && c != '\n') kept += c;
  return kept;
}

// The value of the attribute name (matched as written) in the start tag tag, or empty.
std::string attributeOf(const std::string& tag, const std::string& name) {
  for (size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
    const char before = at > 0 ? tag[at - 1] : ' ';
    if (!g_ascii_isspace(before)) continue;
    size_t equals = tag.find_first_not_of(" \t\r\n", at + name.size());
    if (equals == std::string::npos || tag[equals] != '=') continue;
    size_t quote = tag.find_first_not_of(" \t\r\n", equals + 1);
    if (quote == std::string::npos || (tag[quote] != '"' && tag[quote] != '\'')) continue;
    size_t end = tag.find(tag[quote], quote + 1);
    if (end == std::string::npos) return "";
    return tag.substr(quote + 1, end - quote - 1);
  }
  return "";
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
  return g_ascii_strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

}  // namespace

std::string ChapterComposition::chapterLanguage(const std::string& text) {
  size_t start = text.find("<html");
  if (start == std::string::npos) return "";
  size_t end = text.find('>', start);
  if (end == std::string::npos) return "";
  const std::string tag = text.substr(start, end - start);
  std::string language = attributeOf(tag, "xml:lang");
  return language.empty() ? attributeOf(tag, "lang") : language;
}

bool ChapterComposition::isChinese(const std::string& language, const std::string& text) {
  if (!language.empty())
    return startsWithNoCase(language, "zh") || startsWithNoCase(language, "chi") || startsWithNoCase(language, "zho");
  // Undeclared: Chinese is Han characters without the kana that Japanese writes among them.
  bool han = false;
  for (const gchar* at = text.c_str(); *at; at = g_utf8_next_char(at)) {
    gunichar c = g_utf8_get_char(at);
    if (c >= 0x3040 && c <= 0x30FF) return false;
    han = han || (c >= 0x4E00 && c <= 0x9FFF);
  }
  return han;
}

std::string ChapterComposition::composeStyleBlock(const Settings& settings, const StyleInputs& inputs) {
  std::string writingMode = inputs.verticalMode ? "-webkit-writing-mode: vertical-rl;" : "";

  // A vertical-rl page with a fixed height comes out as one strip growing leftward instead
  // of pages; a fixed width with columns one page high makes the pages follow downward.
  std::string pageRule =
      inputs.verticalMode
          ? MiscUtils::stringWithFormat(
                "html{padding: 0px; width: %fpx; -webkit-column-gap: 0px; -webkit-column-width: %fpx;%s}",
                inputs.pageWidth, inputs.pageHeight, writingMode.c_str())
          : MiscUtils::stringWithFormat(
                "html{padding: 0px; height: %fpx; -webkit-column-gap: 0px; -webkit-column-width: %fpx;%s}",
                inputs.pageHeight, inputs.pageWidth, writingMode.c_str());
  std::string textRules = TextStyle::composeTextRules(settings, inputs);
  // Vertical lines stack across the page's width, which is no definite size to take a
  // percentage of there; the page's own width holds wide images to one page.
  std::string imageRule =
      inputs.verticalMode
          ? MiscUtils::stringWithFormat("img {max-width: %fpx;max-height:%fpx;width: auto; height: auto;}",
                                        inputs.pageWidth, inputs.pageHeight)
          : MiscUtils::stringWithFormat("img {max-width: 100%%;max-height:%fpx;width: auto; height: auto;}",
                                        inputs.pageHeight);
  std::string highlightRule = "highlight {background-color: yellow;}";
  highlightRule += MiscUtils::stringWithFormat(kPageOverrides, inputs.verticalMode ? "vertical-rl" : "horizontal-tb");
  if (inputs.verticalMode) highlightRule += kVerticalOverrides;
  highlightRule += kFlowRules;
  // Hyphenation follows the locale; the root's xml:lang, which an XHTML chapter may use alone,
  // counts for nothing in a page loaded as HTML.
  if (!inputs.language.empty())
    highlightRule += MiscUtils::stringWithFormat("html{-webkit-locale:\"%s\";}", cssString(inputs.language).c_str());
  // White night text over a book's own light page colour would be unreadable: at night the
  // page lets the reader's black show through whatever the book's style sheet says.
  if (settings.NightMode) highlightRule += "html,body{background-color:transparent !important;}";
  // The body's side margins repeat in every column, so each page of a spread keeps its
  // text off the gutter; they win over the margins taken away above.
  if (inputs.pageInset > 0)
    highlightRule += MiscUtils::stringWithFormat("html>body{margin-left:%fpx !important;margin-right:%fpx !important;}",
                                                 inputs.pageInset, inputs.pageInset);

  return MiscUtils::stringWithFormat("<style type='text/css'>%s%s%s%s</style>", pageRule.c_str(), textRules.c_str(),
                                     imageRule.c_str(), highlightRule.c_str());
}

std::string ChapterComposition::insertStyleBlock(const std::string& text, const std::string& block) {
  size_t at = text.find("</head>");
  if (at == std::string::npos) return text;
  std::string result = text;
  result.insert(at, block);
  return result;
}

std::string ChapterComposition::verticalText(const std::string& text, const PhraseConverter& converter,
                                             bool convert) {
  std::string result = replaceAll(text, "“", "﹃");
  result = replaceAll(result, "”", "﹄");
  result = replaceAll(result, "‘", "﹁");
  result = replaceAll(result, "’", "﹂");
  return convert ? converter.convertMarkup(result) : result;
}

bool ChapterComposition::convertsToTraditional(const std::string& language) {
  std::string tag;
  for (char c : language) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    tag += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (tag.empty()) return true;
  std::vector<std::string> subtags;
  for (size_t start = 0; start <= tag.size();) {
    size_t end = tag.find('-', start);
    if (end == std::string::npos) end = tag.size();
    subtags.push_back(tag.substr(start, end - start));
    start = end + 1;
  }
  if (subtags[0] != "zh" && subtags[0] != "chi" && subtags[0] != "zho") return false;
  // The script decides where it is given, else the region: Taiwan, Hong Kong and Macau
  // write traditional characters.
  for (const std::string& subtag : subtags) {
    if (subtag == "hant") return false;
    if (subtag == "hans") return true;
  }
  for (const std::string& subtag : subtags)
    if (subtag == "tw" || subtag == "hk" || subtag == "mo") return false;
  return true;
}

std::string ChapterComposition::readChapterText(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
    logLine("read chapter error: %s", error ? error->message : path.c_str());
    g_clear_error(&error);
    return "";
  }
  std::string text(contents, length);
  g_free(contents);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    logLine("chapter is not UTF-8: %s", path.c_str());
    return "";
  }
  return text;
}
