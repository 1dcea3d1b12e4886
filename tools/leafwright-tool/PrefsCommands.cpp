// leafwright-tool's preference commands: fonts, convert, settings.
#include "Commands.h"

#include "prefs/MyFont.h"
#include "prefs/SettingKeys.h"
#include "reader/GbBigConverter.h"
#include "reader/PhraseConverter.h"
#include "storage/MiscUtils.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <limits>

namespace {

std::string settingText(const SettingValue& value) {
  switch (value.index()) {
    case 0: return std::get<bool>(value) ? "true" : "false";
    case 1: return std::to_string(std::get<int32_t>(value));
    case 2: {
      char text[32];
      snprintf(text, sizeof text, "%g", static_cast<double>(std::get<float>(value)));
      return text;
    }
    default: return std::get<std::string>(value);
  }
}

// The value of text as the key's kind; nothing when text is not one.
std::optional<SettingValue> parseSetting(SettingKind kind, const std::string& text) {
  switch (kind) {
    case SettingKind::Bool:
      if (text == "true" || text == "1") return SettingValue(true);
      if (text == "false" || text == "0") return SettingValue(false);
      return std::nullopt;
    case SettingKind::Int: {
      errno = 0;
      char* end = nullptr;
      long long number = std::strtoll(text.c_str(), &end, 10);
      if (text.empty() || *end || errno || number < std::numeric_limits<int32_t>::min() ||
          number > std::numeric_limits<int32_t>::max())
        return std::nullopt;
      return SettingValue(static_cast<int32_t>(number));
    }
    case SettingKind::Float: {
      errno = 0;
      char* end = nullptr;
      float number = std::strtof(text.c_str(), &end);
      if (text.empty() || *end || errno || !std::isfinite(number)) return std::nullopt;
      return SettingValue(number);
    }
    case SettingKind::Text:
      return SettingValue(text);
  }
  return std::nullopt;
}

}  // namespace

int runFonts(const Args& args) {
  std::optional<ParsedArgs> parsed = parseArgs("fonts", args, {.switches = {"--json"}});
  if (!parsed) return 2;
  std::vector<MyFont> fonts = MiscUtils::getExternalFontList();
  if (parsed->has("--json")) {
    nlohmann::json list = nlohmann::json::array();
    for (const MyFont& font : fonts) {
      list.push_back({{"font_family_name", jsonOrNull(font.font_family_name)},
                      {"font_name", jsonOrNull(font.font_name)},
                      {"friendly_name", font.friendly_name},
                      {"font_filepath", font.font_filepath}});
    }
    printf("%s\n", list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
  }
  for (const MyFont& font : fonts) {
    printf("%s\t%s\t%s\n", font.friendly_name.c_str(), font.font_name.value_or("").c_str(),
           font.font_filepath.c_str());
  }
  return 0;
}

int runConvert(const Args& args) {
  std::optional<ParsedArgs> parsed = parseArgs("convert", args, {.switches = {"--phrases"}, .valueFlags = {"--config"}});
  if (!parsed) return 2;
  bool phrases = parsed->has("--phrases");
  std::optional<std::string> config = parsed->value("--config");
  if (config && (!phrases || !PhraseConverter::isKnownConfig(*config))) return usageError("convert");
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  // Without --config, the reader's own choice.
  std::string converted =
      phrases ? PhraseConverter::shared(config.value_or(MiscUtils::getStringSetting("leafwrightVerticalModeConversion")))
                    .convert(text)
              : GbBigConverter::GbToBig(text);
  fwrite(converted.data(), 1, converted.size(), stdout);
  return 0;
}

int runSettings(const Args& args) {
  bool get = args.size() == 2 && args[0] == "get";
  bool set = args.size() == 3 && args[0] == "set";
  // A value may itself start with "--", so the words are taken as they are.
  if (!get && !set) return usageError("settings");
  const std::string& key = args[1];
  const SettingKey* row = SettingKeys::find(key);
  if (!row) {
    fprintf(stderr, "leafwright-tool: unknown setting '%s'\n", key.c_str());
    return 2;
  }
  if (get) {
    printf("%s\n", settingText(MiscUtils::getSetting(key).value_or(row->defaultValue)).c_str());
    return 0;
  }
  std::optional<SettingValue> value = parseSetting(row->kind, args[2]);
  if (!value) {
    fprintf(stderr, "leafwright-tool: setting '%s' takes a %s value, not '%s'\n", key.c_str(),
            std::string(SettingKeys::kindName(row->kind)).c_str(), args[2].c_str());
    return 2;
  }
  if (!MiscUtils::setSetting(key, *value)) {
    fprintf(stderr, "leafwright-tool: could not store setting '%s'\n", key.c_str());
    return 1;
  }
  return 0;
}
