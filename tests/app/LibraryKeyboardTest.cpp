/*
 * Checks how the library list is worked from the keyboard, at two levels. The first test gives
 * hand-made rows to LibraryKeys::target and compares the row it picks. The others launch the
 * application over three imported books, send it keys, clicks or actions, and turn the main loop
 * until the focus, the rows, the reader or an alert shows the outcome. Settings and books must be
 * in place before the launch, since the expected row numbers rest on the author order. Tests that
 * walk the rows first put the focus on the sort control, so that each walk has a known start.
 */
#include "app/AppDelegate.h"

#include "EpubFixture.h"
#include "TestSupport.h"
#include "WidgetPixels.h"
#include "XTestInput.h"
#include "app/LibraryKeys.h"
#include "ingest/ExternalImport.h"
#include "platform/UndoToast.h"
#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>
#include <gtkmm/button.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Kind = LibraryRowRef::Kind;
using Move = LibraryKeys::Move;
// Passed as a starting place and returned as a target in the same int64_t as row numbers, so it
// has to differ from every row index.
constexpr int64_t kSort = LibraryKeys::kSortControl;

// Rows: 0 header, 1 book, 2 book, 3 header, 4 book, 5 header, 6 book.
std::vector<LibraryRowRef> sectionedRows() {
  // A header's path carries its section and the row -1, while books count from 0 within their
  // section. The position in this vector is the row number that the cases below use.
  return {{Kind::SectionHeader, {0, -1}}, {Kind::Book, {0, 0}},          {Kind::Book, {0, 1}},
          {Kind::SectionHeader, {1, -1}}, {Kind::Book, {1, 0}},          {Kind::SectionHeader, {2, -1}},
          {Kind::Book, {2, 0}}};
}

}  // namespace

