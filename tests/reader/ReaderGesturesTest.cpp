// The reader's gestures: the tap, pan and pinch rules as values, and the handlers on a real
// reader under the real engine (taps on zones, links and notes; pans; pinches).
#include "ReaderFixture.h"
#include "XTestInput.h"
#include "prefs/AppSettings.h"
#include "reader/ReaderGestures.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <glibmm/main.h>

#include <cmath>
#include <limits>

namespace {

using Action = ReaderGestures::TapAction;
using Mode = ReaderGestures::PanMode;
using Phase = ReaderGestures::Phase;

// The taps and pans below sit at the page's vertical middle on a 320 x 480 reader.
constexpr double kMiddleY = 240;

}  // namespace

// The cases sit on both sides of each zone edge. On a 290 point page 95 still belongs to the left
// zone and 96 to the middle, 193 to the middle and 194 to the right. Vertical mode swaps what the
// two side zones do and leaves the middle one alone, so a change to the edges or to the direction
// fails at an exact point.
TEST(ReaderGesturesRules, TapZonesOfA290PointPage) {
  const struct {
    double x;
    bool vertical;
    Action action;
  } cases[] = {{95, false, Action::PreviousPage}, {96, false, Action::ShowPanel}, {150, false, Action::ShowPanel},
               {193, false, Action::ShowPanel},   {194, false, Action::NextPage},  {95, true, Action::NextPage},
               {150, true, Action::ShowPanel},    {194, true, Action::PreviousPage}};
  for (const auto& c : cases)
    EXPECT_EQ(ReaderGestures::tapZoneAction(c.x, 290, c.vertical), c.action) << c.x << " vertical " << c.vertical;
}

// Two spine entries share one file here and differ by their fragment. A link into that file with
// the unlisted fragment "sec" yields index 1, the first entry of the file, and the anchor is
// handed back for the page to look up. The path is matched after "%20" is decoded, in full and
// with the file scheme: the same file name in another folder, or under http, gives -1 with an
// empty anchor.
TEST(ReaderGesturesRules, LinksLeadToTheChapterOfTheirFile) {
  const std::vector<Chapter> spine = {Chapter("/b/One.xhtml", "One", 10, 0, 1),
                                      Chapter("/b/Two parts.xhtml", "Two", 10, 1, 1),
                                      Chapter("/b/Two parts.xhtml#second", "Two b", 10, 2, 1)};
  const struct {
    const char* url;
    int32_t chapter;
    const char* anchor;
  } cases[] = {{"file:///b/One.xhtml", 0, ""},
               {"file:///b/Two%20parts.xhtml#sec", 1, "sec"},
               {"file:///b/One.xhtml#a#b", 0, "a"},
               {"file:///c/One.xhtml", -1, ""},
               {"http://example.org/b/One.xhtml", -1, ""},
               {"", -1, ""}};
  for (const auto& c : cases) {
    ReaderGestures::LinkTarget target = ReaderGestures::linkTarget(c.url, spine);
    EXPECT_EQ(target.chapterIndex, c.chapter) << c.url;
    EXPECT_EQ(target.anchor, c.anchor) << c.url;
  }
}

// An address is rewritten when its host is the given book id, and the rest is then appended to the
// folder as it stands: "%20" stays encoded and the fragment is kept, in the form that linkTarget
// takes. Another book's id, a path with "..", or another scheme comes back unchanged.
TEST(ReaderGesturesRules, DocumentAddressesOfTheBookBecomeItsFiles) {
  const struct {
    const char* url;
    const char* file;
  } cases[] = {{"leafwright-book://b31/Two%20parts.xhtml#sec", "file:///b/Two%20parts.xhtml#sec"},
               {"leafwright-book://b31/One.xhtml", "file:///b/One.xhtml"},
               {"leafwright-book://b32/One.xhtml", "leafwright-book://b32/One.xhtml"},
               {"leafwright-book://b31/../One.xhtml", "leafwright-book://b31/../One.xhtml"},
               {"http://example.org/One.xhtml", "http://example.org/One.xhtml"}};
  for (const auto& c : cases) EXPECT_EQ(ReaderGestures::fileUrlFor(c.url, "b31", "/b/"), c.file) << c.url;
}

