#include "prefs/SettingKeys.h"

const std::vector<SettingKey>& SettingKeys::all() {
  using K = SettingKind;
  static const std::vector<SettingKey> keys = {
      {"leafwrightCommonAutoSync", K::Bool, true},
      {"leafwrightLatestSyncTime", K::Int, int32_t{0}},
      {"leafwrightCommonBookStoreUrl", K::Text, std::string(kDefaultBookStoreUrl)},
      {"leafwrightCommonPinchToAdjustTextSize", K::Bool, true},
      {"leafwrightCommonVerticalSwipeToAdjustBrightness", K::Bool, true},
      {"leafwrightCommonDisableAutoRotation", K::Bool, true},
      {"leafwrightCommonDisableSleep", K::Bool, true},
      {"leafwrightCommonPagingAnimate", K::Bool, true},
      {"leafwrightScreenBrightness", K::Float, 0.0f},
      {"leafwrightLockOrientation", K::Bool, false},
      {"leafwrightLockedOrientationsStatus", K::Int, int32_t{1}},
      {"leafwrightVerticalMode", K::Bool, false},
      // How vertical mode turns simplified characters into traditional ones: "s2t", "s2tw",
      // "s2hk" (by phrase) or "table" (one character for one).
      {"leafwrightVerticalModeConversion", K::Text, std::string("s2t")},
      {"leafwrightFullScreenMode", K::Bool, false},
      {"leafwrightNightMode", K::Bool, false},
      // Whether the reader's day/night switch has been used: until then night mode also
      // follows the desktop's dark style.
      {"leafwrightNightModeChosen", K::Bool, false},
      {"leafwrightAppearanceTextSize", K::Int, int32_t{140}},
      {"leafwrightAppearanceFontfamily", K::Text, std::string("default")},
      {"leafwrightAppearanceUseMultiFontfamily", K::Bool, false},
      {"leafwrightAppearanceFontfamilyUrl", K::Text, std::string()},
      {"leafwrightAppearanceUseDefaultBackground", K::Bool, true},
      {"leafwrightAppearanceBackground", K::Text, std::string("default")},
      {"leafwrightAppearanceShowHeader", K::Bool, true},
      {"leafwrightAppearanceShowFooter", K::Bool, true},
      {"leafwrightLayoutMargings", K::Int, int32_t{15}},
      {"leafwrightLayoutLineSpacing", K::Int, int32_t{130}},
      {"leafwrightLayoutParagraphSpacing", K::Int, int32_t{10}},
      {"leafwrightLayoutParagraphIndention", K::Int, int32_t{2}},
      // The DICT server the reader's dictionary asks: "host" or "host:port".
      {"leafwrightDictionaryServer", K::Text, std::string("127.0.0.1:2628")},
      {"sortType", K::Int, int32_t{0}},
      {"leafwrightWindowWidth", K::Int, int32_t{0}},
      {"leafwrightWindowHeight", K::Int, int32_t{0}},
      // The book the reader showed when the application last ended; empty when it ended in
      // the library.
      {"leafwrightReaderBook", K::Text, std::string()},
      {"catalogUsername", K::Text, std::string()},
  };
  return keys;
}

const SettingKey* SettingKeys::find(std::string_view name) {
  // A linear search with an exact, case-sensitive comparison. If a name were listed twice, the
  // first row would win.
  for (const SettingKey& key : all())
    if (key.name == name) return &key;
  return nullptr;
}

std::string_view SettingKeys::kindName(SettingKind kind) {
  switch (kind) {
    case SettingKind::Bool: return "bool";
    case SettingKind::Int: return "int";
    case SettingKind::Float: return "float";
    case SettingKind::Text: return "text";
  }
  // Reached only by a value outside the four enumerators, such as one cast from a bad integer.
  return "";
}
