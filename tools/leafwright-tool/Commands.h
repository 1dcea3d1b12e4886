// The subcommands of leafwright-tool. Each takes the words after its name and returns the
// process exit status; messages for the user go to stderr, results to stdout.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using Args = std::vector<std::string>;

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
int runDelete(const Args& args);

// Preference commands.
int runFonts(const Args& args);
int runConvert(const Args& args);
int runSettings(const Args& args);

// Reader commands.
int runRender(const Args& args);

// Catalog commands.
int runFeed(const Args& args);
int runUserAgent(const Args& args);

// Helpers shared by the commands.
// An absent text as JSON null, a present one as itself.
nlohmann::json jsonOrNull(const std::optional<std::string>& text);
bool hasFlag(const Args& args, const std::string& flag);
// The value after flag ("--sort 2"), or fallback.
std::string flagValue(const Args& args, const std::string& flag, const std::string& fallback);
// The words that are neither flags nor flag values; valueFlags names flags that take a value.
Args positional(const Args& args, const std::vector<std::string>& valueFlags);
