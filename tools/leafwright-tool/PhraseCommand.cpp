// leafwright-tool's convert --phrases: simplified to traditional Chinese through OpenCC's
// phrase dictionaries.
#include "Commands.h"

#include "prefs/AppSettings.h"
#include "reader/PhraseConverter.h"
#include "storage/MiscUtils.h"

int runPhraseConvert(const Args& args) {
  std::optional<ParsedArgs> parsed = parseArgs("convert", args, {.switches = {"--phrases"}, .valueFlags = {"--config"}});
  if (!parsed) return 2;
  std::optional<std::string> config = parsed->value("--config");
  if (!parsed->has("--phrases") || (config && !PhraseConverter::isKnownConfig(*config))) return usageError("convert");

  // A phrase may span any two blocks: the whole input is converted at once.
  const size_t kBlock = 1 << 20;
  std::string block(kBlock, '\0');
  std::string text;
  for (ssize_t got; (got = readInput(block.data(), kBlock)) != 0;) {
    if (got < 0) return 1;
    text.append(block.data(), static_cast<size_t>(got));
  }
  // Without --config, the reader's own choice.
  const std::string name = config.value_or(AppSettings::getStringSetting("leafwrightVerticalModeConversion"));
  return writeOutput(PhraseConverter::shared(name).convert(text)) ? 0 : 1;
}