TEST(LibraryKeyMoves, PassOverHeadersAndReachTheSortControlAboveTheFirstBook) {
  struct Case {
    int64_t from;
    Move move;
    size_t page;
    std::optional<int64_t> to;
  };
  // An empty target means that the move leads nowhere. A page move counts headers too: from row 1
  // a page of 3 gives row 4, a book. If it lands on a header it settles on the next book towards
  // the end: 4 + 1 = 5 is a header, so the answer is 6, and 6 - 3 = 3 is a header, so the answer
  // is 4 and not 2. A page of 100 stops at the last or first book. Only from the first book does
  // moving up lead to the sort control.
  const std::vector<Case> cases = {
      {kSort, Move::Down, 3, 1},     {kSort, Move::PageDown, 3, 1}, {kSort, Move::Home, 3, 1},
      {kSort, Move::End, 3, 6},      {kSort, Move::Up, 3, {}},      {kSort, Move::PageUp, 3, {}},
      {1, Move::Down, 3, 2},         {2, Move::Down, 3, 4},         {4, Move::Down, 3, 6},
      {6, Move::Down, 3, {}},        {6, Move::Up, 3, 4},           {4, Move::Up, 3, 2},
      {1, Move::Up, 3, kSort},       {1, Move::PageDown, 3, 4},     {1, Move::PageDown, 100, 6},
      {4, Move::PageDown, 1, 6},     {6, Move::PageDown, 3, {}},    {6, Move::PageUp, 3, 4},
      {6, Move::PageUp, 100, 1},     {1, Move::PageUp, 3, kSort},   {4, Move::Home, 3, 1},
      {2, Move::End, 3, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LibraryKeys::target(sectionedRows(), c.from, c.move, c.page), c.to)
        << "from " << c.from << " move " << static_cast<int>(c.move) << " page " << c.page;
  // A placeholder is a row but not a book, so Down finds no target here, just as with no rows at
  // all.
  EXPECT_EQ(LibraryKeys::target({{Kind::Placeholder, {}}}, kSort, Move::Down, 3), std::nullopt);
  EXPECT_EQ(LibraryKeys::target({}, kSort, Move::Down, 3), std::nullopt);
  // While searching the rows are the found books alone.
  EXPECT_EQ(LibraryKeys::target({{Kind::Book, {1, 0}}, {Kind::Book, {0, 0}}}, kSort, Move::Down, 3), 0);
}

namespace {

// The application over three books by two authors, sorted by author: rows are Ann Author's
// header, Alpha, Bob Writer's header, Beta, Gamma.
class LibraryKeyboardTest : public ::testing::Test {
 protected:
  // The sort type is stored and the books are imported before AppDelegate is launched, so the
  // first list is already the author-sorted one. Sync is off and the store URL is a loopback
  // address, which keeps the test off the network.
  void SetUp() override {
    AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", "http://127.0.0.1:9/catalog");
    AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
    AppSettings::setIntSetting("sortType", 3);
    DbUtils::forThisThread().initDb();
    for (auto [title, author] : {std::pair<const char*, const char*>{"Alpha", "Ann Author"},
                                 {"Beta", "Bob Writer"}, {"Gamma", "Bob Writer"}}) {
      std::string path = home.path() + "/" + title + ".epub";
      EpubFixture book;
      book.metadata = std::string("<dc:title>") + title + "</dc:title><dc:creator>" + author + "</dc:creator>";
      book.chapter("one", "one.html", "<p>Some text of " + std::string(title) + ".</p>");
      ASSERT_TRUE(book.write(path));
      // The import assigns the id, so it is kept by title for the tests that ask about deletions,
      // the database or files.
      ids[title] = ExternalImport::importMovedFile(path).bookId;
    }
    app = std::make_unique<AppDelegate>(false);
    ASSERT_TRUE(app->launchForTesting());
    library = app->libraryViewController();
    // Keys and clicks go through the display, so the window has to be mapped and the list laid out
    // before a test sends one.
    ASSERT_TRUE(spinMainLoopUntil([&] { return app->window()->get_mapped() && library->view().get_width() > 0; }));
    std::string reason;
    ASSERT_TRUE(XTestInput::available(&reason)) << reason;
    // Row 0 is Ann Author's header, so Alpha at row 1 confirms the order on which the tests rely.
    ASSERT_EQ(titleOfRow(1), "Alpha");
  }
  void TearDown() override { app.reset(); }

  std::string titleOfRow(int64_t row) {
    // The sign is checked before the cast, because a negative row turned into size_t would become
    // a huge index. Rows out of range, headers and paths without a book all give "".
    if (row < 0 || static_cast<size_t>(row) >= library->shownRows().size()) return "";
    const LibraryRowRef& ref = library->shownRows()[static_cast<size_t>(row)];
    const Book* book = LibraryViewController::bookAt(library->sectionBookLists(), ref.path);
    return ref.kind == Kind::Book && book ? book->title : "";
  }
  // The title of the book whose row has the focus, "sort" for the sort control, else "".
  std::string focused() {
    Gtk::Widget* focus = app->window()->get_focus();
    if (!focus) return "";
    // The header is asked about first, so only a focus outside it is looked up as a row. A focus
    // on a section header or outside the list ends up as "".
    if (focus->is_ancestor(*library->headerView())) return "sort";
    std::optional<int64_t> row = library->rowOfWidget(*focus);
    return row ? titleOfRow(*row) : "";
  }
  // Sends the key through the display and waits until the focus is on expected.
  bool pressUntilFocused(unsigned keyval, const std::string& expected, unsigned modifiers = 0) {
    // A key that can't be sent fails at once instead of using up the wait. The expected place
    // should differ from the present one, otherwise the wait may end before the key has had any
    // effect.
    if (!XTestInput::key(*app->window(), keyval, modifiers)) return false;
    return spinMainLoopUntil([&] { return focused() == expected; }, 5000);
  }
  void focusSortControl() {
    // Button 3 belongs to the author order set in SetUp. Focusing it by call rather than by key
    // makes the start independent of where the previous step left the focus.
    library->bookSortController()[3]->grab_focus();
    ASSERT_EQ(focused(), "sort");
  }

  // Members are destroyed in reverse order, so the home declared first outlasts everything that
  // uses its files.
  TempHome home;
  std::map<std::string, std::string> ids;
  std::unique_ptr<AppDelegate> app;
  // Borrowed from app, so it must not be used once TearDown has reset app.
  LibraryViewController* library = nullptr;
};

}  // namespace

TEST_F(LibraryKeyboardTest, TabOrDownFromTheSortControlReachesTheFirstBook) {
  // The first round leaves the focus on Alpha, so each round goes back to the sort control before
  // its key.
  for (unsigned key : {GDK_KEY_Tab, GDK_KEY_Down}) {
    focusSortControl();
    EXPECT_TRUE(pressUntilFocused(key, "Alpha")) << gdk_keyval_name(key) << ": focus on " << focused();
  }
}

TEST_F(LibraryKeyboardTest, ArrowAndPageKeysMoveBetweenBooksOverTheHeaders) {
  focusSortControl();
  ASSERT_TRUE(pressUntilFocused(GDK_KEY_Down, "Alpha"));
  EXPECT_TRUE(pressUntilFocused(GDK_KEY_Down, "Beta")) << focused();
  EXPECT_TRUE(pressUntilFocused(GDK_KEY_Down, "Gamma")) << focused();
  EXPECT_TRUE(pressUntilFocused(GDK_KEY_Up, "Beta")) << focused();
  // The rows are header, Alpha, header, Beta, Gamma. Page Up from Beta at row 3 stops at Alpha
  // instead of going on to the sort control, which only a further Up from Alpha reaches.
  EXPECT_TRUE(pressUntilFocused(GDK_KEY_Page_Up, "Alpha")) << focused();
  EXPECT_TRUE(pressUntilFocused(GDK_KEY_Page_Down, "Gamma")) << focused();
  EXPECT_TRUE(pressUntilFocused(GDK_KEY_Home, "Alpha")) << focused();
  EXPECT_TRUE(pressUntilFocused(GDK_KEY_End, "Gamma")) << focused();
  EXPECT_TRUE(pressUntilFocused(GDK_KEY_Home, "Alpha")) << focused();
  EXPECT_TRUE(pressUntilFocused(GDK_KEY_Up, "sort")) << focused();
}

TEST_F(LibraryKeyboardTest, EnterOpensTheFocusedBook) {
  focusSortControl();
  ASSERT_TRUE(pressUntilFocused(GDK_KEY_Down, "Alpha"));
  ASSERT_TRUE(pressUntilFocused(GDK_KEY_Down, "Beta"));
  ASSERT_TRUE(XTestInput::key(*app->window(), GDK_KEY_Return));
  ASSERT_TRUE(spinMainLoopUntil([&] { return app->reader() != nullptr; }, 10000));
  // The reader being there shows only that some book opened; the library's selected path tells
  // which one.
  const Book* opened = LibraryViewController::bookAt(library->sectionBookLists(), library->selectedIndexPath());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->title, "Beta");
}

