// The localized text table "Lang": resources/Lang/<language>.json, bundled as a resource.
// A key is looked up in the current language, then in English, then the key itself is shown.
#pragma once

#include <string>

class Lang {
 public:
  // The text for key; never empty for a non-empty key.
  static std::string get(const std::string& key);

  // The user's most preferred language as a code such as "en" or "zh-Hans", taken from
  // the locale environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG); "en" when none is set.
  static std::string currentLanguage();

  // Fills a text that carries exactly one integer placeholder ("%d").
  static std::string format(const std::string& key, int value);
  // Fills a text that carries exactly one text placeholder ("%@"); the value is taken as
  // it is, placeholders in it included.
  static std::string format(const std::string& key, const std::string& text);

 private:
  static std::string fill(const std::string& format, const std::string& placeholder, const std::string& value);
};
