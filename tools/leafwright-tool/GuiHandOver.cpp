// The commands that need the screens (render) or their dialogs (download), in a build
// without them: leafwright-tool-gui runs them.
#include "Commands.h"

namespace {

const char kGui[] = "leafwright-tool-gui";

}  // namespace

int runRender(const Args& args) { return handOver(kGui, "render", args); }

int runDownload(const Args& args) { return handOver(kGui, "download", args); }
