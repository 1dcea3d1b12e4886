// The library-wide import lock, across threads and processes (an advisory lock on the file
// Library/import.lock). Every import holds it shared from the moment its staged copy is
// made or its package reaches the books folder until its book row is written and its copy
// is gone; the removal of leftovers of interrupted imports holds it exclusively, so it
// never sees the staged copy, package or book folder of an import that is still running.
// The lock goes with the object; one thread may hold it shared more than once.
#pragma once

#include <optional>

class ImportLock {
 public:
  // Waits for a running removal of leftovers; an unusable lock file only logs a line (the
  // import goes on unguarded rather than not at all).
  static ImportLock shared();
  // Nothing while any import holds the lock.
  static std::optional<ImportLock> exclusiveIfFree();

  ImportLock(ImportLock&& other) noexcept;
  ImportLock& operator=(ImportLock&& other) noexcept;
  ImportLock(const ImportLock&) = delete;
  ImportLock& operator=(const ImportLock&) = delete;
  ~ImportLock();

 private:
  explicit ImportLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};
