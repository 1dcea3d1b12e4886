// The command that needs the screens, in a build without them: leafwright-tool-gui runs it.
#include "Commands.h"

int runRender(const Args& args) { return handOver("leafwright-tool-gui", "render", args); }
