// TextStyle: the text rules of the reading style (font declarations, body, headings and
// paragraphs) as a pure function of a settings snapshot and the chosen fonts. The reader's
// chapter composition and the preferences' live preview both write their text rules through
// composeTextRules, so the preview shows exactly what the page will.
#pragma once

#include <string>
#include <vector>

#include "prefs/Settings.h"

class TextStyle {
 public:
  // An external font as the rules declare it.
  struct StyleFont {
    std::string familyName;
    std::string path;
  };

  // The fonts the rules name and declare.
  struct Fonts {
    std::string fontFamily = "default";  // "leafwrightAppearanceFontfamily"
    std::string fontFamilyUrl;           // "leafwrightAppearanceFontfamilyUrl"; empty: named, not declared
    bool useMultiFontFamily = false;     // "leafwrightAppearanceUseMultiFontfamily"
    std::vector<StyleFont> externalFonts;  // every external font, only with useMultiFontFamily
  };

  // The fonts as the settings store and the documents folder hold them now.
  static Fonts storedFonts();
  // The body rule (after the font declarations) and the heading and paragraph rules.
  static std::string composeTextRules(const Settings& settings, const Fonts& fonts);
};