// The mode is vertical when the movement is larger down or up than sideways; a tie such as (5, 5)
// is a page drag. For vertical movements the start point then decides, at the same edge as the
// right tap zone: from 193 it is a brightness swipe, from 194 a bookmark pull. The brightness
// swipe may begin upwards as well, as (-1, -8) shows.
TEST(ReaderGesturesRules, PanModeFromTheFirstMovement) {
  const struct {
    double dx, dy, startX;
    Mode mode;
  } cases[] = {{1, 8, 300, Mode::BookmarkPull},  {1, 8, 100, Mode::BrightnessSwipe}, {-1, -8, 100, Mode::BrightnessSwipe},
               {8, 1, 300, Mode::PageDrag},      {5, 5, 100, Mode::PageDrag},         {1, 8, 193, Mode::BrightnessSwipe},
               {1, 8, 194, Mode::BookmarkPull}};
  for (const auto& c : cases)
    EXPECT_EQ(ReaderGestures::choosePanMode(c.dx, c.dy, c.startX, 290), c.mode) << c.dx << "," << c.dy << " " << c.startX;
}

TEST(ReaderGesturesRules, BrightnessStaysWithinItsRange) {
  const struct {
    float brightness;
    double dy;
    float expected;
  } cases[] = {{0, 240, 0.5f}, {0.5f, 48, 0.6f}, {0, 100000, 0.8f}, {0.3f, -1000, 0}, {0.9f, 0, 0.8f}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(ReaderGestures::brightnessAfterSwipe(c.brightness, c.dy, 480), c.expected) << c.dy;
}

// A step is the ratio of the new scale to the last one, cut so that the factor reached so far
// times the step stays from 0.5 to 2. From factor 1.5, going from scale 1.5 to 2.5 would reach
// 2.5, so the step is 2 / 1.5. From factor 2, a scale of 0.1 gives 0.25, which lands on 0.5.
TEST(ReaderGesturesRules, PinchStepsKeepThePageBetweenHalfAndTwice) {
  const struct {
    double lastScale, scale, factor, step;
  } cases[] = {{1, 1.5, 1, 1.5}, {1, 3, 1, 2}, {1, 0.2, 1, 0.5}, {1.5, 2.5, 1.5, 2 / 1.5}, {2, 0.1, 2, 0.25}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(ReaderGestures::pinchStep(c.lastScale, c.scale, c.factor), c.step) << c.scale;
  EXPECT_EQ(ReaderGestures::textSizeAfterPinch(140, 2), 280);
  EXPECT_EQ(ReaderGestures::textSizeAfterPinch(140, 0.5), 70);
  // The size is cut to a whole number, not rounded: 139 * 1.1 is 152.9 and gives 152.
  EXPECT_EQ(ReaderGestures::textSizeAfterPinch(139, 1.1), 152);
}

// The pull mark is the whole part of the y that a downward step reached, 40 for 40.7. It starts
// again at 0 with each new pan, so one pull can't inherit the mark of the one before.
TEST(ReaderGesturesRules, PanPointsAndThePullMark) {
  ReaderGestures gestures;
  gestures.panBegan(300, 10);
  ReaderGestures::Movement down = gestures.panMoved(298, 40.7);
  EXPECT_DOUBLE_EQ(down.dx, -2);
  EXPECT_DOUBLE_EQ(down.dy, 30.7);
  EXPECT_DOUBLE_EQ(down.dragDistance, -2);
  EXPECT_EQ(gestures.pullMark(), 40);
  // Taking the point makes it the base of the next movement. Measured from 40.7 the move to 20
  // goes up, while from the pan's start at 10 it would count as a step down and replace the mark.
  gestures.takeCurrentPoint();
  gestures.panMoved(298, 20);
  EXPECT_EQ(gestures.pullMark(), 40) << "moving up keeps the mark of the last downward step";
  gestures.panBegan(1, 1);
  EXPECT_EQ(gestures.pullMark(), 0);
}

// A bad start point leaves the following move without a base, so that move is reported as zero
// although its own point (50, 60) is fine. The pair of calls logs a single line.
TEST(ReaderGesturesRules, PointsThatAreNotNumbersCountAsNoMovement) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ReaderGestures gestures;
  LogCapture log;
  gestures.panBegan(nan, nan);
  ReaderGestures::Movement movement = gestures.panMoved(50, 60);
  EXPECT_EQ(movement.dx, 0);
  EXPECT_EQ(movement.dy, 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>({"pos error"}));
  gestures.panBegan(10, 10);
  // One bad coordinate discards the whole point: y is a valid 30 here, yet dy is 0 and the current
  // point stays at 10.
  movement = gestures.panMoved(nan, 30);
  EXPECT_DOUBLE_EQ(gestures.currentY(), 10) << "a point that is not a number is not taken";
  EXPECT_EQ(movement.dy, 0);
}

// ---- On a real reader --------------------------------------------------------------------

class ReaderGesturesTest : public ReaderTest {
 protected:
  // The view point of the centre of the first element that matches selector on the page.
  std::pair<double, double> viewPointOf(const std::string& selector) {
    // centreOf answers in the web view's points while the gesture handlers take points of the view
    // around it, hence the frame's offset. The result holds for the page shown now; after a page
    // turn or a load it has to be asked for again.
    auto [x, y] = centreOf(*reader->webView(), selector);
    const ViewFrame& frame = reader->webView()->frame();
    return {x + frame.x, y + frame.y};
  }
  // Plays a whole pan: the first point begins it, each later one is a change, and the end repeats
  // the last point. {{100, 100}, {101, 340}} thus sends Began at (100, 100), then Changed and
  // Ended at (101, 340). The list must not be empty, as its first and last points are read
  // unchecked. It returns once the page has answered what the pan asked.
  void pan(std::initializer_list<std::pair<double, double>> points) {
    auto it = points.begin();
    reader->handlePan(Phase::Began, it->first, it->second);
    for (++it; it != points.end(); ++it) reader->handlePan(Phase::Changed, it->first, it->second);
    reader->handlePan(Phase::Ended, (points.end() - 1)->first, (points.end() - 1)->second);
    readerAnswered(*reader);
  }
};

TEST_F(ReaderGesturesTest, TapZonesTurnAndOpenThePanel) {
  // Page turns without animation let the page index be checked as soon as the page has answered.
  AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
  open(addBook("g1", {{"One", chapterHtml(forcedPages(4))}}));
  // The tap points 95, 150 and 194 are the zone edges of a page of this width, so another width
  // would make the rest of the test meaningless.
  ASSERT_EQ(reader->sizeVars().pageWidth, 290);
  reader->handleSingleTapOnWebView(194, kMiddleY);
  // The tap handler has so far only asked the page what lies under the point. Before the answer is
  // in, the index would still be the old one.
  readerAnswered(*reader);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 1);
  reader->handleSingleTapOnWebView(95, kMiddleY);
  readerAnswered(*reader);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0);
  EXPECT_FALSE(reader->chrome().isPopupShown());
  reader->handleSingleTapOnWebView(150, kMiddleY);
  readerAnswered(*reader);
  EXPECT_TRUE(reader->chrome().isPopupShown());
  reader->handleSingleTapOnWebView(194, kMiddleY);
  readerAnswered(*reader);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0) << "the open panel takes the taps";
}

