// The "Error" alert of a book package that could not be unpacked whole. The shell shows it
// when an import's result says so (ImportResult::unpackedPartly); the import itself has
// gone on with what could be extracted. Main thread only.
#pragma once

class UnzipFailureAlert {
 public:
  // Shows the alert when a display is open (a failure while one is still shown replaces
  // it); does nothing without one.
  static void show();
};
