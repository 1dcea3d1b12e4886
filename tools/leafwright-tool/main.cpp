// leafwright-tool: a command-line front end over the library classes, for scripts and for
// checking a library without a display. Works on $LEAFWRIGHT_HOME when it is set.
#include "Commands.h"

#include <cstdio>
#include <cstring>

namespace {

const ToolCommand kCommands[] = {
    {"import", "import FILE...", runImport},
    {"scan", "scan", runScan},
    {"list", "list [--sort N] [--json]", runList},
    {"chapters", "chapters BOOKID [--json]", runChapters},
    {"delete", "delete BOOKID", runDelete},
    {"fonts", "fonts [--json]", runFonts},
    {"convert", "convert < TEXT", runConvert},
    {"settings", "settings get KEY | settings set KEY VALUE", runSettings},
    {"render", "render BOOKID [--width W --height H] [--chapter N] [--page P | --percent F] [--next K] [--vertical] [--night] [--out FILE.png] [--json]", runRender},
    {"feed", "feed FILE_OR_URL [--json]", runFeed},
    {"user-agent", "user-agent", runUserAgent},
};

int usage() {
  fprintf(stderr, "usage: leafwright-tool COMMAND [ARGS]\n");
  for (const ToolCommand& command : kCommands) fprintf(stderr, "  leafwright-tool %s\n", command.usage);
  return 2;
}

}  // namespace

nlohmann::json jsonOrNull(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

bool hasFlag(const Args& args, const std::string& flag) {
  for (const std::string& arg : args)
    if (arg == flag) return true;
  return false;
}

std::string flagValue(const Args& args, const std::string& flag, const std::string& fallback) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == flag) return args[i + 1];
  return fallback;
}

Args positional(const Args& args, const std::vector<std::string>& valueFlags) {
  Args result;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) == 0) {
      for (const std::string& flag : valueFlags)
        if (flag == arg) ++i;
      continue;
    }
    result.push_back(arg);
  }
  return result;
}

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  for (const ToolCommand& command : kCommands) {
    if (strcmp(argv[1], command.name) == 0) return command.run(Args(argv + 2, argv + argc));
  }
  fprintf(stderr, "leafwright-tool: unknown command '%s'\n", argv[1]);
  return usage();
}
