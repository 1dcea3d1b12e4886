// The reader by keyboard, by screen reader and in dark style, in the application's real
// window: keys sent through the test display, and what a person sees read back (the
// footer, the focus and its ring, the page the engine shows, the page widget's accessible
// text, the pixels of the lines and lists).
#include "app/AppDelegate.h"

#include "EpubFixture.h"
#include "ScriptAnswers.h"
#include "WidgetPixels.h"
#include "XTestInput.h"
#include "ingest/ExternalImport.h"
#include "prefs/AppSettings.h"
#include "reader/ChapterListViewController.h"
#include "reader/EPubViewController.h"
#include "reader/NightStyle.h"
#include "reader/ReaderKeys.h"

#include <adwaita.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>

namespace {

using Mods = Gdk::ModifierType;

// A focused control keeps plain keys, and Shift alone leaves a key plain: Shift+N stays with the
// control, while Ctrl+Shift+N goes to the reader. Function keys and Menu go to the reader in
// either case.
TEST(ReaderKeysRules, PlainKeysBelongToAFocusedControlTheOthersToTheReader) {
  struct Case {
    guint keyval;
    Mods modifiers;
    bool onControl;
    bool taken;
  };
  const std::vector<Case> cases = {
      {GDK_KEY_Right, Mods{}, false, true},     {GDK_KEY_Right, Mods{}, true, false},
      {GDK_KEY_space, Mods{}, true, false},     {GDK_KEY_t, Mods{}, true, false},
      {GDK_KEY_N, Mods::SHIFT_MASK, true, false}, {GDK_KEY_t, Mods::CONTROL_MASK, true, true},
      {GDK_KEY_F9, Mods{}, true, true},         {GDK_KEY_F11, Mods{}, true, true},
      {GDK_KEY_Menu, Mods{}, true, true},       {GDK_KEY_n, Mods::CONTROL_MASK | Mods::SHIFT_MASK, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReaderKeys::takesKey(c.keyval, c.modifiers, c.onControl), c.taken)
        << gdk_keyval_name(c.keyval) << " on a control " << c.onControl;
}

TEST(NightStyleRule, NightFollowsTheDarkStyleUntilTheSwitchIsUsed) {
  struct Case {
    bool stored, chosen, dark, night;
  };
  // Once the switch was used, the stored value alone decides. Before that, night shows when either
  // the stored value or the dark style asks for it, which is why a stored night holds in a light
  // style too.
  for (const Case& c : std::vector<Case>{{false, false, false, false},
                                         {false, false, true, true},
                                         {true, false, false, true},
                                         {false, true, true, false},
                                         {true, true, false, true}})
    EXPECT_EQ(NightStyle::shownNight(c.stored, c.chosen, c.dark), c.night)
        << c.stored << " chosen " << c.chosen << " dark " << c.dark;
}

// Inked pixels (dark, or light when light is true) inside a widget's bounds in image, an
// image of root.
int inkIn(const Glib::RefPtr<Gdk::Pixbuf>& image, Gtk::Widget& root, Gtk::Widget& widget, bool light) {
  // The bounds come in root's coordinates, the same as the pixels of image. When they can't be
  // computed the answer is -1, which fails the callers' check for more than 10 pixels.
  graphene_rect_t at;
  if (!gtk_widget_compute_bounds(widget.gobj(), root.gobj(), &at)) return -1;
  int ink = 0;
  // The loops are clamped to the image, so a widget lying partly outside it, such as a row
  // scrolled half out of view, never makes pixelAt read beyond the edge.
  for (int y = std::max(0, static_cast<int>(at.origin.y));
       y < std::min(image->get_height(), static_cast<int>(at.origin.y + at.size.height)); ++y)
    for (int x = std::max(0, static_cast<int>(at.origin.x));
         x < std::min(image->get_width(), static_cast<int>(at.origin.x + at.size.width)); ++x) {
      const uint32_t p = pixelAt(image, x, y);
      // The weights 3, 6 and 1 add up to 10, so the result stays within 0 to 255 like the
      // channels.
      const int luminance = (((p >> 16) & 0xff) * 3 + ((p >> 8) & 0xff) * 6 + (p & 0xff)) / 10;
      // Tones from 96 to 160 count as neither dark nor light: a mid grey of 128 is no ink in
      // either mode.
      if (light ? luminance > 160 : luminance < 96) ++ink;
    }
  return ink;
}

class ReaderAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The suite runs without an accessibility bus; GTK's test context keeps the accessible
    // properties the widgets are given, where a screen reader's bus would read them.
    g_setenv("GTK_A11Y", "test", true);
    // The settings are written before the application is built and launched, so it starts with
    // them already in place.
    AppSettings::setIntSetting("leafwrightWindowWidth", 400);
    AppSettings::setIntSetting("leafwrightWindowHeight", 760);
    AppSettings::setBoolSetting("leafwrightCommonAutoSync", false);
    AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
    AppSettings::setBoolSetting("leafwrightCommonDisableSleep", false);
    app = std::make_unique<AppDelegate>(false);
    ASSERT_TRUE(app->launchForTesting());
    // A widget has a width only after the window is mapped and laid out, so both are awaited
    // before a test touches the library.
    ASSERT_TRUE(spinMainLoopUntil(
        [&] { return app->window()->get_mapped() && app->libraryViewController()->view().get_width() > 0; }));
    std::string reason;
    // Keys need the XTest extension of the display. A skip in SetUp leaves out the test's body,
    // but TearDown still runs.
    if (!XTestInput::available(&reason)) GTEST_SKIP() << reason;
  }
  // Closes the application while the temporary home still stands. The reader pointer is dead from
  // here on.
  void TearDown() override { app.reset(); }

