// The subcommands of leafwright-tool. Each takes the words after its name and returns the
// process exit status; messages for the user go to stderr, results to stdout.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

using Args = std::vector<std::string>;

class DbUtils;

struct ToolCommand {
  const char* name;
  const char* usage;
  int (*run)(const Args& args);
};

// Library commands.
int runImport(const Args& args);
int runScan(const Args& args);
int runList(const Args& args);
int runChapters(const Args& args);
int runContents(const Args& args);
int runDelete(const Args& args);

// Preference commands.
int runFonts(const Args& args);
int runConvert(const Args& args);
// convert --phrases: the whole command line of convert, read again by its grammar.
int runPhraseConvert(const Args& args);
int runSettings(const Args& args);

// Reader commands.
int runRender(const Args& args);

// Catalog commands.
int runFeed(const Args& args);
int runDownload(const Args& args);
int runServeCatalog(const Args& args);
int runUserAgent(const Args& args);
int runCatalogs(const Args& args);

// Synchronisation commands.
int runSync(const Args& args);

// Helpers shared by the commands.
// Creates the library's tables, as the library screen does when it loads; false, after
// "leafwright-tool: <database file>: <SQLite's reason>" on stderr, when the database cannot
// be opened or read. A broken library must never pass for an empty one.
bool openLibrary(DbUtils& db);
// False, after the same message, when a statement on db has failed since it was opened.
bool libraryAnswered(const DbUtils& db);
// An absent text as JSON null, a present one as itself.
nlohmann::json jsonOrNull(const std::optional<std::string>& text);

// What a command accepts: flags that stand alone, flags that take the next word as their
// value, and how many other words.
struct ArgGrammar {
  std::vector<std::string> switches;
  std::vector<std::string> valueFlags;
  size_t minWords = 0;
  size_t maxWords = 0;
};

// A command line read by its command's grammar.
struct ParsedArgs {
  Args words;
  std::vector<std::string> switches;
  std::map<std::string, std::string> values;
  bool has(const std::string& flag) const;
  std::optional<std::string> value(const std::string& flag) const;
};

// Nothing, after the command's usage line on stderr, for a flag the grammar does not name,
// a value flag without its value, a flag given twice or a count of words outside the range.
std::optional<ParsedArgs> parseArgs(const char* command, const Args& args, const ArgGrammar& grammar);
// Writes "usage: leafwright-tool" and the command's usage to stderr; returns 2, the status
// of every bad command line.
int usageError(const char* command);
// The whole of text as a decimal number within [min, max]; nothing otherwise.
std::optional<int32_t> parseNumber(const std::string& text, int32_t min, int32_t max);
// One read of standard input: the bytes read, 0 at its end, -1 after an error (reported).
ssize_t readInput(char* buffer, size_t size);
// Writes text whole to standard output; false after an error (reported).
bool writeOutput(const std::string& text);
// Runs command with args in the build of the tool named executable, in the tool's own
// folder, in place of this process; returns only on failure (reported), with status 1.
int handOver(const char* executable, const char* command, const Args& args);