// A handler that asks the page something returns before the page answers: a timer or an
// idle that is due meanwhile runs after it, never inside it, and a reader that goes before
// the answer has come never sees it.
TEST_F(ReaderGesturesTest, TapsAskThePageWithoutRunningTheMainLoopInside) {
  AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
  open(addBook("g0", {{"One", chapterHtml(forcedPages(4))}}));
  bool idleRan = false, timerRan = false;
  Glib::signal_timeout().connect_once([&] { timerRan = true; }, 0);
  Glib::signal_idle().connect_once([&] { idleRan = true; });
  // Makes sure the timeout is due before the handlers run, without iterating the main loop. From
  // here on either callback can run only if a handler iterates the loop itself.
  g_usleep(2000);
  reader->handleSingleTapOnWebView(194, kMiddleY);
  reader->updatePagination();
  EXPECT_FALSE(idleRan) << "an idle ran inside the reader's handlers";
  EXPECT_FALSE(timerRan) << "a due timeout ran inside the reader's handlers";
  EXPECT_TRUE(reader->isLoading()) << "a re-layout waiting for the page counts as a load";
  ASSERT_TRUE(waitPositioned());
  // Shows that both sources were really waiting, so the two checks above did not pass merely
  // because nothing was scheduled.
  EXPECT_TRUE(spinMainLoopUntil([&] { return idleRan && timerRan; }));

  // Gone with a bookmark and a tap still waiting for the page: nothing of theirs runs.
  reader->toggleBookmark();
  reader->handleSingleTapOnWebView(194, kMiddleY);
  // Without a script still waiting, the reset below would not test an answer that comes too late.
  ASSERT_GT(reader->webView()->pendingScriptCount(), 0u);
  reader.reset();
  // Gives late answers time to arrive with the reader gone. A callback that still used it would
  // run in this stretch.
  spinFor(300);
  EXPECT_TRUE(DbUtils().getBookmarkList(1, "g0").empty()) << "a bookmark was stored for a reader that was gone";
}