namespace {

// Searches depth first below root, without testing root itself, and returns the first mapped
// button whose label is exactly text, or null. An unmapped match is passed over, though its
// children are still searched.
Gtk::Button* buttonLabelled(Gtk::Widget& root, const std::string& text) {
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    auto* button = dynamic_cast<Gtk::Button*>(child);
    if (button && button->get_label().raw() == text && button->get_mapped()) return button;
    if (Gtk::Button* found = buttonLabelled(*child, text)) return found;
  }
  return nullptr;
}

}  // namespace

TEST_F(LibraryKeyboardTest, DownInTheSearchEntryReachesTheResultsAndEnterOpensTheFirst) {
  ASSERT_TRUE(XTestInput::key(*app->window(), GDK_KEY_f, GDK_CONTROL_MASK));
  ASSERT_TRUE(spinMainLoopUntil([&] {
    Gtk::Widget* focus = app->window()->get_focus();
    // Keys reach the entry once its sliding slot has begun to show it.
    return focus && focus->is_ancestor(*library->searchBar()) && library->searchBar()->get_mapped();
  })) << "searching: " << library->isSearching();
  // The letters "et" occur in Beta but in no other title and in neither author, so exactly one row
  // remains. Search rows have no headers, which puts Beta at row 0.
  for (unsigned key : {GDK_KEY_e, GDK_KEY_t}) ASSERT_TRUE(XTestInput::key(*app->window(), key));
  ASSERT_TRUE(spinMainLoopUntil([&] { return library->shownRows().size() == 1; }))
      << library->shownRows().size() << " rows for \"" << library->searchBar()->get_text() << "\"";
  ASSERT_EQ(titleOfRow(0), "Beta");
  EXPECT_TRUE(pressUntilFocused(GDK_KEY_Down, "Beta")) << focused();

  // Down moved the focus to the result. It goes back to the entry so that Return is tested from
  // there and not from the row.
  library->searchBar()->grab_focus();
  ASSERT_TRUE(XTestInput::key(*app->window(), GDK_KEY_Return));
  ASSERT_TRUE(spinMainLoopUntil([&] { return app->reader() != nullptr; }, 10000));
  const Book* opened = LibraryViewController::bookAt(library->sectionBookLists(), library->selectedIndexPath());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->title, "Beta");
}

