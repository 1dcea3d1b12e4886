// A snapshot of the settings that every page composition needs, taken by
// AppSettings::getAllSettings, which fills every field from the store or from the key's
// default. Nothing writes a record back into the store, and later changes to the store
// never reach a record already taken.
#pragma once

#include <cstdint>
#include <string>

struct Settings {
  std::string CommonBookStoreUrl;
  bool CommonDisableSleep = false;
  bool CommonVerticalSwipeToAdjustBrightness = false;
  bool CommonPinchToAdjustTextSize = false;
  int32_t AppearanceTextSize = 0;
  int32_t LayoutMargins = 0;  // from the key "leafwrightLayoutMargings"
  int32_t LayoutLineSpacing = 0;
  int32_t LayoutParagraphSpacing = 0;
  int32_t LayoutParagraphIndention = 0;
  bool NightMode = false;
  float ScreenBrightness = 0.0f;
};