TEST_F(ReaderGesturesTest, VerticalModeSwapsTheSides) {
  AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
  AppSettings::setBoolSetting("leafwrightVerticalMode", true);
  open(addBook("g2", {{"One", chapterHtml(paragraphs(60))}}));
  // Here the number of pages depends on how the text is laid out, unlike with forcedPages, so the
  // test first makes sure there is a page to turn to.
  ASSERT_GT(reader->pageCountInCurrentChapter(), 1);
  reader->handleSingleTapOnWebView(95, kMiddleY);
  readerAnswered(*reader);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 1);
  reader->handleSingleTapOnWebView(194, kMiddleY);
  readerAnswered(*reader);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0);
}

TEST_F(ReaderGesturesTest, LinksOpenTheirChapterAndFragment) {
  AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
  // The hrefs rely on the names addBook gives the files: chapter0.xhtml for the first,
  // chapter1.xhtml for the second. The three links cover another chapter's start, a fragment in
  // another chapter and a fragment in the same one.
  const std::string links =
      "<p><a id='plain' href='chapter1.xhtml'>plain</a></p><p><a id='frag' href='chapter1.xhtml#s2'>frag</a></p>"
      "<p><a id='here' href='chapter0.xhtml#s3'>here</a></p>";
  open(addBook("g3", {{"One", chapterHtml(links + forcedPages(4))}, {"Two", chapterHtml(forcedPages(4))}}));

  auto [hx, hy] = viewPointOf("#here");
  reader->handleSingleTapOnWebView(hx, hy);
  readerAnswered(*reader);
  EXPECT_EQ(reader->currentSpineIndex(), 0);
  // The link paragraphs stand before the sections in this chapter and may push them on, so s3 is
  // on page 3 or later. The second chapter has nothing before its sections, which is why s2 can be
  // expected on page 2 exactly.
  EXPECT_GE(reader->currentPageInSpineIndex(), 3);

  // The jump to #s3 moved the links off the shown page. Going back to page 0 first gives
  // viewPointOf a point that can be tapped.
  reader->gotoPageInCurrentSpine(0, 0);
  auto [px, py] = viewPointOf("#plain");
  reader->handleSingleTapOnWebView(px, py);
  readerAnswered(*reader);
  // A link to another chapter starts a load, which must be waited for with waitPositioned; the
  // jump inside the chapter above needed no such wait.
  EXPECT_TRUE(reader->isLoading());
  ASSERT_TRUE(waitPositioned());
  EXPECT_EQ(reader->currentSpineIndex(), 1);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0);

  // #frag exists only in the first chapter's document, so that chapter has to be loaded again
  // before its point is asked for.
  reader->loadSpine(0, 0);
  ASSERT_TRUE(waitPositioned());
  auto [fx, fy] = viewPointOf("#frag");
  reader->handleSingleTapOnWebView(fx, fy);
  readerAnswered(*reader);
  ASSERT_TRUE(waitPositioned());
  EXPECT_EQ(reader->currentSpineIndex(), 1);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 2);
}

TEST_F(ReaderGesturesTest, OutsideLinksFallThroughToTheTapZones) {
  AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
  const std::string link = "<p style='text-align:right'><a id='out' href='http://127.0.0.1:9/x'>out</a></p>";
  open(addBook("g4", {{"One", chapterHtml(link + forcedPages(3))}}));
  std::vector<std::string> launched;
  // Replaces the hand-over to the desktop, so the test records the addresses and opens nothing.
  reader->setUriLauncher([&](const std::string& url) { launched.push_back(url); });
  auto [x, y] = viewPointOf("#out");
  // The link is aligned right so that its centre falls in the right tap zone. That makes the page
  // turn below attributable to the same tap.
  ASSERT_GT(x, 194);
  reader->handleSingleTapOnWebView(x, y);
  readerAnswered(*reader);
  EXPECT_EQ(reader->currentSpineIndex(), 0);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 1);
  EXPECT_EQ(launched, std::vector<std::string>({"http://127.0.0.1:9/x"})) << "handed to the desktop as well";
}

