// The "Error" alert of a book package that could not be unpacked whole. The application
// installs it once at start-up as the import's failure handler (EPub's unzip failure
// handler); without it, as in the tool and the tests, a failure is only logged.
// Main thread only.
#pragma once

class UnzipFailureAlert {
 public:
  // Every later unpacking failure shows the alert; the import still goes on with what
  // could be extracted.
  static void install();
  // Shows the alert when a display is open (a failure while one is still shown replaces
  // it); does nothing without one.
  static void show();
};