  // A book of two chapters: the first of many lines with a link in every third one.
  void openBook() {
    std::string body;
    for (int i = 0; i < 150; ++i)
      body += "<div>Line " + std::to_string(i) + " of a chapter with words" +
              (i % 3 == 0 ? " and <a href='two.html'>link " + std::to_string(i) + "</a>" : std::string()) +
              ". More words follow here.</div>";
    EpubFixture book;
    book.chapter("one", "one.html", body).chapter("two", "two.html", "<p>The second chapter.</p>");
    const std::string path = home.path() + "/book.epub";
    ASSERT_TRUE(book.write(path));
    bookId = ExternalImport::importMovedFile(path).bookId;
    // The library reloads its list after the import and before the book is opened by its id.
    app->libraryViewController()->loadBookList();
    ASSERT_TRUE(app->libraryViewController()->openBook(bookId));
    // Borrowed from the application, which owns the reader.
    reader = app->reader();
    ASSERT_NE(reader, nullptr);
    settle();
    // The tests turn several pages and expect to stay inside the chapter, so a first chapter that
    // came out too short is reported here.
    ASSERT_GT(reader->pageCountInCurrentChapter(), 5);
  }

  // Waits until the reader is at rest, so that a test can read its state directly afterwards. It
  // waits for the load and any animation, leaves time for work that starts late, waits again for a
  // load begun in that time, and last has the page answer.
  void settle() {
    ASSERT_TRUE(spinMainLoopUntil(
        [&] { return reader->webView() && !reader->isLoading() && !reader->isAnimating(); }, 30000));
    // The condition is never true, so the main loop runs for the full 300 milliseconds; the result
    // says nothing and is dropped.
    spinMainLoopUntil([] { return false; }, 300);
    ASSERT_TRUE(spinMainLoopUntil([&] { return !reader->isLoading(); }, 30000));
    ASSERT_TRUE(readerAnswered(*reader));
  }

  // The key travels through the display to the window, so the focus decides who gets it, as with a
  // real keyboard. The wait afterwards means that several presses in a row are separate steps, not
  // one burst.
  void press(guint keyval, Mods modifiers = {}) {
    ASSERT_TRUE(XTestInput::key(*app->window(), keyval, static_cast<unsigned>(modifiers)))
        << "another window covers the reader";
    settle();
  }

  Gtk::Widget* focus() const { return app->window()->get_focus(); }
  // The window's focus is widget and shows as the keyboard's (its ring). Not whether the
  // window is active: a window another test maps on the shared display may take that.
  bool ringOn(Gtk::Widget& widget) const {
    return app->window()->get_focus() == &widget && app->window()->get_focus_visible();
  }
  // True for the widget itself and for anything below it; no focus at all gives false. The cast is
  // there because is_ancestor takes a reference that is not const, though it changes nothing.
  bool focusInside(const Gtk::Widget& widget) const {
    Gtk::Widget* at = focus();
    return at && (at == &widget || at->is_ancestor(const_cast<Gtk::Widget&>(widget)));
  }

