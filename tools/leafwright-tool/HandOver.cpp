// Hands a command line over to another build of leafwright-tool in the tool's own folder,
// which runs it in this same process: each build links only the libraries its own commands
// need, so that those start without loading the others.
#include "Commands.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

int handOver(const char* executable, const char* command, const Args& args) {
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    fprintf(stderr, "leafwright-tool: cannot find its own folder: %s\n", strerror(errno));
    return 1;
  }
  std::string path(self, static_cast<size_t>(length));
  path = path.substr(0, path.find_last_of('/') + 1) + executable;
  std::vector<char*> argv{path.data(), const_cast<char*>(command)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  fflush(nullptr);
  execv(path.c_str(), argv.data());
  fprintf(stderr, "leafwright-tool: cannot start %s: %s\n", path.c_str(), strerror(errno));
  return 1;
}