TEST_F(ReaderGesturesTest, OnlyTappedOutsideLinksGoToTheDesktopAndNoneIntoThePage) {
  const std::string links =
      "<div style='text-align:center'><p><a id='web' href='http://leafwright.invalid/x'>web</a></p>"
      "<p><a id='secure' href='https://leafwright.invalid/y'>secure</a></p>"
      "<p><a id='mail' href='mailto:reader@example.org'>mail</a></p><p><a id='phone' href='tel:+100'>phone</a></p>"
      "<p><a id='chapter' href='chapter1.xhtml'>chapter</a></p></div>";
  // In the middle of the page a tap on a link opens the panel as well, and turns no page.
  open(addBook("g13", {{"One", chapterHtml(links + paragraphs(3))}, {"Two", chapterHtml(paragraphs(3))}}));
  std::vector<std::string> launched;
  reader->setUriLauncher([&](const std::string& url) { launched.push_back(url); });
  // Taken after the first load, so the comparison at the end shows that none of the clicks and
  // taps loaded a chapter.
  const int32_t loads = reader->debugState().chapterLoadCount;
  const struct {
    const char* id;
    const char* launched;
  } cases[] = {{"web", "http://leafwright.invalid/x"},
               {"secure", "https://leafwright.invalid/y"},
               {"mail", "mailto:reader@example.org"},
               {"phone", "tel:+100"}};
  for (const auto& c : cases) {
    launched.clear();
    // A click made by a script in the page, many times over, is no user's: nothing opens.
    for (int i = 0; i < 31; ++i)
      evaluated(*reader->webView(), std::string("document.getElementById('") + c.id +
                                                                "').click()");
    // Nothing is expected to happen, so there is no condition to wait for; the main loop runs a
    // while to let an unwanted launch or navigation show itself.
    spinFor(150);
    EXPECT_TRUE(launched.empty()) << c.id << " opened " << launched.size() << " times without a tap";
    EXPECT_EQ(evaluated(*reader->webView(), "document.getElementById('chapter') ? 1 : 0"),
              "1")
        << c.id << ": the page still shows the chapter";
    EXPECT_FALSE(reader->isLoading()) << c.id;

    auto [x, y] = viewPointOf(std::string("#") + c.id);
    reader->handleSingleTapOnWebView(x, y);
    readerAnswered(*reader);
    // The tap in the middle also opened the panel, and an open panel takes the next tap. Left
    // open, it would keep the following case from reaching its link.
    reader->chrome().hidePoupView();
    EXPECT_EQ(launched, std::vector<std::string>({c.launched})) << c.id << ": a tap opens it once";
  }
  launched.clear();
  // A script's click on a link inside the book changes nothing either: the launcher stays unused
  // and the load count unchanged. Such a link is followed when the tap handler gets it, as
  // LinksOpenTheirChapterAndFragment shows.
  evaluated(*reader->webView(), "document.getElementById('chapter').click()");
  spinFor(150);
  EXPECT_TRUE(launched.empty()) << "links inside the book are the tap handler's";
  EXPECT_EQ(reader->debugState().chapterLoadCount, loads);
}

TEST_F(ReaderGesturesTest, TappedNoteOpensItsDialog) {
  open(addBook("g5", {{"One", chapterHtml("<p>Some noted words here.</p>")}}));
  // Marks the word in the live page directly through the page script. The highlight element this
  // creates is what the selector below finds, so the call has to be finished before the point is
  // asked for.
  awaited<int32_t>([&](auto done) { PageScript(*reader->webView()).highlightString("noted", 7, done); });
  auto [x, y] = viewPointOf("highlight");
  reader->handleSingleTapOnWebView(x, y);
  readerAnswered(*reader);
  EXPECT_NE(reader->marks().noteDialog(), nullptr);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0);
}

TEST_F(ReaderGesturesTest, BrightnessSwipeIsBoundedAndStored) {
  open(addBook("g6", {{"One", chapterHtml(paragraphs(3))}}));
  // 240 points down on a 480 point view give 0.5. The single change both chooses the mode and
  // counts as movement.
  pan({{100, 100}, {101, 340}});
  EXPECT_FLOAT_EQ(AppSettings::getFloatSetting("leafwrightScreenBrightness"), 0.5f);
  EXPECT_NEAR(reader->debugState().maskOpacity, 0.5, 0.01) << "the opacity is kept in 255 steps";
  EXPECT_EQ(reader->debugState().panMode, Mode::None);
  // The swipe goes on from the stored 0.5: 100 points make it about 0.71, and the next 300 would
  // pass 1 but stop at 0.8. The full swipe up below takes 1 off and stops at 0.
  pan({{100, 0}, {100, 100}, {100, 400}, {100, 480}});
  EXPECT_FLOAT_EQ(AppSettings::getFloatSetting("leafwrightScreenBrightness"), 0.8f);
  pan({{100, 480}, {100, 0}});
  EXPECT_FLOAT_EQ(AppSettings::getFloatSetting("leafwrightScreenBrightness"), 0.0f);
}