  std::string footer() const { return reader->chrome().pageLeftText(); }
  // What the footer should read, worked out from the reader's own numbers. Pages count from 0
  // inside and from 1 on screen, so page index 2 of 9 is "3/9".
  std::string shownFooter() const {
    return std::to_string(reader->currentPageInSpineIndex() + 1) + "/" +
           std::to_string(reader->pageCountInCurrentChapter());
  }

  // Declared first and so destroyed last, after everything that may still use files in it.
  TempHome home;
  std::unique_ptr<AppDelegate> app;
  EPubViewController* reader = nullptr;
  std::string bookId;
};

}  // namespace

TEST_F(ReaderAccessTest, ConventionalKeysGiveTheReadersCommands) {
  openBook();
  press(GDK_KEY_d, Mods::CONTROL_MASK);
  EXPECT_TRUE(reader->marks().isBookmarkFlagShown()) << "Ctrl+D";
  // The same key takes the mark off again.
  press(GDK_KEY_d, Mods::CONTROL_MASK);
  EXPECT_FALSE(reader->marks().isBookmarkFlagShown());

  struct ListKey {
    guint keyval;
    Mods modifiers;
    int32_t viewType;
  };
  for (const ListKey& key : std::vector<ListKey>{{GDK_KEY_t, Mods::CONTROL_MASK, ChapterListViewController::kContents},
                                                 {GDK_KEY_F9, Mods{}, ChapterListViewController::kContents},
                                                 {GDK_KEY_b, Mods::CONTROL_MASK, ChapterListViewController::kBookmarks},
                                                 {GDK_KEY_n, Mods::CONTROL_MASK | Mods::SHIFT_MASK,
                                                  ChapterListViewController::kNotes}}) {
    SCOPED_TRACE(gdk_keyval_name(key.keyval));
    press(key.keyval, key.modifiers);
    ChapterListViewController* list = reader->chapterListViewController();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->curViewType, key.viewType);
    // The list goes away some time after the key, hence the wait. Escape must close just the list
    // and leave the reader open behind it.
    press(GDK_KEY_Escape);
    EXPECT_TRUE(spinMainLoopUntil([&] { return reader->chapterListViewController() == nullptr; }, 5000));
    EXPECT_TRUE(app->isShowingReader());
  }

  const int32_t size = reader->currentTextSize();
  press(GDK_KEY_plus, Mods::CONTROL_MASK);
  EXPECT_EQ(reader->currentTextSize(), size + 10);
  // One step is 10. From size + 10 two steps down lead to size - 10, so the reset that follows has
  // a real difference to undo.
  press(GDK_KEY_minus, Mods::CONTROL_MASK);
  press(GDK_KEY_minus, Mods::CONTROL_MASK);
  EXPECT_EQ(reader->currentTextSize(), size - 10);
  press(GDK_KEY_0, Mods::CONTROL_MASK);
  EXPECT_EQ(reader->currentTextSize(), size);

  press(GDK_KEY_F11);
  EXPECT_TRUE(AppSettings::getBoolSetting("leafwrightFullScreenMode"));
  press(GDK_KEY_F11);
  EXPECT_FALSE(AppSettings::getBoolSetting("leafwrightFullScreenMode"));

  // The dictionary is the topmost of all: Escape closes it first, and the reader stays.
  AppSettings::setStringSetting("leafwrightDictionaryServer", "127.0.0.1:1");
  reader->shouldShowDictionaryView("method");
  ASSERT_NE(reader->dictionaryViewController(), nullptr);
  // Escape is sent as the application's action here, not as a key, so this step does not depend on
  // where the dictionary put the focus.
  app->application()->activate_action("escape");
  EXPECT_TRUE(spinMainLoopUntil([&] { return reader->dictionaryViewController() == nullptr; }, 5000));
  EXPECT_TRUE(app->isShowingReader());

  // The page still turns by its keys after all of that: the focus came back each time.
  const int32_t page = reader->currentPageInSpineIndex();
  press(GDK_KEY_Right);
  EXPECT_EQ(reader->currentPageInSpineIndex(), page + 1);
  EXPECT_EQ(footer(), shownFooter());
}

