/*
 * Checks the library screen, first through its static functions and then as a widget in a real
 * window. The static tests pass hand-made sections to the functions that build rows, search,
 * select and find books. The screen tests store books through the fixture's own database handle,
 * build the controller with show() or create(), call its methods and compare the rows it holds
 * with the rows its list view has been given. Those two can differ for a while, since a long list
 * is handed over in steps, so such tests turn the main loop until they agree. Settings and books
 * have to be stored before the controller is created.
 */
#include "app/LibraryViewController.h"

#include "TestSupport.h"
#include "platform/Lang.h"
#include "platform/UndoToast.h"
#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Kind = LibraryRowRef::Kind;

Book book(const std::string& id, const std::string& title, const std::string& author) {
  Book b;
  b.bookid = id;
  b.title = title;
  b.author = author;
  return b;
}

std::vector<BookSection> sampleSections() {
  return {{"Today", {book("1", "Moby-Dick", "Herman Melville"), book("2", "Émile", "Rousseau")}},
          {"Yesterday", {book("3", "Jane Eyre", "Charlotte Brontë"), book("4", "Dick Tracy", "Chester Gould")}}};
}

// Indexes without a range check, so the paths must come from the same sections.
std::vector<std::string> titlesOf(const std::vector<BookSection>& sections, const std::vector<IndexPath>& paths) {
  std::vector<std::string> titles;
  for (const IndexPath& path : paths)
    titles.push_back(sections[static_cast<size_t>(path.section)].bookList[static_cast<size_t>(path.row)].title);
  return titles;
}

}  // namespace

