// AppActions: the application's actions ("app.quit", "app.search", "app.tab::NAME", the
// reader's commands...) and their accelerators, each acting on the shell's screens as the
// window shows them: the library's commands do nothing while the reader shows, the reader's
// nothing while none does, and Escape closes what lies on top (the reader's overlay, the
// reader, the search, the edit mode, a catalog or messages level).
//
// It owns nothing: the actions belong to the application, and reach the shell through its
// accessors. Main thread only.
#pragma once

class AppDelegate;

class AppActions {
 public:
  // Adds every action to the shell's application; once, at its start-up.
  static void install(AppDelegate& app);
};
