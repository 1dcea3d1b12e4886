#include "Commands.h"

int runImport(const Args&) { return 1; }
int runScan(const Args&) { return 1; }
int runList(const Args&) { return 1; }
int runChapters(const Args&) { return 1; }
int runDelete(const Args&) { return 1; }
