// The commands that need the catalog server, the keyring or the phrase dictionaries, in the
// build that links none of libsoup, libsecret and OpenCC: leafwright-tool-services runs them.
#include "Commands.h"

namespace {

const char kServices[] = "leafwright-tool-services";

}  // namespace

int runFeed(const Args& args) { return handOver(kServices, "feed", args); }

int runDownload(const Args& args) { return handOver(kServices, "download", args); }

int runServeCatalog(const Args& args) { return handOver(kServices, "serve-catalog", args); }

int runSync(const Args& args) { return handOver(kServices, "sync", args); }

int runCatalogs(const Args& args) { return handOver(kServices, "catalogs", args); }

int runPhraseConvert(const Args& args) { return handOver(kServices, "convert", args); }
