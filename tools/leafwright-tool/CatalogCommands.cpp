// leafwright-tool's catalog command that talks to no server: user-agent.
#include "Commands.h"

#include "catalog/ClientIdentity.h"
#include "storage/MiscUtils.h"

#include <cstdio>

int runUserAgent(const Args& args) {
  if (!parseArgs("user-agent", args, {})) return 2;
  printf("%s\n", ClientIdentity::getUserAgent().c_str());
  return 0;
}
