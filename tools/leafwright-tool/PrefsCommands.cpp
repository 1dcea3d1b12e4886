// leafwright-tool's preference commands: fonts, convert, settings.
#include "Commands.h"

#include "prefs/AppSettings.h"
#include "prefs/MyFont.h"
#include "prefs/SettingKeys.h"
#include "reader/GbBigConverter.h"
#include "storage/MiscUtils.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The cases follow the order of the alternatives in SettingValue: index 0 is bool, 1 is int32_t, 2
// is float and anything else must be the string. If that order changes, this switch must change
// with it, because std::get throws when asked for an alternative the variant does not hold.
std::string settingText(const SettingValue& value) {
  switch (value.index()) {
    case 0: return std::get<bool>(value) ? "true" : "false";
    case 1: return std::to_string(std::get<int32_t>(value));
    case 2: {
      char text[32];
      // %g keeps six significant digits, so a stored 0.1f, which widens to about 0.100000001,
      // prints as 0.1.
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
      // Each test catches something different: empty text leaves end on the terminator just as a
      // full parse does, *end finds trailing characters as in "12x", errno reports a number too
      // big for long long, and the range test stops 3000000000, which fits long long but not
      // int32_t.
      if (text.empty() || *end || errno || number < std::numeric_limits<int32_t>::min() ||
          number > std::numeric_limits<int32_t>::max())
        return std::nullopt;
      return SettingValue(static_cast<int32_t>(number));
    }
    case SettingKind::Float: {
      errno = 0;
      char* end = nullptr;
      float number = std::strtof(text.c_str(), &end);
      // strtof also reads "inf" and "nan" without setting errno, hence the isfinite test; "1e50"
      // is too large for a float and is refused through errno.
      if (text.empty() || *end || errno || !std::isfinite(number)) return std::nullopt;
      return SettingValue(number);
    }
    case SettingKind::Text:
      return SettingValue(text);
  }
  return std::nullopt;
}

// How many bytes at the end of text start a UTF-8 sequence that the next block completes.
// A block may end only before such a lead byte: the conversion then sees every character
// whole, exactly as it would in one pass over the whole input.
size_t incompleteTail(const char* text, size_t size) {
  // Three bytes back are enough, since a UTF-8 sequence has at most four and one with all four
  // present is complete. For a block ending in E4 B8, B8 is skipped as a continuation byte, E4
  // announces three bytes but only two are there, so 2 is returned; with E4 B8 AD the length
  // equals back and the result is 0.
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    unsigned char byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0) == 0x80) continue;
    size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  // Reached for an empty block or when only continuation bytes were seen, as at the end of a
  // complete four-byte character; nothing is held back then.
  return 0;
}

}  // namespace

// Returns the byte count, 0 at the end of input, or a negative value once the error has been
// reported, so callers only need to stop. A read interrupted by a signal is repeated and never
// looks like a failure.
ssize_t readInput(char* buffer, size_t size) {
  for (;;) {
    ssize_t got = read(STDIN_FILENO, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fprintf(stderr, "leafwright-tool: cannot read standard input: %s\n", strerror(errno));
    return got;
  }
}

// write may take fewer bytes than it was given, as pipes often do, so the loop moves on by what
// was accepted until nothing is left. Empty text succeeds without a call.
bool writeOutput(const std::string& text) {
  const char* data = text.data();
  size_t size = text.size();
  while (size > 0) {
    ssize_t written = write(STDOUT_FILENO, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      fprintf(stderr, "leafwright-tool: cannot write standard output: %s\n", strerror(errno));
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

int runFonts(const Args& args) {
  std::optional<ParsedArgs> parsed = parseArgs("fonts", args, {.switches = {"--json"}});
  if (!parsed) return 2;
  std::vector<MyFont> fonts = MyFont::getExternalFontList();
  if (parsed->has("--json")) {
    nlohmann::json list = nlohmann::json::array();
    for (const MyFont& font : fonts) {
      list.push_back({{"font_family_name", jsonOrNull(font.font_family_name)},
                      {"font_name", jsonOrNull(font.font_name)},
                      {"friendly_name", font.friendly_name},
                      {"font_filepath", font.font_filepath}});
    }
    // Names and paths may hold bytes that are not valid UTF-8; the default strict handler would
    // throw on them, while replace puts U+FFFD in their place.
    printf("%s\n", list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
  }
  for (const MyFont& font : fonts) {
    printf("%s\t%s\t%s\n", font.friendly_name.c_str(), font.font_name.value_or("").c_str(),
           font.font_filepath.c_str());
  }
  return 0;
}

// Streams standard input to standard output in large blocks straight through the file
// descriptors: a character-wise stream would cost a locked call per byte.
int runConvert(const Args& args) {
  std::optional<ParsedArgs> parsed = parseArgs("convert", args, {.switches = {"--phrases"}, .valueFlags = {"--config"}});
  if (!parsed) return 2;
  // The untouched args are passed on, because runPhraseConvert parses them again for itself.
  if (parsed->has("--phrases")) return runPhraseConvert(args);
  if (parsed->has("--config")) return usageError("convert");

  const size_t kBlock = 1 << 20;
  std::string block(kBlock, '\0');
  size_t held = 0;
  for (;;) {
    // New bytes land right behind the ones held back from the last round. At most three are held,
    // so the requested size never reaches 0, which would make read return 0 and look like the end
    // of input.
    ssize_t got = readInput(block.data() + held, kBlock - held);
    if (got < 0) return 1;
    size_t size = held + static_cast<size_t>(got);
    // At the end of input no further bytes can complete a cut sequence, so whatever is held goes
    // to the converter as it stands instead of being dropped.
    held = got == 0 ? 0 : incompleteTail(block.data(), size);
    if (!writeOutput(GbBigConverter::GbToBig(std::string_view(block.data(), size - held)))) return 1;
    if (got == 0) return 0;
    // Source and target can overlap after a short read: with size 4 and held 3, bytes 1 to 3 move
    // to 0 to 2. That is why this is memmove and not memcpy.
    memmove(block.data(), block.data() + size - held, held);
  }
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
    // A key with no stored value prints the default from its SettingKeys row, so get answers for
    // every known key.
    printf("%s\n", settingText(AppSettings::getSetting(key).value_or(row->defaultValue)).c_str());
    return 0;
  }
  // The row's kind decides how the word is read: "1" becomes true for a Bool key but the number 1
  // for an Int key. Text that does not fit ends with status 2 like other usage errors, while a
  // failed store below gives 1.
  std::optional<SettingValue> value = parseSetting(row->kind, args[2]);
  if (!value) {
    fprintf(stderr, "leafwright-tool: setting '%s' takes a %s value, not '%s'\n", key.c_str(),
            std::string(SettingKeys::kindName(row->kind)).c_str(), args[2].c_str());
    return 2;
  }
  if (!AppSettings::setSetting(key, *value)) {
    fprintf(stderr, "leafwright-tool: could not store setting '%s'\n", key.c_str());
    return 1;
  }
  return 0;
}
