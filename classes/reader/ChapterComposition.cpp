#include "reader/ChapterComposition.h"

#include "platform/Log.h"
#include "reader/PhraseConverter.h"
#include "storage/MiscUtils.h"

#include <glib.h>

#include <cctype>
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
// Vertical pages also lose floats and forced breaks, which leave pages empty there.
const char* const kVerticalOverrides =
    "*{float:none !important;page-break-before:auto !important;page-break-after:auto !important;"
    "break-before:auto !important;break-after:auto !important;}";

}  // namespace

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
