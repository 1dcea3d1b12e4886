// The one table of Leafwright's settings: every key the program reads or writes, its kind
// and its default. Every settings accessor reads through this table, so a key has the same
// default everywhere; a key missing from it is not a setting of Leafwright.
#pragma once

#include "platform/SettingsStore.h"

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
