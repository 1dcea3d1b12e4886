// The files one command line hands over (`leafwright FILE...`, typed at this process or at a
// second one that passes them here): the command line stays open until every file's import
// has finished, then prints one line per file that was not imported, the same words in
// either process, and ends with status 1 when there was one. A second instance's process
// waits for that and exits with the status; this process keeps it for its own exit.
#pragma once

#include "ingest/ImportResult.h"

#include <giomm/applicationcommandline.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class HandedFiles {
 public:
  struct Outcome {
    int status = 0;
    // One "leafwright: PATH: not imported: REASON" line per refused file, in the order named.
    std::string message;
  };
  // What the command line says for results[i] of paths[i]; a missing result counts as not
  // imported for want of a readable file.
  static Outcome outcome(const std::vector<std::string>& paths, const std::vector<ImportResult>& results);

  // Waits for one result per path of command. localStatus gets a non-zero status of a
  // command line typed at this process (whose own exit it decides).
  HandedFiles(Glib::RefPtr<Gio::ApplicationCommandLine> command, std::vector<std::string> paths,
              std::function<void(int status)> localStatus);
  // Records the import of paths[index]; the last one ends the command line.
  void took(size_t index, const ImportResult& result);

 private:
  Glib::RefPtr<Gio::ApplicationCommandLine> command_;
  std::vector<std::string> paths_;
  std::vector<ImportResult> results_;
  std::vector<bool> taken_;
  size_t pending_;
  std::function<void(int)> localStatus_;
};