// Each step of a swipe dims the page and is what the settings say at once; the file is
// written once, when the swipe ends.
TEST_F(ReaderGesturesTest, BrightnessSwipeWritesTheSettingsFileOnceAtItsEnd) {
  open(addBook("g6b", {{"One", chapterHtml(paragraphs(3))}}));
  // A store of its own on the same path shows what is in the file, while AppSettings already
  // answers with the value of the running swipe.
  SettingsStore file(MiscUtils::getSettingsFilePath());
  // Counted after the reader is open, so writes made by opening don't matter.
  const int64_t writes = AppSettings::shared().fileCounts().writes;
  reader->handlePan(Phase::Began, 100, 100);
  // 120 steps of one point each, 120 / 480 = 0.25 in all. Adding that many floats is not exact,
  // hence the tolerance below.
  for (int y = 101; y <= 220; ++y) reader->handlePan(Phase::Changed, 100, y);
  EXPECT_NEAR(AppSettings::getFloatSetting("leafwrightScreenBrightness"), 0.25f, 1e-4);
  EXPECT_NEAR(reader->debugState().maskOpacity, 0.25, 0.01);
  EXPECT_EQ(file.get("leafwrightScreenBrightness"), std::nullopt) << "written before the swipe ended";
  EXPECT_EQ(AppSettings::shared().fileCounts().writes, writes);
  reader->handlePan(Phase::Ended, 100, 220);
  EXPECT_EQ(AppSettings::shared().fileCounts().writes, writes + 1);
  std::optional<SettingValue> stored = file.get("leafwrightScreenBrightness");
  ASSERT_TRUE(stored && std::holds_alternative<float>(*stored));
  EXPECT_NEAR(std::get<float>(*stored), 0.25f, 1e-4);
}

// A dimming stored by another process (leafwright-tool settings set) shows on the open page.
TEST_F(ReaderGesturesTest, DimmingStoredElsewhereShowsOnTheOpenPage) {
  open(addBook("g6c", {{"One", chapterHtml(paragraphs(3))}}));
  // The watch has to be in place before the tool runs, since the change comes from another process
  // and reaches the page through the main loop.
  AppSettings::shared().watchFile();
  EXPECT_EQ(reader->debugState().maskOpacity, 0);
  ASSERT_EQ(runTool({"settings", "set", "leafwrightScreenBrightness", "0.5"}).status, 0);
  EXPECT_TRUE(spinMainLoopUntil([&] { return std::fabs(reader->debugState().maskOpacity - 0.5) < 0.01; }));
}

TEST_F(ReaderGesturesTest, BrightnessSwipeOffChangesNothingAndTapsStillWork) {
  AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
  // Set before the pan, this leaves both the stored value and the mask at 0, and the tap
  // afterwards shows that the ignored pan does not block later gestures.
  AppSettings::setBoolSetting("leafwrightCommonVerticalSwipeToAdjustBrightness", false);
  open(addBook("g7", {{"One", chapterHtml(forcedPages(3))}}));
  pan({{100, 100}, {100, 400}});
  EXPECT_FLOAT_EQ(AppSettings::getFloatSetting("leafwrightScreenBrightness"), 0.0f);
  EXPECT_EQ(reader->debugState().maskOpacity, 0);
  reader->handleSingleTapOnWebView(194, kMiddleY);
  readerAnswered(*reader);
  EXPECT_EQ(reader->currentPageInSpineIndex(), 1);
}

TEST_F(ReaderGesturesTest, BookmarkPullTogglesUnlessTheFingerWentBackUp) {
  open(addBook("g8", {{"One", chapterHtml(paragraphs(3))}}));
  // The pull starts right of 194 and ends at its lowest point, y 120, so the bookmark is set.
  pan({{300, 5}, {300, 60}, {300, 120}});
  EXPECT_NE(reader->marks().hasBookmarkInPage(0), 0);
  EXPECT_TRUE(reader->marks().isBookmarkFlagShown());
  EXPECT_EQ(reader->debugState().bookmarkImage, nullptr) << "the image slides back once the finger is lifted";

  // The same depth is reached, but the finger is lifted at 60, above the mark of 120. The bookmark
  // of the first pull must survive, and the next pull down to 120 then removes it.
  pan({{300, 5}, {300, 120}, {300, 60}});
  EXPECT_NE(reader->marks().hasBookmarkInPage(0), 0) << "moving back up toggles nothing";

  pan({{300, 5}, {300, 120}});
  EXPECT_EQ(reader->marks().hasBookmarkInPage(0), 0);
  EXPECT_FALSE(reader->marks().isBookmarkFlagShown());
}