TEST_F(ReaderAccessTest, AnOpenedListHasTheFocusOnItsRowMovesWithArrowsAndGivesItBack) {
  openBook();
  press(GDK_KEY_Right);
  press(GDK_KEY_t, Mods::CONTROL_MASK);
  ChapterListViewController* list = reader->chapterListViewController();
  ASSERT_NE(list, nullptr);
  // The list takes the focus a little after it opens. The second condition waits until it is on a
  // row, since an arrow pressed while the list itself holds it would prove nothing about moving
  // between rows.
  ASSERT_TRUE(spinMainLoopUntil([&] { return focusInside(*list->tocListView) && focus() != list->tocListView; }));
  Gtk::Widget* row = focus();
  // Taken before the arrow, so that a key that also reached the page would show as a changed
  // index.
  const int32_t page = reader->currentPageInSpineIndex();
  press(GDK_KEY_Down);
  EXPECT_NE(focus(), row) << "Down moves to the next row";
  EXPECT_TRUE(focusInside(*list->tocListView));
  EXPECT_EQ(reader->currentPageInSpineIndex(), page) << "the arrow is the list's, not a page turn";
  press(GDK_KEY_Escape);
  ASSERT_TRUE(spinMainLoopUntil([&] { return reader->chapterListViewController() == nullptr; }, 5000));
  press(GDK_KEY_Right);
  EXPECT_EQ(reader->currentPageInSpineIndex(), page + 1);
}

TEST_F(ReaderAccessTest, TheToolbarPanelByKeyboardTabWalksItsControlsAndTheSliderTakesTheArrows) {
  openBook();
  press(GDK_KEY_F10);
  ASSERT_TRUE(reader->chrome().isPopupShown());
  const std::vector<Gtk::Button*> buttons = reader->chrome().toolButtons();
  ASSERT_FALSE(buttons.empty());
  EXPECT_EQ(focus(), buttons.front());
  EXPECT_TRUE(ringOn(*buttons.front()));
  // The ring is drawn: the focused button paints otherwise than when it is not focused.
  Glib::RefPtr<Gdk::Pixbuf> ringed = paintedWidget(*buttons.front());
  ASSERT_TRUE(ringed);
  // Starts with the button that already has the focus and gains one entry for each Tab. With as
  // many presses as buttons, the entries are all the buttons in order and one widget more, which
  // has to be the slider.
  std::vector<Gtk::Widget*> walked = {focus()};
  for (size_t i = 0; i < buttons.size(); ++i) {
    press(GDK_KEY_Tab);
    walked.push_back(focus());
  }
  for (size_t i = 0; i < buttons.size(); ++i) EXPECT_EQ(walked[i], buttons[i]) << "button " << i;
  auto* slider = dynamic_cast<Gtk::Scale*>(walked.back());
  ASSERT_NE(slider, nullptr) << "Tab reaches the page slider after the buttons";
  EXPECT_TRUE(ringOn(*slider));
  // The same button painted again now that the focus is on the slider. Its place and its label are
  // as before, so a difference in the pixels is the ring.
  Glib::RefPtr<Gdk::Pixbuf> plain = paintedWidget(*buttons.front());
  ASSERT_TRUE(plain);
  // The lengths are given because pixel data holds zero bytes, where a plain C string would end.
  EXPECT_NE(std::string(reinterpret_cast<const char*>(ringed->get_pixels()), ringed->get_byte_length()),
            std::string(reinterpret_cast<const char*>(plain->get_pixels()), plain->get_byte_length()));

  const double before = slider->get_value();
  // Counts chapter loads so far. A slider that moved without taking the reader along would leave
  // this number as it was.
  const int32_t loads = reader->debugState().chapterLoadCount;
  for (int i = 0; i < 3; ++i) press(GDK_KEY_Right);
  EXPECT_GT(slider->get_value(), before) << "the arrows move the slider";
  EXPECT_GT(reader->debugState().chapterLoadCount, loads) << "and the reader goes to its place";
  EXPECT_TRUE(reader->chrome().isPopupShown()) << "the panel stays for the next step";
  EXPECT_EQ(focus(), slider);

  press(GDK_KEY_Escape);
  EXPECT_FALSE(reader->chrome().isPopupShown());
  EXPECT_TRUE(app->isShowingReader());
  // Read after the panel is closed, because the slider has moved the reader since the test began.
  const int32_t page = reader->currentPageInSpineIndex();
  press(GDK_KEY_Right);
  EXPECT_EQ(reader->currentPageInSpineIndex(), page + 1) << "the keys turn the page again";
}

