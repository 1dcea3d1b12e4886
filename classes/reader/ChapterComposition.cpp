#include "reader/ChapterComposition.h"

#include "platform/Log.h"
#include "reader/PageScript.h"
#include "reader/PhraseConverter.h"
#include "storage/MiscUtils.h"

#include <glib.h>

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::string ChapterComposition::composeStyleBlock(const Settings& settings, const StyleInputs& inputs) {
  const bool isDefaultFamily = inputs.fontFamily == "default";
  std::string writingMode = inputs.verticalMode ? "-webkit-writing-mode: vertical-rl;" : "";
  std::string color = settings.NightMode ? "#FFF" : "default";
  std::string family =
      isDefaultFamily ? "" : MiscUtils::stringWithFormat("font-family:'%s';", inputs.fontFamily.c_str());

  std::string fontFaces;
  if (inputs.useMultiFontFamily) {
    for (const StyleFont& font : inputs.externalFonts)
      fontFaces += MiscUtils::stringWithFormat(
          "@font-face {font-family: '%s';font-style: normal;src:local('%s'), url('%s') format('truetype');}",
          font.familyName.c_str(), font.familyName.c_str(), font.path.c_str());
  } else if (!isDefaultFamily) {
    fontFaces = MiscUtils::stringWithFormat(
        "@font-face {font-family: '%s';font-style: normal;src: url('%s') format('truetype');}",
        inputs.fontFamily.c_str(), inputs.fontFamilyUrl.c_str());
  }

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
  std::string bodyRule =
      MiscUtils::stringWithFormat("%sbody{-webkit-text-size-adjust: %d%%;color:%s;margin:0;border:0;padding:0; %s}",
                                  fontFaces.c_str(), settings.AppearanceTextSize, color.c_str(), family.c_str());
  std::string paragraphRule =
      MiscUtils::stringWithFormat(
          "h1,h2,h3,h4,h5,h6,h7,div,span{line-height:100%%; %s } p { %s line-height:%d%%;text-align: "
          "justify;margin-top:0;",
          family.c_str(), family.c_str(), settings.LayoutLineSpacing) +
      MiscUtils::stringWithFormat("margin-bottom:%dpx;", settings.LayoutParagraphSpacing) +
      MiscUtils::stringWithFormat("text-indent:%dem} a{text-decoration:none;}", settings.LayoutParagraphIndention);
  std::string imageRule = MiscUtils::stringWithFormat(
      "img {max-width: 100%%;max-height:%fpx;width: auto; height: auto;}", inputs.pageHeight);
  std::string highlightRule = "highlight {background-color: yellow;}";
  // White night text over a book's own light page colour would be unreadable: at night the
  // page lets the reader's black show through whatever the book's style sheet says.
  if (settings.NightMode) highlightRule += "html,body{background-color:transparent !important;}";

  return MiscUtils::stringWithFormat("<style type='text/css'>%s%s%s%s%s</style>%s%s", pageRule.c_str(),
                                     bodyRule.c_str(), paragraphRule.c_str(), imageRule.c_str(), highlightRule.c_str(),
                                     inputs.pageScript.c_str(), PageScript::anchorScript(inputs.verticalMode));
}

std::string ChapterComposition::insertStyleBlock(const std::string& text, const std::string& block) {
  size_t at = text.find("</head>");
  if (at == std::string::npos) return text;
  std::string result = text;
  result.insert(at, block);
  return result;
}

std::string ChapterComposition::verticalText(const std::string& text, const PhraseConverter& converter) {
  std::string result = replaceAll(text, "“", "﹃");
  result = replaceAll(result, "”", "﹄");
  result = replaceAll(result, "‘", "﹁");
  result = replaceAll(result, "’", "﹂");
  return converter.convertMarkup(result);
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