TEST_F(ReaderGesturesTest, BookmarkImageSlidesDownUntilFullyShown) {
  open(addBook("g9", {{"One", chapterHtml(paragraphs(3))}}));
  reader->handlePan(Phase::Began, 300, 5);
  reader->handlePan(Phase::Changed, 300, 30);
  const Gtk::Picture* image = reader->debugState().bookmarkImage;
  ASSERT_NE(image, nullptr);
  const int h = image->get_paintable()->get_intrinsic_height();
  // Far more than the image's height, to reach the point where the slide stops.
  reader->handlePan(Phase::Changed, 300, 400);
  GskTransform* placement = gtk_fixed_get_child_transform(GTK_FIXED(image->get_parent()->gobj()),
                                                          GTK_WIDGET(const_cast<Gtk::Picture*>(image)->gobj()));
  // y starts at -1 so that the check for 0 can't pass on a value that was never filled in.
  float x = 0, y = -1;
  gsk_transform_to_translate(placement, &x, &y);
  EXPECT_EQ(y, 0) << "at most fully shown, " << h << " high";
  // The image is centred on the finger's x of 300; half the width is taken in whole numbers.
  EXPECT_EQ(x, 300 - image->get_paintable()->get_intrinsic_width() / 2);
  // A cancelled pan ends the mode just as a finished one does; otherwise the next pan would start
  // with this one's mode.
  reader->handlePan(Phase::Cancelled, 0, 0);
  EXPECT_EQ(reader->debugState().panMode, Mode::None);
}

TEST_F(ReaderGesturesTest, PageDragTurnsWhereTheFingerGoes) {
  open(addBook("g10", {{"One", chapterHtml(forcedPages(3))}}));
  pan({{200, kMiddleY}, {150, kMiddleY}, {100, kMiddleY}});
  EXPECT_EQ(reader->currentPageInSpineIndex(), 1);
  // Animation is left on in this test, so the turn must come to rest before the next drag begins.
  // The view's x of 0 at the end shows that no offset of the drags remains.
  ASSERT_TRUE(spinMainLoopUntil([&] { return !reader->isAnimating(); }));
  pan({{100, kMiddleY}, {150, kMiddleY}, {200, kMiddleY}});
  EXPECT_EQ(reader->currentPageInSpineIndex(), 0);
  ASSERT_TRUE(spinMainLoopUntil([&] { return !reader->isAnimating(); }));
  EXPECT_EQ(reader->debugState().readerViewX, 0);
}

TEST_F(ReaderGesturesTest, PinchScalesTheLivePageAndStoresTheTextSize) {
  AppSettings::setIntSetting("leafwrightAppearanceTextSize", 140);
  open(addBook("g11", {{"One", chapterHtml(paragraphs(3))}}));
  reader->handleScale(Phase::Began, 1);
  reader->handleScale(Phase::Changed, 1.5);
  EXPECT_DOUBLE_EQ(reader->debugState().pinchFactor, 1.5);
  // The jump from 1.5 to 3.2 would more than double the factor; the step is cut to 2 / 1.5 so that
  // it stops at 2. The size stored at the end follows from that factor, 140 * 2 = 280, not from
  // the raw scale of 3.2.
  reader->handleScale(Phase::Changed, 3.2);
  EXPECT_DOUBLE_EQ(reader->debugState().pinchFactor, 2) << "never beyond twice the size";
  reader->handleScale(Phase::Ended, 3.2);
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightAppearanceTextSize"), 280);
  ASSERT_TRUE(waitPositioned());
  EXPECT_EQ(reader->currentTextSize(), 280);
  // Once the page is laid out in the new size the factor is back at 1; keeping it would enlarge
  // the text twice.
  EXPECT_DOUBLE_EQ(reader->debugState().pinchFactor, 1);
}

TEST_F(ReaderGesturesTest, PinchOffOrWhileLoadingDoesNothing) {
  AppSettings::setIntSetting("leafwrightAppearanceTextSize", 140);
  AppSettings::setBoolSetting("leafwrightCommonPinchToAdjustTextSize", false);
  open(addBook("g12", {{"One", chapterHtml(paragraphs(3))}}));
  reader->stepTextSize(2);
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightAppearanceTextSize"), 140);
  // Switched while the reader is open: the setting takes effect at the next step without a reload.
  // One step adds 10, from 140 to 150.
  AppSettings::setBoolSetting("leafwrightCommonPinchToAdjustTextSize", true);
  reader->stepTextSize(1);
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightAppearanceTextSize"), 150);
}

// ---- Real input through the display ------------------------------------------------------