TEST_F(ReaderAccessTest, TabWalksThePagesLinksAndThePageFollowsTheFocusedOne) {
  openBook();
  press(GDK_KEY_Right);
  int32_t furthest = reader->currentPageInSpineIndex();
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("Tab " + std::to_string(i + 1));
    press(GDK_KEY_Tab);
    // Where the engine shows the page and where the focused link stands in it.
    std::istringstream answer(evaluated(*reader->webView(), 
        "(function(){var e=document.activeElement,r=e&&e!==document.body?e.getBoundingClientRect():null;"
        "return window.scrollX+' '+(r?r.left:-1)+' '+(r?r.right:-1)+' '+innerWidth;})()"));
    // Filled in the order the script joins them: the scroll offset, the link's left and right
    // edges, and the width of the view. Both edges are -1 while nothing but the body has the
    // focus.
    double scrollX = 0, left = 0, right = 0, width = 0;
    answer >> scrollX >> left >> right >> width;
    const double extent = reader->webView()->pageExtent();
    EXPECT_EQ(footer(), shownFooter());
    // The engine scrolls a focused link into view by itself and may stop between two pages. The
    // reader has to bring it back to a page's start, so page index 2 stands at exactly twice the
    // extent.
    EXPECT_EQ(scrollX, reader->currentPageInSpineIndex() * extent) << "the page is a whole page";
    if (left >= 0) {
      EXPECT_GE(left, 0) << "the focused link is on the page shown";
      EXPECT_LE(left, width);
    }
    // Keeps the highest page reached, so the check after the loop holds even if a later Tab goes
    // back.
    furthest = std::max(furthest, reader->currentPageInSpineIndex());
  }
  EXPECT_GT(furthest, 2) << "forty links lie over several pages";
}

TEST_F(ReaderAccessTest, AfterATurnThePagesAccessibleTextIsTheTextOfTheNewPage) {
  openBook();
  // GTK's check answers null when the property equals the value asked about, and otherwise the
  // value found as a new string. Asked about an empty text, null therefore means an empty
  // description, and anything else is the description itself, which has to be freed.
  auto description = [&] {
    // The check answers the value it found when that is not the one asked about.
    // The page's container, which holds the web view.
    char* value = gtk_test_accessible_check_property(GTK_ACCESSIBLE(reader->webView()->widget().get_parent()->gobj()),
                                                     GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "");
    std::string text = value ? value : "";
    g_free(value);
    return text;
  };
  for (int turn = 0; turn < 3; ++turn) {
    press(GDK_KEY_Right);
    const std::string shown = evaluated(*reader->webView(), 
        "(function(){var t='',w=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT),r=document.createRange();"
        "while(w.nextNode()){var n=w.currentNode;for(var i=0;i<n.nodeValue.length;i++){if(!/\\S/.test(n.nodeValue[i]))"
        "continue;r.setStart(n,i);r.setEnd(n,i+1);var b=r.getBoundingClientRect();if(b.left>=0&&b.right<=innerWidth)"
        "return n.nodeValue.substring(i).split('.')[0];}}return '';})()");
    ASSERT_FALSE(shown.empty());
    SCOPED_TRACE("page " + std::to_string(reader->currentPageInSpineIndex() + 1) + " starts " + shown);
    // A search limited to position 0 tests whether the description begins with the page's first
    // words. It is repeated for a while because the description may follow the turn a little
    // later.
    ASSERT_TRUE(spinMainLoopUntil([&] { return description().rfind(shown, 0) == 0; }, 5000)) << description();
  }
}

