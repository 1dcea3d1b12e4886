// What a launch shows, and when the reader's web process starts. The rule, with no setting:
// an application that ended with a book open in the reader (quit, closed or killed while
// reading) opens that book again at its stored place when it is launched with nothing else
// asked for; one that ended in the library starts in the library. A launch that names a
// book (--open), files or a tab shows those instead.
//
// The shell starts the web process of the reader's first book at start-up when the launch
// shows a book (bookToOpen, or files handed over), so that it comes up while the window
// builds; else right after the library's first frame when the library lists a book.
#pragma once

#include <string>

class LaunchPlan {
 public:
  struct Request {
    std::string openBookId;  // --open
    bool filesHanded = false;
    bool tabNamed = false;
  };
  // The book the launch opens in the reader; empty for the library. lastSessionBook is the
  // book the last session ended in (empty: it ended in the library).
  static std::string bookToOpen(const Request& request, const std::string& lastSessionBook);

  // The book the last session ended in, as recorded by the two below.
  static std::string lastSessionBook();
  // The reader has opened bookId / has gone back to the library: a session ending now ends
  // inside that book / in the library.
  static void readerOpened(const std::string& bookId);
  static void readerReturnedToLibrary();
};
