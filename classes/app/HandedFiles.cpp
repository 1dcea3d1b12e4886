/*
 * Gathers import results that may arrive in any order and reports them in the order the paths were
 * given. took files each result under its index and counts down; the last one builds the message
 * and status through outcome, prints, and releases the command line.
 */
#include "app/HandedFiles.h"

HandedFiles::Outcome HandedFiles::outcome(const std::vector<std::string>& paths,
                                          const std::vector<ImportResult>& results) {
  Outcome outcome;
  for (size_t i = 0; i < paths.size(); ++i) {
    const ImportResult result =
        i < results.size() ? results[i] : ImportResult::refused(ImportResult::Failure::FileUnreadable, paths[i]);
    if (result.ok()) continue;
    outcome.status = 1;
    outcome.message += "leafwright: " + paths[i] + ": not imported: " + result.reason() + "\n";
  }
  return outcome;
}

// results_, taken_ and pending_ are sized from the member paths_, as the parameter has been moved
// from by then. This relies on paths_ being declared before them.
HandedFiles::HandedFiles(Glib::RefPtr<Gio::ApplicationCommandLine> command, std::vector<std::string> paths,
                         std::function<void(int)> localStatus)
    : command_(std::move(command)),
      paths_(std::move(paths)),
      results_(paths_.size()),
      taken_(paths_.size(), false),
      pending_(paths_.size()),
      localStatus_(std::move(localStatus)) {}

void HandedFiles::took(size_t index, const ImportResult& result) {
  // An unknown index or a repeated result is dropped, so pending_ counts each path once and cannot
  // wrap below zero.
  if (index >= paths_.size() || taken_[index]) return;
  taken_[index] = true;
  results_[index] = result;
  if (--pending_ > 0 || !command_) return;
  Outcome done = outcome(paths_, results_);
  if (!done.message.empty()) command_->printerr(done.message);
  command_->set_exit_status(done.status);
  if (!command_->is_remote() && done.status != 0 && localStatus_) localStatus_(done.status);
  // Released, the command line answers a second instance, which then exits.
  command_.reset();
}