TEST(LibraryRows, SectionsHeadTheirBooksAndSearchListsFoundBooksOnly) {
  std::vector<BookSection> sections = sampleSections();
  struct Case {
    const char* name;
    bool searching;
    std::vector<IndexPath> searched;
    int32_t sortType;
    std::vector<BookSection> sections;
    std::vector<LibraryRowRef> expected;
  };
  // A section keeps its own index even if an empty one before it is skipped, so the last case
  // starts at {1, -1}; the paths must still point into the given sections. An empty library gets a
  // placeholder in orders 0 and 3 but no row in order 1, where having no books only means that
  // none has been read. A search without results has no placeholder either.
  const std::vector<Case> cases = {
      {"sectioned",
       false,
       {},
       0,
       sections,
       {{Kind::SectionHeader, {0, -1}},
        {Kind::Book, {0, 0}},
        {Kind::Book, {0, 1}},
        {Kind::SectionHeader, {1, -1}},
        {Kind::Book, {1, 0}},
        {Kind::Book, {1, 1}}}},
      {"searching", true, {{1, 1}, {0, 0}}, 0, sections, {{Kind::Book, {1, 1}}, {Kind::Book, {0, 0}}}},
      {"search with no result", true, {}, 0, sections, {}},
      {"empty library", false, {}, 0, {}, {{Kind::Placeholder, {}}}},
      {"empty library by author", false, {}, 3, {}, {{Kind::Placeholder, {}}}},
      {"nothing read yet", false, {}, 1, {}, {}},
      {"an empty closing section", false, {}, 1, {{"", {}}}, {}},
      {"an empty section among others", false, {}, 0, {{"", {}}, {"Today", {book("9", "T", "")}}},
       {{Kind::SectionHeader, {1, -1}}, {Kind::Book, {1, 0}}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LibraryViewController::tableRows(c.sections, c.searching, c.searched, c.sortType), c.expected)
        << c.name;
}

TEST(LibrarySearch, MatchesTitleThenAuthorIgnoringCase) {
  std::vector<BookSection> sections = sampleSections();
  // The keys are made once from the sections and then serve each search, so both arguments of
  // searchBooks must describe the same books.
  std::vector<LibrarySearchKey> keys = LibraryViewController::searchKeys(sections);
  // Results keep the order of the sections, whichever field matched. An empty text finds every
  // book.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {"Moby-Dick", "Émile", "Jane Eyre", "Dick Tracy"}},
      {"dick", {"Moby-Dick", "Dick Tracy"}},
      {"MELVILLE", {"Moby-Dick"}},           // the author alone
      {"émile", {"Émile"}},                  // case folding beyond ASCII
      {"e", {"Moby-Dick", "Émile", "Jane Eyre", "Dick Tracy"}},  // title and author both: once
      {"brontë", {"Jane Eyre"}},
      {"zzz", {}},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(titlesOf(sections, LibraryViewController::searchBooks(sections, keys, text)), expected) << text;
}

TEST(LibrarySelection, TogglesByBookIdAndFindsPlaces) {
  std::map<std::string, Book> selection;
  Book moby = book("1", "Moby-Dick", "");
  // The return value tells whether the book is selected afterwards: true when it was added, false
  // when the second call took it out.
  EXPECT_TRUE(LibraryViewController::toggleSelection(selection, moby));
  EXPECT_EQ(selection.count("1"), 1u);
  EXPECT_FALSE(LibraryViewController::toggleSelection(selection, moby));
  EXPECT_TRUE(selection.empty());

  std::vector<BookSection> sections = sampleSections();
  EXPECT_EQ(LibraryViewController::indexPathOfBook(sections, "4"), (IndexPath{1, 1}));
  EXPECT_EQ(LibraryViewController::indexPathOfBook(sections, "9"), std::nullopt);
  EXPECT_EQ(LibraryViewController::bookAt(sections, {1, 0})->title, "Jane Eyre");
  // One path past the end and one negative path for both the section and the row; each must give
  // null and not reach into the vectors.
  for (IndexPath outside : {IndexPath{2, 0}, IndexPath{0, 2}, IndexPath{-1, 0}, IndexPath{0, -1}})
    EXPECT_EQ(LibraryViewController::bookAt(sections, outside), nullptr);
  EXPECT_EQ(LibraryViewController::sortTitleKey(2), "BySubject");
  // The sort types run from 0 to 3, so 4 is the first without a title.
  EXPECT_EQ(LibraryViewController::sortTitleKey(4), "");
}

TEST(LibraryHeader, BackgroundStandsBehindTheHeaderAndGrowsWhenPulledDown) {
  const ViewFrame frame{3, 40, 320, 17};
  // The height is 85 less the scroll offset and never below 0: an offset of 30 leaves 55, and 400
  // leaves 0. Pulling down gives a negative offset, so -40 makes it 85 + 40 = 125. The x and the
  // width stay those of the frame, and the top is at 0.
  const std::vector<std::pair<double, double>> heightAtOffset = {
      {0, 85}, {30, 55}, {84.5, 0.5}, {85, 0}, {400, 0}, {-40, 125}};
  for (const auto& [offset, height] : heightAtOffset)
    EXPECT_EQ(LibraryViewController::headerBackgroundFrame(frame, offset), (ViewFrame{3, 0, 320, height})) << offset;
}

// The screen itself in a real window, over a real library database.
class LibraryScreenTest : public ::testing::Test {
 protected:
  // No Gtk::Application runs in these tests, so libadwaita and the gtkmm wrappers are initialised
  // by hand, once for the suite and before the first widget.
  static void SetUpTestSuite() {
    adw_init();
    Gtk::init_gtkmm_internals();
  }

  void SetUp() override { ASSERT_TRUE(db.initDb()); }

  void addBook(const std::string& id, const std::string& title, const std::string& author, int32_t addTime) {
    ASSERT_TRUE(db.addBook(id, title, author, std::nullopt, std::nullopt, std::nullopt, addTime));
    // The folder gives the deletion tests something on disk that has to disappear along with the
    // records.
    MiscUtils::createFoler(MiscUtils::getExtractedBookFilePathById(id));
    // A book opens only with a chapter to show.
    ASSERT_TRUE(db.addChapter(0, id, std::string("One"), MiscUtils::getExtractedBookFilePathById(id) + "one.xhtml", 0, 0));
  }

  // Builds the screen from what is stored at this moment and waits until it is laid out. The
  // caller owns the controller, while the window stays with the fixture; a second call replaces
  // the window.
  std::unique_ptr<LibraryViewController> show() {
    auto library = LibraryViewController::create(DbUtils::forThisThread());
    attachReader(*library);
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(400, 700);
    window->set_child(library->view());
    window->present();
    spinMainLoopUntil([&] { return library->view().get_width() > 0; });
    return library;
  }

  // The shell's reader, as far as the library sees it: the books it asked to open.
  void attachReader(LibraryViewController& library) {
    // Reports each opening as successful and notes the id, so a test can tell which books were
    // asked for without a reader.
    library.setOpenReader([this](const std::string& bookId) {
      openedBooks.push_back(bookId);
      return LibraryViewController::ReaderOpening::Opened;
    });
  }

  // The rows the list view itself is given after the table's header.
  static guint listedRows(LibraryViewController& library) {
    // The sort control is itself a row of the list, so it is taken off to make the count
    // comparable with shownRows().
    return g_list_model_get_n_items(G_LIST_MODEL(library.bookListView()->get_model()->gobj())) -
           LibraryViewController::kTableHeaderRows;
  }

  std::vector<std::string> shownTitles(LibraryViewController& library) {
    std::vector<std::string> titles;
    for (const LibraryRowRef& row : library.shownRows())
      if (row.kind == Kind::Book) titles.push_back(LibraryViewController::bookAt(library.sectionBookLists(), row.path)->title);
    return titles;
  }

  // The controller is local to the test and has ended by now, but its view can still be the
  // window's child, so it is taken out before the window goes.
  void TearDown() override {
    if (window) window->unset_child();
  }

  TempHome home;
  DbUtils db;
  std::unique_ptr<Gtk::Window> window;
  std::vector<std::string> openedBooks;
};

TEST_F(LibraryScreenTest, EmptyLibraryShowsThePlaceholderRow) {
  auto library = show();
  EXPECT_EQ(library->shownRows(), (std::vector<LibraryRowRef>{{Kind::Placeholder, {}}}));
  library->didSelectRow(0);  // neither opens nor selects anything
  EXPECT_TRUE(openedBooks.empty());
}

TEST_F(LibraryScreenTest, SortTypeIsStoredAndSurvivesARestart) {
  addBook("100", "B", "Zed", 100);
  addBook("200", "A", "Amy", 200);
  {
    auto library = show();
    // The newest comes first, so A, added at 200, stands before B. Sorting by author puts Amy
    // before Zed and gives the same order, which is why the section name is checked as well.
    EXPECT_EQ(shownTitles(*library), (std::vector<std::string>{"A", "B"}));
    library->segmentAction(3);
    EXPECT_EQ(shownTitles(*library), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(library->sectionBookLists().front().sectionName, "Amy");
    library->segmentAction(1);  // nothing read yet: an empty table
    EXPECT_TRUE(library->shownRows().empty());
    library->segmentAction(2);
    // The controller ends with this block while the window lives on, so the view is taken out
    // first.
    window->unset_child();
  }
  EXPECT_EQ(AppSettings::getIntSetting("sortType"), 2);
  // A new controller has only the stored setting to go by, so finding order 2 and its button
  // active shows that the choice was read back.
  auto library = show();
  EXPECT_EQ(library->curSortType(), 2);
  EXPECT_TRUE(library->bookSortController()[2]->get_active());
}

TEST_F(LibraryScreenTest, SearchFiltersAsTheTextChangesAndCancelRestoresSections) {
  addBook("100", "Moby-Dick", "Herman Melville", 100);
  addBook("200", "Jane Eyre", "Charlotte Brontë", 200);
  auto library = show();
  library->searchBtnClicked();
  EXPECT_TRUE(library->isSearching());
  // Opening the search without any text lists both books, before anything is typed.
  EXPECT_EQ(shownTitles(*library).size(), 2u);
  library->searchBar()->set_text("melv");
  // "melv" is found only in the author, Herman Melville. The list view must have dropped to one
  // row as well, not just the controller's own rows.
  EXPECT_EQ(shownTitles(*library), (std::vector<std::string>{"Moby-Dick"}));
  EXPECT_EQ(listedRows(*library), 1u);
  library->searchBar()->set_text("");
  EXPECT_EQ(shownTitles(*library).size(), 2u);
  library->endSearch();
  EXPECT_FALSE(library->isSearching());
  EXPECT_EQ(library->shownRows().front().kind, Kind::SectionHeader);
  EXPECT_EQ(listedRows(*library), library->shownRows().size());
}

// The row goes at once; the files and records only once the undo toast has ended, and
// while they wait no reload of the list brings the row back.
TEST_F(LibraryScreenTest, DeletingOneRowTakesItOffAtOnceAndItsFilesWhenTheToastEnds) {
  addBook("100", "Keep", "", 100);
  addBook("200", "Gone", "", 200);
  auto library = show();
  library->deleteBook("200");
  EXPECT_EQ(shownTitles(*library), (std::vector<std::string>{"Keep"}));
  EXPECT_TRUE(db.isBookExists("200"));
  // Both a plain reload and a change of order read the books again while the record of 200 is
  // still in the database; the waiting deletion has to keep it out of the rows.
  library->loadBookList();
  library->segmentAction(3);
  EXPECT_EQ(shownTitles(*library), (std::vector<std::string>{"Keep"}));
  UndoToast::commitAll();
  EXPECT_FALSE(db.isBookExists("200"));
  EXPECT_FALSE(fs::exists(MiscUtils::getExtractedBookFilePathById("200")));
  EXPECT_FALSE(library->deletions().isWaiting("200"));
}

TEST_F(LibraryScreenTest, UndoPutsTheDeletedRowBackInItsPlace) {
  addBook("100", "One", "", 100);
  addBook("200", "Two", "", 200);
  addBook("300", "Three", "", 300);
  auto library = show();
  const std::vector<std::string> before = shownTitles(*library);
  library->deleteBook("200");
  EXPECT_EQ(shownTitles(*library).size(), 2u);
  ASSERT_TRUE(UndoToast::undoLatest());
  EXPECT_EQ(shownTitles(*library), before);
  // Ends whatever toasts are left. Since the deletion was undone, this must not carry it out after
  // all.
  UndoToast::commitAll();
  EXPECT_TRUE(db.isBookExists("200"));
}

TEST_F(LibraryScreenTest, EditModeDeletesTheSelectionOnlyAfterConfirmation) {
  addBook("100", "One", "", 100);
  addBook("200", "Two", "", 200);
  addBook("300", "Three", "", 300);
  // A bookmark on one of the books to be deleted shows later that the deletion also clears the
  // records that hang on a book.
  ASSERT_TRUE(db.addBookmark(1, std::string("200"), 0, 0, 0.1, 0.1, std::nullopt, std::string("mark"), std::nullopt,
                             1, 0, 1));
  auto library = show();
  library->enterEditMode();
  EXPECT_TRUE(library->isEditing());
  EXPECT_FALSE(library->deleteBtn()->get_sensitive());
  // Rows: header, Three, Two, One (newest first, all added on the same day).
  library->didSelectRow(1);
  library->didSelectRow(2);
  EXPECT_EQ(library->selectedList().size(), 2u);
  EXPECT_TRUE(library->deleteBtn()->get_sensitive());
  EXPECT_TRUE(library->subjectBtn()->get_sensitive());
  EXPECT_TRUE(openedBooks.empty());

  library->deleteAction();
  ASSERT_NE(library->confirmAlert(), nullptr);
  // Button 0 cancels: edit mode, the selection and all three rows stay, so the same deletion can
  // be asked for again.
  library->confirmAlert()->dismissWithClickedButtonIndex(0);
  EXPECT_TRUE(library->isEditing());
  EXPECT_EQ(library->selectedList().size(), 2u);
  EXPECT_EQ(shownTitles(*library).size(), 3u);

  library->deleteAction();
  // Button 1 confirms. The records and files are gone right afterwards, with no toast to wait for,
  // unlike the deletion of a single row.
  library->confirmAlert()->dismissWithClickedButtonIndex(1);
  EXPECT_FALSE(library->isEditing());
  EXPECT_TRUE(library->selectedList().empty());
  EXPECT_EQ(shownTitles(*library), (std::vector<std::string>{"One"}));
  EXPECT_FALSE(db.isBookExists("200"));
  EXPECT_FALSE(db.isBookExists("300"));
  EXPECT_TRUE(db.getBookmarkList(1, "200").empty());
  EXPECT_FALSE(fs::exists(MiscUtils::getExtractedBookFilePathById("300")));
}

TEST_F(LibraryScreenTest, DoneLeavesEditModeAndClearsTheSelection) {
  addBook("100", "One", "", 100);
  auto library = show();
  library->enterEditMode();
  library->didSelectRow(1);
  library->exitEditMode();
  EXPECT_FALSE(library->isEditing());
  EXPECT_TRUE(library->selectedList().empty());
  EXPECT_FALSE(library->editBar()->get_revealed());
}

// A library longer than a first screen: its first books come at once, the rest from a
// background read, and the rows shown at first stay where they were.
TEST_F(LibraryScreenTest, ALongLibraryListsItsFirstScreenFirstThenEveryBook) {
  // Id and adding time rise together, so with the newest first Book 99 opens the list and Book 0
  // closes it.
  for (int i = 0; i < 100; ++i) addBook(std::to_string(1000 + i), "Book " + std::to_string(i), "", 1000 + i);
  // The expected rows are worked out from the whole database with the static functions,
  // independently of the controller that loads in steps.
  std::vector<LibraryRowRef> whole =
      LibraryViewController::tableRows(LibrarySections::group(0, db.getBooks(0)), false, {}, 0);
  // Created without show(), because turning the main loop could already bring in the rest and hide
  // the incomplete state checked next.
  auto library = LibraryViewController::create(DbUtils::forThisThread());
  ASSERT_NE(library, nullptr);
  EXPECT_FALSE(library->isListComplete());
  std::vector<std::string> first = shownTitles(*library);
  ASSERT_FALSE(first.empty());
  EXPECT_LT(first.size(), 100u);
  EXPECT_EQ(first.front(), "Book 99");
  window = std::make_unique<Gtk::Window>();
  window->set_default_size(400, 700);
  window->set_child(library->view());
  window->present();
  ASSERT_TRUE(spinMainLoopUntil([&] { return library->isListComplete(); }));
  EXPECT_EQ(library->shownRows(), whole);
  // On screen the list gains its rows a screenful at a time.
  ASSERT_TRUE(spinMainLoopUntil([&] { return listedRows(*library) == whole.size(); }));
  std::vector<std::string> titles = shownTitles(*library);
  ASSERT_EQ(titles.size(), 100u);
  // The first screen must be an exact beginning of the full list; otherwise rows would move under
  // the user when the rest arrives.
  EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + static_cast<long>(first.size())), first);
  EXPECT_EQ(titles.back(), "Book 0");
}

// Searching before the rest has come searches every book, and the late answer of the
// background read changes nothing.
TEST_F(LibraryScreenTest, SearchingBeforeTheWholeListHasComeFindsEveryBook) {
  for (int i = 0; i < 100; ++i) addBook(std::to_string(1000 + i), "Book " + std::to_string(i), "", 1000 + i);
  auto library = LibraryViewController::create(DbUtils::forThisThread());
  ASSERT_NE(library, nullptr);
  attachReader(*library);
  ASSERT_FALSE(library->isListComplete());
  // Starting the search completes the list within the call, as no main loop has run between the
  // two checks.
  library->searchBtnClicked();
  EXPECT_TRUE(library->isListComplete());
  EXPECT_EQ(shownTitles(*library).size(), 100u);
  library->searchBar()->set_text("Book 1");  // 1 and 10-19
  EXPECT_EQ(shownTitles(*library).size(), 11u);
  // The condition is never true, so the loop turns for the whole time and gives a late background
  // answer the chance to arrive. The eleven results must still stand afterwards.
  spinMainLoopUntil([] { return false; }, 300);
  EXPECT_EQ(shownTitles(*library).size(), 11u);
  EXPECT_TRUE(library->openBook("1000"));  // the oldest, far beyond the first screen
  EXPECT_EQ(openedBooks, std::vector<std::string>{"1000"});
}

// A search that widens from one book to a hundred lists them all, the rows past the first
// screenful a frame later.
TEST_F(LibraryScreenTest, AWideningSearchListsEveryFoundBook) {
  for (int i = 0; i < 100; ++i) addBook(std::to_string(1000 + i), "Book " + std::to_string(i), "", 1000 + i);
  auto library = show();
  library->searchBtnClicked();
  library->searchBar()->set_text("Book 42");
  ASSERT_EQ(listedRows(*library), 1u);
  library->searchBar()->set_text("Book");
  // The controller has all 100 results at once, without headers while searching. The list view may
  // still hold fewer, so at first only one row is asked of it.
  EXPECT_EQ(library->shownRows().size(), 100u);
  EXPECT_GE(listedRows(*library), 1u);
  ASSERT_TRUE(spinMainLoopUntil([&] { return listedRows(*library) == 100u; }));
  library->searchBar()->set_text("Book 4");  // 4 and 40-49
  // Narrowing needs no wait: the list view has its 11 rows as soon as the text is set.
  EXPECT_EQ(listedRows(*library), 11u);
}

// The sort control is the list's first row: it scrolls away with the books, comes back
// when the list returns to its top, even after the list has reused its row, and works.
TEST_F(LibraryScreenTest, TheHeaderIsTheListsFirstRowAndScrollsWithIt) {
  for (int i = 0; i < 300; ++i) addBook(std::to_string(1000 + i), "Book " + std::to_string(i), "", 1000 + i);
  auto library = show();
  // The scroll range follows the listed rows, so all of them must be in before the test scrolls to
  // the end.
  ASSERT_TRUE(spinMainLoopUntil([&] { return listedRows(*library) == library->shownRows().size(); }));
  ASSERT_TRUE(library->headerView()->is_ancestor(*library->bookListView()));
  auto adjustment = library->bookListView()->get_vadjustment();
  // The header's top edge in the list's own coordinates: 0 with the list at its top, and -30 once
  // it has scrolled by 30.
  auto headerTop = [&] {
    double x = 0, y = 0;
    library->headerView()->translate_coordinates(*library->bookListView(), 0, 0, x, y);
    return y;
  };
  EXPECT_EQ(headerTop(), 0);
  adjustment->set_value(30);
  spinMainLoopUntil([] { return false; }, 100);
  EXPECT_EQ(headerTop(), -30);
  // GTK limits the value to the upper bound less the page size, so this scrolls to the very end,
  // far enough for the header's row to be reused.
  adjustment->set_value(adjustment->get_upper());
  spinMainLoopUntil([] { return false; }, 200);
  adjustment->set_value(0);
  // The ancestor check comes first, because while the header is out of the list there is no
  // position to translate.
  ASSERT_TRUE(spinMainLoopUntil([&] { return library->headerView()->is_ancestor(*library->bookListView()) && headerTop() == 0; }));
  library->bookSortController()[3]->set_active(true);
  EXPECT_EQ(library->curSortType(), 3);
}

namespace {

// The texts of the shown labels under widget, in tree order.
void collectLabels(Gtk::Widget& widget, std::vector<std::string>& texts, const char* cssClass) {
  // Leaving here also drops everything below a hidden widget, so labels inside it don't count even
  // if they are visible themselves. With a null cssClass each label reached is taken.
  if (!widget.get_visible()) return;
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && (!cssClass || label->has_css_class(cssClass)))
    texts.push_back(label->get_text());
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling())
    collectLabels(*child, texts, cssClass);
}