class ReaderRealInputTest : public ReaderGesturesTest {
 protected:
  // Needs a display that accepts synthetic input. Skipping here keeps the test body from running,
  // so these tests are reported as skipped rather than failed.
  void SetUp() override {
    std::string reason;
    if (!XTestInput::available(&reason)) GTEST_SKIP() << reason;
  }
  // A click at (x, y) of the screen's view, apart from the one before (no double click).
  void click(double x, double y) {
    // Longer than GTK's default double click time of 400 ms, so two calls in a row stay two single
    // clicks. A failed ASSERT leaves only this helper, not the test that called it.
    spinFor(450);
    ASSERT_TRUE(XTestInput::click(reader->view(), x, y)) << "another window covers the reader";
  }
};

TEST_F(ReaderRealInputTest, ClicksTurnPagesAndOpenThePanel) {
  AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
  open(addBook("r1", {{"One", chapterHtml(forcedPages(4))}}));
  click(250, kMiddleY);
  // The click travels through the display and the main loop, so the result is waited for and not
  // read at once as with a direct handler call.
  EXPECT_TRUE(spinMainLoopUntil([&] { return reader->currentPageInSpineIndex() == 1; }, 3000));
  click(50, kMiddleY);
  EXPECT_TRUE(spinMainLoopUntil([&] { return reader->currentPageInSpineIndex() == 0; }, 3000));
  click(160, kMiddleY);
  EXPECT_TRUE(spinMainLoopUntil([&] { return reader->chrome().isPopupShown(); }, 3000));
}

TEST_F(ReaderRealInputTest, ADoubleClickSelectsAWordAndIsNoTap) {
  AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
  open(addBook("r3", {{"One", chapterHtml(paragraphs(40))}}));
  ASSERT_GT(reader->pageCountInCurrentChapter(), 1);
  // As single taps these points would turn the page (260) and open the panel (160), so the double
  // click is tried where a mistaken tap would show.
  for (double x : {260.0, 160.0}) {
    SCOPED_TRACE(x);
    spinFor(450);
    ASSERT_TRUE(XTestInput::click(reader->view(), x, 120, 2));
    ASSERT_TRUE(spinMainLoopUntil([&] { return !evaluated(*reader->webView(), "window.getSelection().toString()").empty(); }, 3000))
        << "the word under the double click is selected";
    // Leaves a delayed single tap time to act before the checks that nothing turned or opened.
    spinFor(800);
    EXPECT_EQ(reader->currentPageInSpineIndex(), 0) << "no page turned";
    EXPECT_FALSE(reader->chrome().isPopupShown()) << "no panel";
  }
  // A single click afterwards is a tap again.
  click(260, 120);
  EXPECT_TRUE(spinMainLoopUntil([&] { return reader->currentPageInSpineIndex() == 1; }, 3000));
}

TEST_F(ReaderRealInputTest, ClickedWebLinksOpenOnTheDesktopOnceAndActAsTaps) {
  AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
  const std::string links = "<p style='text-align:center'><a id='middle' href='http://leafwright.invalid/m'>middle</a></p>"
                            "<p style='text-align:right'><a id='right' href='http://leafwright.invalid/r'>right</a></p>";
  open(addBook("r2", {{"One", chapterHtml(links + forcedPages(3))}}));
  std::vector<std::string> launched;
  reader->setUriLauncher([&](const std::string& url) { launched.push_back(url); });

  // In the middle the page stays under the click: the engine follows it too.
  auto [mx, my] = viewPointOf("#middle");
  click(mx, my);
  EXPECT_TRUE(spinMainLoopUntil([&] { return reader->chrome().isPopupShown(); }, 3000));
  // The launch may come from the tap or from the engine following the link. Waiting on after the
  // panel has opened lets a second one be counted.
  spinFor(300);
  EXPECT_EQ(launched, std::vector<std::string>({"http://leafwright.invalid/m"})) << "once, though tap and page saw it";
  reader->chrome().hidePoupView();
  spinFor(650);

  launched.clear();
  auto [rx, ry] = viewPointOf("#right");
  ASSERT_GT(rx, 194);
  click(rx, ry);
  EXPECT_TRUE(spinMainLoopUntil([&] { return !launched.empty(); }, 3000));
  spinFor(300);
  EXPECT_EQ(launched, std::vector<std::string>({"http://leafwright.invalid/r"}));
  EXPECT_EQ(reader->currentPageInSpineIndex(), 1) << "the tap is also one of the right zone";
  // The element is still found, so the click opened the address on the desktop without the web
  // view leaving the chapter.
  EXPECT_EQ(evaluated(*reader->webView(), "document.getElementById('right') ? 1 : 0"), "1");
}