TEST_F(ReaderAccessTest, InADarkStyleThePageIsAtNightUntilTheUserChoosesAndTheListsStayReadable) {
  AdwStyleManager* style = adw_style_manager_get_default();
  // Set before the book is opened, so the reader meets the dark style from its first page. The
  // style manager is one for the whole process, and the default is put back at the end.
  adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_FORCE_DARK);
  openBook();
  press(GDK_KEY_Right);
  Gtk::Widget& screen = reader->view();
  // A picture of this moment. It doesn't follow later changes, so the screen is painted anew
  // before each check below.
  Glib::RefPtr<Gdk::Pixbuf> image = paintedWidget(screen);
  ASSERT_TRUE(image);
  Gtk::Label& footerLine = reader->chrome().pageLeftLabel();
  EXPECT_TRUE(reader->chrome().isNight()) << "the dark style opens the page at night";
  EXPECT_GT(inkIn(image, screen, footerLine, true), 10) << "the footer reads light on the night page";

  // The user's choice holds, whatever the desktop's style does after it.
  press(GDK_KEY_n);
  EXPECT_FALSE(reader->chrome().isNight());
  EXPECT_TRUE(AppSettings::getBoolSetting("leafwrightNightModeChosen"));
  // Going to light and back to dark gives the reader two changes of style to react to and ends in
  // the style that opened the page at night. If it still followed the style, night would be back.
  adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_FORCE_LIGHT);
  settle();
  adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_FORCE_DARK);
  settle();
  EXPECT_FALSE(reader->chrome().isNight());
  image = paintedWidget(screen);
  ASSERT_TRUE(image);
  EXPECT_GT(inkIn(image, screen, footerLine, false), 10) << "the footer reads dark on the day page";

  // The lists keep their dark rows on the paper in the dark style.
  press(GDK_KEY_t, Mods::CONTROL_MASK);
  ChapterListViewController* list = reader->chapterListViewController();
  ASSERT_NE(list, nullptr);
  // Gives the list half a second to come to rest before it is painted.
  spinMainLoopUntil([] { return false; }, 500);
  image = paintedWidget(screen);
  ASSERT_TRUE(image);
  int rows = 0;
  for (Gtk::Widget* row = list->tocListView->get_first_child(); row; row = row->get_next_sibling()) {
    // Rows that are not mapped are not painted, so they have no pixels to judge. The count of the
    // others must end above 0, or the loop would have checked nothing.
    if (!row->get_mapped()) continue;
    ++rows;
    EXPECT_GT(inkIn(image, screen, *row, false), 10) << "row " << rows << " shows dark text";
  }
  EXPECT_GT(rows, 0);
  adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_DEFAULT);
}

TEST_F(ReaderAccessTest, TheReaderShowsOneBackButtonOnThePageThePanelAndTheLists) {
  openBook();
  // Walks the widget tree of the whole window with a list of widgets still to visit. Buttons on
  // hidden layers stay in the tree, so just the mapped ones count as shown.
  auto backButtons = [&] {
    int shown = 0;
    std::vector<Gtk::Widget*> pending = {app->window()};
    while (!pending.empty()) {
      Gtk::Widget* widget = pending.back();
      pending.pop_back();
      auto* button = dynamic_cast<Gtk::Button*>(widget);
      if (button && button->get_mapped() && button->get_icon_name() == "go-previous-symbolic") ++shown;
      for (Gtk::Widget* child = widget->get_first_child(); child; child = child->get_next_sibling())
        pending.push_back(child);
    }
    return shown;
  };
  EXPECT_EQ(backButtons(), 1) << "on the page";
  press(GDK_KEY_F10);
  EXPECT_EQ(backButtons(), 1) << "with the panel";
  press(GDK_KEY_Escape);
  press(GDK_KEY_t, Mods::CONTROL_MASK);
  ASSERT_NE(reader->chapterListViewController(), nullptr);
  EXPECT_EQ(backButtons(), 1) << "with the contents";
  press(GDK_KEY_Escape);
}

TEST_F(ReaderAccessTest, DeleteTakesTheFocusedMarkOffItsListAndTheKeyboardStaysThere) {
  openBook();
  press(GDK_KEY_d, Mods::CONTROL_MASK);
  // Turns a page between the two marks, as the same key on the same page would take the first one
  // off again.
  press(GDK_KEY_Right);
  press(GDK_KEY_d, Mods::CONTROL_MASK);
  press(GDK_KEY_b, Mods::CONTROL_MASK);
  ChapterListViewController* list = reader->chapterListViewController();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->rowCount(), 2);
  ASSERT_TRUE(spinMainLoopUntil([&] { return focusInside(*list->tocListView) && focus() != list->tocListView; }));
  // Counts the bookmarks of this book that still stand. The list and the database are checked side
  // by side after each deletion, so a row that vanished from the screen alone would be noticed.
  const std::string marks = "SELECT COUNT(*) FROM bookmarks WHERE bookid='" + bookId + "' AND bookmarktype=1 AND status=0";
  press(GDK_KEY_Delete);
  EXPECT_EQ(list->rowCount(), 1);
  EXPECT_EQ(libraryScalar(marks), "1");
  // The next Delete acts on the focused row, so the focus has to be back on one before the key is
  // sent.
  ASSERT_TRUE(spinMainLoopUntil([&] { return focusInside(*list->tocListView) && focus() != list->tocListView; }))
      << "the keyboard stays in the list";
  press(GDK_KEY_Delete);
  EXPECT_EQ(list->rowCount(), 0);
  EXPECT_EQ(libraryScalar(marks), "0");
  // Emptying the list closes neither the book nor the reader.
  EXPECT_TRUE(app->isShowingReader());
}
