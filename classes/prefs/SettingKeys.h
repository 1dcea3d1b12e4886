// The one table of Leafwright's settings: every key the program reads or writes, its kind
// and its default. Every settings accessor reads through this table, so a key has the same
// default everywhere; a key missing from it is not a setting of Leafwright.
#pragma once

#include "platform/SettingsStore.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The kinds in the order of SettingValue's alternatives: kind == SettingValue::index().
enum class SettingKind { Bool, Int, Float, Text };

struct SettingKey {
  std::string_view name;
  SettingKind kind;
  SettingValue defaultValue;
};

class SettingKeys {
 public:
  // The base URLs the Common preferences offer for the catalog server, default first.
  static constexpr std::string_view kDefaultBookStoreUrl = "https://catalog.leafwright.org";
  static constexpr std::string_view kAlternativeBookStoreUrl = "https://mirror.catalog.leafwright.org";

  // Every key, in the order the settings table lists them.
  static const std::vector<SettingKey>& all();
  // The row of name; nullptr for a key that is not in the table.
  static const SettingKey* find(std::string_view name);

  static std::string_view kindName(SettingKind kind);  // "bool", "int", "float", "text"
};

// A key of the table with its kind, so that a get or set of the wrong kind does not compile.
// The names are the file's keys; Keys:: holds one constant per row of the table.
template <typename T>
struct TypedKey {
  std::string_view name;
};

namespace Keys {
inline constexpr TypedKey<bool> CommonAutoSync{"leafwrightCommonAutoSync"};
inline constexpr TypedKey<int32_t> LatestSyncTime{"leafwrightLatestSyncTime"};
inline constexpr TypedKey<std::string> CommonBookStoreUrl{"leafwrightCommonBookStoreUrl"};
inline constexpr TypedKey<bool> CommonPinchToAdjustTextSize{"leafwrightCommonPinchToAdjustTextSize"};
inline constexpr TypedKey<bool> CommonVerticalSwipeToAdjustBrightness{"leafwrightCommonVerticalSwipeToAdjustBrightness"};
inline constexpr TypedKey<bool> CommonDisableAutoRotation{"leafwrightCommonDisableAutoRotation"};
inline constexpr TypedKey<bool> CommonDisableSleep{"leafwrightCommonDisableSleep"};
inline constexpr TypedKey<bool> CommonPagingAnimate{"leafwrightCommonPagingAnimate"};
inline constexpr TypedKey<float> ScreenBrightness{"leafwrightScreenBrightness"};
inline constexpr TypedKey<bool> LockOrientation{"leafwrightLockOrientation"};
inline constexpr TypedKey<int32_t> LockedOrientationsStatus{"leafwrightLockedOrientationsStatus"};
inline constexpr TypedKey<bool> VerticalMode{"leafwrightVerticalMode"};
inline constexpr TypedKey<std::string> VerticalModeConversion{"leafwrightVerticalModeConversion"};
inline constexpr TypedKey<bool> FullScreenMode{"leafwrightFullScreenMode"};
inline constexpr TypedKey<bool> NightMode{"leafwrightNightMode"};
inline constexpr TypedKey<int32_t> AppearanceTextSize{"leafwrightAppearanceTextSize"};
inline constexpr TypedKey<std::string> AppearanceFontfamily{"leafwrightAppearanceFontfamily"};
inline constexpr TypedKey<bool> AppearanceUseMultiFontfamily{"leafwrightAppearanceUseMultiFontfamily"};
inline constexpr TypedKey<std::string> AppearanceFontfamilyUrl{"leafwrightAppearanceFontfamilyUrl"};
inline constexpr TypedKey<bool> AppearanceUseDefaultBackground{"leafwrightAppearanceUseDefaultBackground"};
inline constexpr TypedKey<std::string> AppearanceBackground{"leafwrightAppearanceBackground"};
inline constexpr TypedKey<bool> AppearanceShowHeader{"leafwrightAppearanceShowHeader"};
inline constexpr TypedKey<bool> AppearanceShowFooter{"leafwrightAppearanceShowFooter"};
inline constexpr TypedKey<int32_t> LayoutMargins{"leafwrightLayoutMargings"};
inline constexpr TypedKey<int32_t> LayoutLineSpacing{"leafwrightLayoutLineSpacing"};
inline constexpr TypedKey<int32_t> LayoutParagraphSpacing{"leafwrightLayoutParagraphSpacing"};
inline constexpr TypedKey<int32_t> LayoutParagraphIndention{"leafwrightLayoutParagraphIndention"};
inline constexpr TypedKey<std::string> DictionaryServer{"leafwrightDictionaryServer"};
inline constexpr TypedKey<int32_t> SortType{"sortType"};
inline constexpr TypedKey<int32_t> WindowWidth{"leafwrightWindowWidth"};
inline constexpr TypedKey<int32_t> WindowHeight{"leafwrightWindowHeight"};
inline constexpr TypedKey<std::string> ReaderBook{"leafwrightReaderBook"};
inline constexpr TypedKey<std::string> CatalogUsername{"catalogUsername"};
}  // namespace Keys