TEST_F(LibraryKeyboardTest, DeleteHidesTheBookAtOnceAndUndoBringsItBack) {
  const std::string beta = ids["Beta"];
  focusSortControl();
  ASSERT_TRUE(pressUntilFocused(GDK_KEY_Down, "Alpha"));
  ASSERT_TRUE(pressUntilFocused(GDK_KEY_Down, "Beta"));
  ASSERT_TRUE(XTestInput::key(*app->window(), GDK_KEY_Delete));
  ASSERT_TRUE(spinMainLoopUntil([&] { return library->deletions().isWaiting(beta); }));
  // titleOfRow gives "" for headers, so skipping empty titles leaves the books in their shown
  // order.
  std::vector<std::string> titles;
  for (size_t row = 0; row < library->shownRows().size(); ++row)
    if (!titleOfRow(static_cast<int64_t>(row)).empty()) titles.push_back(titleOfRow(static_cast<int64_t>(row)));
  EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "Gamma"}));
  // The book stays whole until the toast ends.
  EXPECT_TRUE(DbUtils::forThisThread().isBookExists(beta));
  EXPECT_TRUE(fs::exists(MiscUtils::getExtractedBookFilePathById(beta)));
  Gtk::Button* undo = nullptr;
  // The search assigns undo as part of the condition. The width is awaited as well, because the
  // click point is worked out from the button's size.
  ASSERT_TRUE(spinMainLoopUntil([&] { return (undo = buttonLabelled(*app->window(), "Undo")) && undo->get_width() > 0; }));
  EXPECT_NE(shownTexts(*app->window()).find("Deleted Beta\n"), std::string::npos);
  // The click is repeated until the book no longer waits, each with its own short wait, so a click
  // that has no effect doesn't fail the test.
  ASSERT_TRUE(spinMainLoopUntil([&] {
    XTestInput::click(*undo, undo->get_width() / 2.0, undo->get_height() / 2.0);
    return spinMainLoopUntil([&] { return !library->deletions().isWaiting(beta); }, 1000);
  }));
  // With Beta back, the rows are again Alpha's header, Alpha, Bob Writer's header and Beta, which
  // is row 3.
  EXPECT_EQ(titleOfRow(3), "Beta");
  EXPECT_TRUE(DbUtils::forThisThread().isBookExists(beta));
}

// The row menu deletes the same way; a deletion still waiting is carried out when the
// application quits.
TEST_F(LibraryKeyboardTest, QuittingCarriesOutTheDeletionStillWaiting) {
  const std::string gamma = ids["Gamma"];
  // The action takes the book id as its parameter, so no row needs the focus. The deletion is
  // waiting as soon as the call returns, without turning the main loop.
  library->view().activate_action("library.delete-book", Glib::Variant<Glib::ustring>::create(gamma));
  ASSERT_TRUE(library->deletions().isWaiting(gamma));
  EXPECT_TRUE(DbUtils::forThisThread().isBookExists(gamma));
  app->quit();
  EXPECT_FALSE(DbUtils::forThisThread().isBookExists(gamma));
  EXPECT_FALSE(fs::exists(MiscUtils::getExtractedBookFilePathById(gamma)));
  EXPECT_TRUE(DbUtils::forThisThread().isBookExists(ids["Beta"]));
  EXPECT_EQ(UndoToast::pendingCount(), 0u);
}

TEST_F(LibraryKeyboardTest, DeleteInEditModeStillAsksFirst) {
  app->application()->activate_action("edit");
  ASSERT_TRUE(library->isEditing());
  focusSortControl();
  ASSERT_TRUE(pressUntilFocused(GDK_KEY_Down, "Alpha"));
  // In edit mode Return adds the focused book to the selection instead of opening it, and Delete
  // then acts on that selection.
  ASSERT_TRUE(XTestInput::key(*app->window(), GDK_KEY_Return));
  ASSERT_TRUE(spinMainLoopUntil([&] { return library->selectedList().size() == 1; }));
  ASSERT_TRUE(XTestInput::key(*app->window(), GDK_KEY_Delete));
  ASSERT_TRUE(spinMainLoopUntil([&] { return library->confirmAlert() != nullptr; }));
  // The confirmation takes the place of the undo toast here, so nothing may be waiting while the
  // alert is open.
  EXPECT_FALSE(library->deletions().isWaiting(ids["Alpha"]));
  EXPECT_EQ(UndoToast::pendingCount(), 0u);
  library->confirmAlert()->dismissWithClickedButtonIndex(0);
}
