/*
 * Chooses the launch's book by priority: a named book first, then nothing if files or a tab were
 * asked for, else the recorded one. The record is a single setting, where empty means the library.
 */
#include "app/LaunchPlan.h"

#include "prefs/AppSettings.h"

std::string LaunchPlan::bookToOpen(const Request& request, const std::string& lastSessionBook) {
  if (!request.openBookId.empty()) return request.openBookId;
  if (request.filesHanded || request.tabNamed) return "";
  return lastSessionBook;
}

std::string LaunchPlan::lastSessionBook() { return AppSettings::shared().get(Keys::ReaderBook); }

void LaunchPlan::readerOpened(const std::string& bookId) {
  // Writes only on a change, so reopening the same book leaves the settings alone.
  if (lastSessionBook() != bookId) AppSettings::shared().set(Keys::ReaderBook, bookId);
}

void LaunchPlan::readerReturnedToLibrary() {
  if (!lastSessionBook().empty()) AppSettings::shared().set(Keys::ReaderBook, std::string());
}
