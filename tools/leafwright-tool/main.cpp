// leafwright-tool: a command-line front end over the library classes, for scripts and for
// checking a library without a display. Works on $LEAFWRIGHT_HOME when it is set.
#include "Commands.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One table drives dispatch in main, the full usage list and the single line from usageError. The
// name here must match the string a command passes to parseArgs or usageError, otherwise its usage
// line is not found and nothing is printed.
const ToolCommand kCommands[] = {
    {"import", "import FILE...", runImport},
    {"scan", "scan", runScan},
    {"list", "list [--sort N] [--json]", runList},
    {"chapters", "chapters BOOKID [--json]", runChapters},
    {"contents", "contents BOOKID [--json]", runContents},
    {"delete", "delete BOOKID", runDelete},
    {"fonts", "fonts [--json]", runFonts},
    {"convert", "convert [--phrases [--config s2t|s2tw|s2hk|table]] < TEXT", runConvert},
    {"settings", "settings get KEY | settings set KEY VALUE", runSettings},
    {"render", "render BOOKID [--width W --height H] [--chapter N] [--page P | --percent F] [--next K] [--vertical] [--night] [--out FILE.png | --all-pages --out-dir DIR] [--json]", runRender},
    {"feed", "feed FILE_OR_URL [--json]", runFeed},
    {"download", "download BOOK_URL [--json]", runDownload},
    {"serve-catalog", "serve-catalog DIR [--port N] [--sync-folder FOLDER]", runServeCatalog},
    {"user-agent", "user-agent", runUserAgent},
    {"catalogs", "catalogs [list [--json] | add URL [NAME] | rename ID NAME | remove ID]", runCatalogs},
    {"sync", "sync [--json]", runSync},
};

int usage() {
  fprintf(stderr, "usage: leafwright-tool COMMAND [ARGS]\n");
  for (const ToolCommand& command : kCommands) fprintf(stderr, "  leafwright-tool %s\n", command.usage);
  return 2;
}

}  // namespace

// Keeps a missing text apart from an empty one: the first becomes null in the output, the second
// "".
nlohmann::json jsonOrNull(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// Looks in both places parseArgs stores options, so it answers for switches and for flags with a
// value alike.
bool ParsedArgs::has(const std::string& flag) const {
  return values.count(flag) || std::find(switches.begin(), switches.end(), flag) != switches.end();
}

std::optional<std::string> ParsedArgs::value(const std::string& flag) const {
  auto it = values.find(flag);
  return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// Sorts the arguments into words, switches and flag values in one pass. On failure the message and
// the usage line are already printed, so a caller only has to return 2.
std::optional<ParsedArgs> parseArgs(const char* command, const Args& args, const ArgGrammar& grammar) {
  auto named = [](const std::vector<std::string>& flags, const std::string& arg) {
    return std::find(flags.begin(), flags.end(), arg) != flags.end();
  };
  ParsedArgs parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only a leading "--" marks an option, so "-1" counts as a word.
    if (arg.rfind("--", 0) != 0) {
      parsed.words.push_back(arg);
      continue;
    }
    bool known = named(grammar.switches, arg) || named(grammar.valueFlags, arg);
    // A repeated option is refused instead of letting the last one win: "--port 1 --port 2" fails
    // at the second --port.
    if (!known || parsed.has(arg)) {
      fprintf(stderr, "leafwright-tool: %s: %s option '%s'\n", command, known ? "repeated" : "unknown", arg.c_str());
      usageError(command);
      return std::nullopt;
    }
    if (named(grammar.switches, arg)) {
      parsed.switches.push_back(arg);
      continue;
    }
    if (i + 1 == args.size()) {
      fprintf(stderr, "leafwright-tool: %s: option '%s' needs a value\n", command, arg.c_str());
      usageError(command);
      return std::nullopt;
    }
    // The next argument is taken whatever it looks like, so in "--config --phrases" the second
    // word is the value of --config. Advancing i keeps it from being read again as an option.
    parsed.values[arg] = args[++i];
  }
  if (parsed.words.size() < grammar.minWords || parsed.words.size() > grammar.maxWords) {
    usageError(command);
    return std::nullopt;
  }
  return parsed;
}

// Returns 2, the status for wrong usage, so that callers can report and leave in one statement.
int usageError(const char* command) {
  for (const ToolCommand& entry : kCommands)
    if (strcmp(entry.name, command) == 0) fprintf(stderr, "usage: leafwright-tool %s\n", entry.usage);
  return 2;
}

std::optional<int32_t> parseNumber(const std::string& text, int32_t min, int32_t max) {
  // strtoll would skip leading blanks, so the first character is checked here: " 5" and a lone "-"
  // are refused, "+5" and "-5" pass.
  if (text.empty() || !(g_ascii_isdigit(text[0]) || ((text[0] == '-' || text[0] == '+') && text.size() > 1)))
    return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long long number = strtoll(text.c_str(), &end, 10);
  // The whole text must be used up and the number must lie within both bounds: with a maximum of
  // 65535, "70000" and "80a" give nothing. As the bounds are int32_t themselves, the cast below
  // cannot lose digits.
  if (*end || errno == ERANGE || number < min || number > max) return std::nullopt;
  return static_cast<int32_t>(number);
}

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  for (const ToolCommand& command : kCommands) {
    // The command gets only what follows its name, an empty list when argc is 2, and its result
    // becomes the exit status.
    if (strcmp(argv[1], command.name) == 0) return command.run(Args(argv + 2, argv + argc));
  }
  fprintf(stderr, "leafwright-tool: unknown command '%s'\n", argv[1]);
  return usage();
}
