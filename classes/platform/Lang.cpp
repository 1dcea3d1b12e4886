/*
 * Picks a language code from the locale environment and looks texts up in JSON tables, one per
 * language. Each lookup reads the environment afresh, then tries the full code, its part before
 * the hyphen and English, through a cache that loads a table on first use. A mutex guards that
 * cache; formatting replaces one placeholder in the text found.
 */
#include "platform/Lang.h"

#include "platform/Log.h"
#include "platform/Resources.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

namespace {

using Table = std::map<std::string, std::string>;

Table loadTable(const std::string& language) {
  Table table;
  // Most languages have no table of their own; they fall back to English without a word.
  if (!Resources::exists("Lang/" + language + ".json")) return table;
  std::string bytes = Resources::load("Lang/" + language + ".json");
  if (bytes.empty()) return table;
  // With exceptions turned off, malformed JSON comes back as a discarded value, which is not an
  // object and so takes the logged path below.
  nlohmann::json json = nlohmann::json::parse(bytes, nullptr, false);
  if (!json.is_object()) {
    logLine("Lang table %s is not a JSON object", language.c_str());
    return table;
  }
  for (auto& [key, value] : json.items()) {
    if (value.is_string()) table[key] = value.get<std::string>();
  }
  return table;
}

const Table& tableFor(const std::string& language) {
  static std::mutex mutex;
  static std::map<std::string, Table> tables;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = tables.find(language);
  // A missing or malformed table is cached as an empty one, so it is not read or logged again. The
  // returned reference outlives the lock because std::map does not move its entries and none is
  // erased.
  if (it == tables.end()) it = tables.emplace(language, loadTable(language)).first;
  return it->second;
}

// Maps a POSIX locale name ("zh_CN.UTF-8", "pt_BR", "de") to a language code.
std::string languageCode(std::string locale) {
  // "zh_TW.UTF-8" is cut to "zh_TW" and becomes "zh-Hant"; "pt_BR" becomes "pt-BR".
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return "";
  std::string language = locale.substr(0, locale.find('_'));
  std::string region = locale.find('_') == std::string::npos ? "" : locale.substr(locale.find('_') + 1);
  if (language == "zh") {
    return (region == "TW" || region == "HK" || region == "MO") ? "zh-Hant" : "zh-Hans";
  }
  return region.empty() ? language : language + "-" + region;
}

}  // namespace

std::string Lang::currentLanguage() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = g_getenv(name);
    if (!value || !*value) continue;
    // LANGUAGE is a colon-separated preference list; the first entry is the most preferred.
    std::string first(value);
    first = first.substr(0, first.find(':'));
    std::string code = languageCode(first);
    // "C" and "POSIX" give an empty code, which passes the choice on to the next variable.
    if (!code.empty()) return code;
  }
  return "en";
}

std::string Lang::get(const std::string& key) {
  std::string language = currentLanguage();
  // For "pt-BR" the tables tried are "pt-BR", "pt" and "en".
  for (const std::string& candidate : {language, language.substr(0, language.find('-')), std::string("en")}) {
    const Table& table = tableFor(candidate);
    auto it = table.find(key);
    if (it != table.end()) return it->second;
  }
  return key;
}

std::string Lang::format(const std::string& key, int value) { return fill(get(key), "%d", std::to_string(value)); }

std::string Lang::format(const std::string& key, const std::string& text) { return fill(get(key), "%@", text); }

std::string Lang::fill(const std::string& format, const std::string& placeholder, const std::string& value) {
  std::string::size_type at = format.find(placeholder);
  if (at == std::string::npos) return format;
  return format.substr(0, at) + value + format.substr(at + placeholder.size());
}
