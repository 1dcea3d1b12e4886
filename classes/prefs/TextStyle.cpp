/*
 * Reads the chosen fonts from the settings store and turns them, with a settings snapshot, into
 * CSS text. storedFonts does the reading; composeTextRules touches no store, so it gives the same
 * text for the same arguments. Font declarations come first, then the body rule, then headings and
 * paragraphs.
 */
#include "prefs/TextStyle.h"

#include "prefs/AppSettings.h"
#include "prefs/MyFont.h"
#include "storage/MiscUtils.h"

TextStyle::Fonts TextStyle::storedFonts() {
  Fonts fonts;
  fonts.fontFamily = AppSettings::getStringSetting("leafwrightAppearanceFontfamily");
  fonts.fontFamilyUrl = AppSettings::getStringSetting("leafwrightAppearanceFontfamilyUrl");
  fonts.useMultiFontFamily = AppSettings::getBoolSetting("leafwrightAppearanceUseMultiFontfamily");
  // The external fonts are listed only when they will be declared; otherwise the vector stays
  // empty.
  if (fonts.useMultiFontFamily) {
    for (const MyFont& font : MyFont::getExternalFontList())
      fonts.externalFonts.push_back({font.font_family_name.value_or(""), font.font_filepath});
  }
  return fonts;
}

std::string TextStyle::composeTextRules(const Settings& settings, const Fonts& fonts) {
  const bool isDefaultFamily = fonts.fontFamily == "default";
  std::string color = settings.NightMode ? "#FFF" : "default";
  // For the family "default" this stays empty, so no rule below names a font.
  std::string family =
      isDefaultFamily ? "" : MiscUtils::stringWithFormat("font-family:'%s';", fonts.fontFamily.c_str());

  std::string fontFaces;
  if (fonts.useMultiFontFamily) {
    for (const StyleFont& font : fonts.externalFonts)
      fontFaces += MiscUtils::stringWithFormat(
          "@font-face {font-family: '%s';font-style: normal;src:local('%s'), url('%s') format('truetype');}",
          font.familyName.c_str(), font.familyName.c_str(), font.path.c_str());
  } else if (!isDefaultFamily && !fonts.fontFamilyUrl.empty()) {  // nothing to declare without a file
    fontFaces = MiscUtils::stringWithFormat(
        "@font-face {font-family: '%s';font-style: normal;src: url('%s') format('truetype');}",
        fonts.fontFamily.c_str(), fonts.fontFamilyUrl.c_str());
  }

  std::string bodyRule =
      MiscUtils::stringWithFormat("%sbody{-webkit-text-size-adjust: %d%%;color:%s;margin:0;border:0;padding:0; %s}",
                                  fontFaces.c_str(), settings.AppearanceTextSize, color.c_str(), family.c_str());
  // The p rule is left open by the first piece and closed by the last, so the order of the pieces
  // matters: paragraph spacing 10 and indention 2 end it with
  // "margin-bottom:10px;text-indent:2em}".
  return bodyRule +
         MiscUtils::stringWithFormat(
             "h1,h2,h3,h4,h5,h6,h7,div,span{line-height:100%%; %s } p { %s line-height:%d%%;text-align: "
             "justify;margin-top:0;",
             family.c_str(), family.c_str(), settings.LayoutLineSpacing) +
         MiscUtils::stringWithFormat("margin-bottom:%dpx;", settings.LayoutParagraphSpacing) +
         MiscUtils::stringWithFormat("text-indent:%dem} a{text-decoration:none;}", settings.LayoutParagraphIndention);
}
