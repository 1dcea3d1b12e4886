/*
 * Builds, on first use, one fixed list whose entries pair a name and a trigger string with a
 * lambda that calls the open reader. Entries that need no argument go through a small helper that
 * wraps their lambda, so callers can run any entry alike, with a reader and a number. The list
 * keeps no reader: the one to act on is passed in at each run.
 */
#include "reader/ReaderCommands.h"

#include "reader/ChapterListViewController.h"
#include "reader/EPubViewController.h"

namespace {

using Reader = EPubViewController;

// The wrapper takes the number that run's signature demands and drops it, so the entries need only
// a lambda over the reader. An entry that uses its argument, as goto-percent does, is written out
// in full instead.
ReaderCommand command(std::string name, std::string keys, std::function<void(Reader&)> run) {
  return {std::move(name), ReaderCommand::Parameter::None, std::move(keys),
          [run = std::move(run)](Reader& reader, double) { run(reader); }};
}

}  // namespace

// The list is a function-local static, so it is built once and the returned reference stays valid
// afterwards; callers may keep pointers to its entries.
const std::vector<ReaderCommand>& ReaderCommands::all() {
  // The web view takes the arrows and the space bar for scrolling: ReaderKeys catches these
  // keys on their way to it, and leaves the plain ones to a focused control of the panel or
  // a list.
  static const std::vector<ReaderCommand> commands = {
      command("next-page", "Right|Down|Page_Down|space|KP_Page_Down", [](Reader& r) { r.gotoNextPage(true); }),
      command("previous-page", "Left|Up|Page_Up|<Shift>space|BackSpace|KP_Page_Up",
              [](Reader& r) { r.gotoPrevPage(true); }),
      command("first-page", "Home|KP_Home", [](Reader& r) { r.showPage(0, -1); }),
      command("last-page", "End|KP_End", [](Reader& r) { r.showPage(r.pageCountInCurrentChapter() - 1, 1); }),
      command("toggle-night", "n", [](Reader& r) { r.toggleDayNightMode(); }),
      command("toggle-vertical", "v", [](Reader& r) { r.toggleHorzVertReadingMode(); }),
      command("toggle-fullscreen", "F11|f", [](Reader& r) { r.toggleFullScreenMode(); }),
      command("text-larger", "<Control>plus|<Control>equal|<Control>KP_Add", [](Reader& r) { r.stepTextSize(1); }),
      command("text-smaller", "<Control>minus|<Control>KP_Subtract", [](Reader& r) { r.stepTextSize(-1); }),
      command("text-reset", "<Control>0|<Control>KP_0", [](Reader& r) { r.resetTextSize(); }),
      {"goto-percent", ReaderCommand::Parameter::Double, "",
       [](Reader& r, double percent) { r.gotoPercent(percent); }},
      command("add-bookmark", "<Control>d", [](Reader& r) { r.toggleBookmark(); }),
      command("show-contents", "<Control>t|F9|t", [](Reader& r) { r.showChapterList(ChapterListViewController::kContents); }),
      command("show-bookmarks", "<Control>b|b", [](Reader& r) { r.showChapterList(ChapterListViewController::kBookmarks); }),
      command("show-notes", "<Control><Shift>n|<Shift>n", [](Reader& r) { r.showChapterList(ChapterListViewController::kNotes); }),
      command("show-panel", "F10|Menu", [](Reader& r) { r.showPanel(); }),
  };
  return commands;
}