// Each text is followed by a newline, the last one too, so a comparison with a single label has to
// add "\n".
std::string shownText(Gtk::Widget& widget, const char* cssClass = nullptr) {
  std::vector<std::string> texts;
  collectLabels(widget, texts, cssClass);
  std::string joined;
  for (const std::string& text : texts) joined += text + "\n";
  return joined;
}

}  // namespace

// A damaged library says what is wrong, in an alert over the window and in the list instead
// of the empty library's text; only the user's choice starts a new library, and that moves
// the damaged file aside rather than deleting it.
TEST_F(LibraryScreenTest, ADamagedLibraryIsNamedAndANewOneStartsOnlyWhenChosen) {
  addBook("100", "Kept", "", 100);
  // The store is closed before the file is copied. The copy is the sound state to which each kind
  // of damage is applied in turn.
  db.closeDb();
  const std::string file = DbUtils::databaseFile();
  const std::string sound = readFile(file);
  // Finding the prefix at position 0 means that the name starts with it, so only files moved aside
  // are listed and not the database itself.
  auto setAside = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(MiscUtils::getDatabasePath()))
      if (entry.path().filename().string().rfind("db.damaged-", 0) == 0) names.push_back(entry.path().string());
    return names;
  };
  // Waits for a label with the placeholder class to show some text, and returns "" if none comes
  // in time.
  auto placeholderShown = [](LibraryViewController& library) {
    std::string text;
    spinMainLoopUntil([&] { return !(text = shownText(library.view(), "lw-library-placeholder")).empty(); });
    return text;
  };
  for (const DatabaseDamage& damage : databaseDamages()) {
    // As at a start of the program: the thread's store has no file open yet.
    DbUtils::forThisThread().closeDb();
    for (const std::string& aside : setAside()) fs::remove(aside);
    // These are SQLite's side files. Left from the round before, they could be read together with
    // the newly written file and change what the damage does. Removing one that doesn't exist is
    // no error.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(file + suffix);
    ASSERT_TRUE(writeFile(file, sound));
    damage.apply(file);
    // Taken after the damage, so that both choices can be checked byte for byte against the file
    // as the library found it.
    const std::string broken = readFile(file);
    {
      auto library = show();
      ASSERT_TRUE(spinMainLoopUntil([&] { return library->damageAlert() && library->damageAlert()->get_visible(); }))
          << damage.name;
      const std::string alert = shownText(*library->damageAlert());
      EXPECT_NE(alert.find(Lang::get("LibraryUnreadable")), std::string::npos) << alert;
      EXPECT_NE(alert.find(file + ": "), std::string::npos) << alert;
      EXPECT_NE(alert.find(damage.reason), std::string::npos) << alert;
      EXPECT_EQ(library->damageAlert()->buttonTitleAtIndex(1), Lang::get("StartNewLibrary"));
      const std::string placeholder = placeholderShown(*library);
      EXPECT_EQ(placeholder.find(Lang::get("NullLibrary")), std::string::npos) << placeholder;
      EXPECT_NE(placeholder.find(damage.reason), std::string::npos) << placeholder;
      // Button 0 declines. The file must keep its bytes and nothing may be moved aside, so the
      // next controller meets the same damage again.
      library->damageAlert()->dismissWithClickedButtonIndex(0);
      window->unset_child();
    }
    EXPECT_EQ(readFile(file), broken) << damage.name << ": kept as it was";
    EXPECT_TRUE(setAside().empty()) << damage.name;

    auto library = show();
    ASSERT_TRUE(spinMainLoopUntil([&] { return library->damageAlert() != nullptr; })) << damage.name;
    // Button 1 starts the new library. The failure text is cleared, the placeholder goes back to
    // the wording for an empty library, and the one file moved aside holds the damaged bytes
    // unchanged.
    library->damageAlert()->dismissWithClickedButtonIndex(1);
    EXPECT_EQ(library->libraryFailure().text, "") << damage.name;
    EXPECT_EQ(library->shownRows(), (std::vector<LibraryRowRef>{{Kind::Placeholder, {}}})) << damage.name;
    EXPECT_EQ(placeholderShown(*library), Lang::get("NullLibrary") + "\n") << damage.name;
    std::vector<std::string> aside = setAside();
    ASSERT_EQ(aside.size(), 1u) << damage.name;
    EXPECT_EQ(readFile(aside[0]), broken) << damage.name;
    // The alert isn't expected to be gone as soon as it is dismissed, so its end is awaited.
    EXPECT_TRUE(spinMainLoopUntil([&] { return library->damageAlert() == nullptr; })) << damage.name;
    window->unset_child();
  }
}

// A section header longer than the window (an author sort's "name <address>") is cut short
// with an ellipsis: it must neither widen the list nor push the rows' progress pies out.
TEST_F(LibraryScreenTest, ALongSectionHeaderIsCutShortInsteadOfWideningTheList) {
  // Stored before show(), since the author order is what turns the long author text into a section
  // header.
  AppSettings::setIntSetting("sortType", 3);
  addBook("100", "Live", "Live システムプロジェクト <debian-live@lists.debian.org> and a great many more contributors", 100);
  auto library = show();
  ASSERT_TRUE(spinMainLoopUntil([&] { return window->get_width() > 0 && library->bookListView()->get_width() > 0; }));
  spinMainLoopUntil([] { return false; }, 200);
  EXPECT_EQ(window->get_width(), 400);
  EXPECT_LE(library->bookListView()->get_width(), 400);
  int minimum = 0, natural = 0, baseline = 0, naturalBaseline = 0;
  // A window can't be narrower than the minimum of its content, so the minimum is checked as well
  // as the present width. The -1 asks for it without a given height.
  library->bookListView()->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline, naturalBaseline);
  EXPECT_LE(minimum, 400) << "the list asks for more than the window";
}
