// PhraseConverter: simplified-to-traditional Chinese conversion that reads phrases, not
// single characters, as OpenCC does (头发 becomes 頭髮 "hair", not 頭發 "send hair"). It
// serves the reader's vertical mode, whose setting "leafwrightVerticalModeConversion"
// names one of the configurations: "s2t" (the default), "s2tw" (Taiwan forms), "s2hk"
// (Hong Kong forms) or "table", the one-for-one table of GbBigConverter::GbToBig.
//
// OpenCC's configuration and dictionaries are compiled once into a PhraseDictionary, which
// gives OpenCC's result in a fraction of its time. When they cannot be loaded the
// converter says so in one log line and converts as GbToBig does instead, so a chapter is
// always converted as far as it can be.
//
// Callers may rely on: markup is never touched (tags with their names and attribute
// values, comments, declarations, and the contents of script and style elements), and
// characters outside Chinese pass through unchanged. Converting does not change the
// converter, so one converter may serve several threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class PhraseDictionary;

class PhraseConverter {
 public:
  // Where Debian's OpenCC packages put the configurations and dictionaries.
  static constexpr std::string_view kDataFolder = "/usr/share/opencc";
  static constexpr std::string_view kDefaultConfig = "s2t";
  static constexpr std::string_view kTableConfig = "table";

  // "s2t", "s2tw", "s2hk" or "table".
  static bool isKnownConfig(std::string_view config);

  // Loads config ("<config>.json" in dataFolder). An unknown config is taken as "s2t".
  explicit PhraseConverter(std::string_view config, std::string_view dataFolder = kDataFolder);
  ~PhraseConverter();
  PhraseConverter(const PhraseConverter&) = delete;
  PhraseConverter& operator=(const PhraseConverter&) = delete;

  // One converter per configuration for the whole process, loaded on first use, so the
  // dictionaries are read (and a failure is logged) once. Safe from any thread.
  static const PhraseConverter& shared(std::string_view config);
  // Starts loading shared(config) on a thread of its own, so that the first chapter to
  // need it does not wait for all of the load.
  static void preload(std::string_view config);

  // The configuration in use, and whether phrases are read (false for "table" and after a
  // failed load).
  const std::string& config() const { return config_; }
  bool usesPhrases() const { return phrases_ != nullptr; }

  // Plain UTF-8 text. Bytes that are not well-formed UTF-8 are kept as they are.
  std::string convert(std::string_view text) const;
  // An HTML or XHTML document: only the text between the markup is converted.
  std::string convertMarkup(std::string_view html) const;

 private:
  std::string config_;
  std::unique_ptr<PhraseDictionary> phrases_;
  const PhraseDictionary* table_;
};
