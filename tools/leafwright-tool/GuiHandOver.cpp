// The commands of leafwright-tool that need the screens: this build has none of them linked
// (it starts without loading GTK or WebKit), so it hands the whole command line over to
// leafwright-tool-gui in its own folder, which runs it in this same process.
#include "Commands.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

int handOver(const char* command, const Args& args) {
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    fprintf(stderr, "leafwright-tool: cannot find its own folder: %s\n", strerror(errno));
    return 1;
  }
  std::string path(self, static_cast<size_t>(length));
  path = path.substr(0, path.find_last_of('/') + 1) + "leafwright-tool-gui";
  std::vector<char*> argv{path.data(), const_cast<char*>(command)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  fflush(nullptr);
  execv(path.c_str(), argv.data());
  fprintf(stderr, "leafwright-tool: cannot start %s: %s\n", path.c_str(), strerror(errno));
  return 1;
}

}  // namespace

int runRender(const Args& args) { return handOver("render", args); }

int runDownload(const Args& args) { return handOver("download", args); }
