// Shared set-up of the fuzz harnesses: a private library folder for the whole run, and
// ZIP packages written from memory.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A folder of the process's own, removed when it exits.
const std::string& fuzzScratchFolder();

// Points LEAFWRIGHT_HOME at a scratch folder (once per process), creates the
// library schema and silences the log: a fuzz run writes millions of lines otherwise.
void prepareFuzzLibrary();

// Writes a ZIP archive holding entries (name, bytes) in order; false when it cannot.
bool writeFuzzZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries);

// Imports the package bytes as a fresh book, then removes the book again, so that a long
// run keeps the library small.
void importFuzzPackage(const std::string& bytes);
