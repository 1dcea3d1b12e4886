// The web view host over the real engine: scripts answered in order and never inside the call, load callbacks, the inner
// scroll view, text-only zoom and the frame a painted page waits for.
#include "TestSupport.h"
#include "ScriptAnswers.h"
#include "platform/WebViewHost.h"

#include <gtest/gtest.h>
#include <glibmm/main.h>
#include <gtkmm/fixed.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include <memory>

namespace {

// Needs a display and a working web process. Each case gets its own TempHome, built before the
// body creates a host and destroyed after the body's hosts are gone.
class WebViewHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No Gtk::Application is created here, so the C library and then the gtkmm wrappers are set up
    // by hand before the first widget is made.
    gtk_init();
    Gtk::init_gtkmm_internals();
  }

  TempHome home;
};

// A host inside an undecorated window, with its load callbacks recorded. The host starts hidden,
// and a case that needs it visible calls setHidden(false) itself.
struct HostPage {
  std::unique_ptr<Gtk::Window> window = std::make_unique<Gtk::Window>();
  Gtk::Fixed* fixed = Gtk::make_managed<Gtk::Fixed>();
  WebViewHost host{ViewFrame{10, 20, 200, 300}};
  int finished = 0;
  std::vector<std::string> failures;

  HostPage() {
    window->set_decorated(false);
    window->set_default_size(240, 360);
    window->set_child(*fixed);
    fixed->put(host.widget(), 0, 0);
    // put() has just placed the widget at 0, 0. Setting the same frame again, now that the widget
    // has a parent, moves it to the frame's 10, 20.
    host.setFrame(host.frame());
    host.webViewDidFinishLoad = [this] { ++finished; };
    host.didFailLoadWithError = [this](const std::string& description) { failures.push_back(description); };
    window->present();
  }
  ~HostPage() {
    // The host's widget leaves the container before the window is destroyed, because the host is a
    // member and outlives this body.
    fixed->remove(host.widget());
    window->destroy();
  }
  // Returns false when no load finishes in time. Comparing with the count taken before the call
  // makes a second load on the same page wait for its own finish and not be satisfied by the
  // first.
  bool load(const std::string& html) {
    int before = finished;
    host.loadHTMLString(html, "file:///tmp/leafwright-host-test/page.html");
    return spinMainLoopUntil([&] { return finished > before; });
  }
};

// The column width equals the 200 pixel view and the gap is zero, so one column is one screen and
// the content width must be a multiple of 200. The body is left open for the caller to fill and
// close.
const char* const kColumns =
    "<html><head><style>html{height:300px;-webkit-column-gap:0px;-webkit-column-width:200px;}body{margin:0}"
    "</style></head><body>";

}  // namespace

TEST_F(WebViewHostTest, HostEvaluatesScriptsToText) {
  HostPage page;
  ASSERT_TRUE(page.load("<p>x</p>"));
  // Capture starts after the load, so the message checked at the end comes from the scripts.
  LogCapture log;
  struct Row {
    std::string script, result;
  };
  // A script that throws answers with empty text just as undefined and null do. Only the log tells
  // a failure from an empty result.
  for (const Row& row : {Row{"1+2", "3"}, Row{"'text'", "text"}, Row{"undefined", ""}, Row{"null", ""},
                         Row{"true", "true"}, Row{"no_such_function()", ""}})
    EXPECT_EQ(evaluated(page.host, row.script), row.result) << row.script;
  EXPECT_TRUE(log.contains("script failed"));
}

// The engine is never waited for: nothing due in the main loop runs inside a call, the
// answers come in the order of the calls, and a host that goes drops the answers still due.
TEST_F(WebViewHostTest, HostAnswersInOrderAndNeverInsideTheCall) {
  HostPage page;
  ASSERT_TRUE(page.load("<p>x</p>"));
  bool idleRan = false;
  // This idle is the probe: if a script call ran the main loop while waiting for its answer, the
  // idle would run too and set the flag.
  Glib::signal_idle().connect_once([&] { idleRan = true; });
  std::vector<std::string> answers;
  // The second script builds on the first: n is set to 1, then raised to 2, so the answer "2"
  // shows that they ran in order.
  for (const char* script : {"window.n = 1; 'first'", "window.n += 1; String(window.n)", "'third'"})
    page.host.evaluateScript(script, [&](const std::string& value) { answers.push_back(value); });
  bool afterAll = false;
  // Takes its turn in the same queue as the scripts, which is why the pending count below is three
  // scripts plus this one, 4.
  page.host.whenAnswered([&] { afterAll = answers.size() == 3; });
  EXPECT_FALSE(idleRan) << "an idle ran inside a script call";
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(page.host.pendingScriptCount(), 4u);
  ASSERT_TRUE(spinMainLoopUntil([&] { return page.host.pendingScriptCount() == 0; }));
  EXPECT_EQ(answers, (std::vector<std::string>{"first", "2", "third"}));
  EXPECT_TRUE(afterAll) << "whenAnswered ran before the answers before it";

  // This host is destroyed with a load just begun and two answers due. The callbacks write to a
  // local that is still alive, so a late answer would show up as a failed check.
  auto gone = std::make_unique<WebViewHost>(ViewFrame{0, 0, 100, 100});
  gone->loadHTMLString("<p>y</p>", "file:///tmp/leafwright-host-test/gone.html");
  bool dropped = true;
  gone->evaluateScript("1", [&](const std::string&) { dropped = false; });
  gone->whenAnswered([&] { dropped = false; });
  gone.reset();
  // The condition is never true, so this simply runs the main loop for 300 ms to give a late
  // answer its chance.
  spinMainLoopUntil([] { return false; }, 300);
  EXPECT_TRUE(dropped) << "an answer reached a host that was gone";
}

TEST_F(WebViewHostTest, HostPlacesHidesAndScrollsWithoutUserScrolling) {
  HostPage page;
  EXPECT_TRUE(page.host.isHidden());
  std::string html = kColumns;
  for (int i = 0; i < 80; ++i) html += "<p>Words enough to fill several columns of the page.</p>";
  ASSERT_TRUE(page.load(html + "</body></html>"));
  double x = -1, y = -1;
  page.fixed->get_child_position(page.host.widget(), x, y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(evaluated(page.host, "window.innerWidth"), "200")
      << "a hidden view still lays the page out at its size";
  measured(page.host);
  ScrollPoint size = page.host.scrollView().contentSize();
  // More than 400 means at least three columns of 200, which also makes the offset 400 used below
  // a real position.
  EXPECT_GT(size.x, 400);
  EXPECT_EQ(static_cast<int>(size.x) % 200, 0);
  EXPECT_EQ(size.y, 300);
  // Turning off scrolling by the user must not block scrolling from code: offset 400 is the start
  // of the third column.
  page.host.setUserScrollingEnabled(false);
  page.host.scrollView().setContentOffset({400, 0});
  EXPECT_EQ(page.host.scrollView().contentOffset().x, 400);
  page.host.setHidden(false);
  EXPECT_FALSE(page.host.isHidden());
  bool painted = false;
  // Asked for only after the view is shown, since the case expects a frame to be painted.
  page.host.whenPainted([&] { painted = true; });
  EXPECT_TRUE(spinMainLoopUntil([&] { return painted; }));
}

// A view related to a live one loads in that running web process, often before GTK has
// given the new view its size; the page measured once it has that size is cut at it.
TEST_F(WebViewHostTest, HostMeasuresANewRelatedViewAtItsFrameOnceAllocated) {
  HostPage page;
  ASSERT_TRUE(page.load("<p>x</p>"));
  std::string html = kColumns;
  for (int i = 0; i < 40; ++i) html += "<p>Words enough to fill several columns of the page.</p>";
  html += "</body></html>";
  // Whether the load finishes before the view has its size varies from run to run, so several
  // fresh views are tried.
  for (int round = 0; round < 5; ++round) {
    WebViewHost related(ViewFrame{10, 20, 200, 300}, &page.host);
    page.fixed->put(related.widget(), 0, 0);
    related.setFrame(related.frame());
    std::string innerWidth;
    double contentWidth = 0;
    related.webViewDidFinishLoad = [&] {
      // The size is needed before anything is measured. The measurement is asked for ahead of
      // innerWidth because the wait below watches innerWidth alone, and answers come in the order
      // of the calls.
      related.whenAllocated([&] {
        related.scrollView().measure([&] { contentWidth = related.scrollView().contentSize().x; });
        related.evaluateScript("window.innerWidth", [&](const std::string& value) { innerWidth = value; });
      });
    };
    related.loadHTMLString(html, "file:///tmp/leafwright-host-test/page.html");
    EXPECT_TRUE(spinMainLoopUntil([&] { return !innerWidth.empty(); })) << round;
    EXPECT_EQ(innerWidth, "200") << round;
    EXPECT_GT(contentWidth, 400) << round;
    EXPECT_EQ(static_cast<int>(contentWidth) % 200, 0) << round;
    // The widget is taken out before the host that provides it is destroyed at the end of the
    // round.
    page.fixed->remove(related.widget());
  }
}

TEST_F(WebViewHostTest, HostTextZoomKeepsTheColumns) {
  HostPage page;
  std::string html = kColumns;
  for (int i = 0; i < 40; ++i) html += "<p>Words enough to fill several columns of the page.</p>";
  html += "</body></html>";
  ASSERT_TRUE(page.load(html));
  measured(page.host);
  double plain = page.host.scrollView().contentSize().x;
  // Set before the second load, so the same text is laid out afresh at double size.
  page.host.setTextZoom(2.0);
  ASSERT_TRUE(page.load(html));
  measured(page.host);
  double zoomed = page.host.scrollView().contentSize().x;
  // Larger text needs more columns, so the content grows, yet it is still cut at 200. A zoom of
  // the whole page by 2 would instead halve innerWidth to 100.
  EXPECT_GT(zoomed, plain * 1.5);
  EXPECT_EQ(static_cast<int>(zoomed) % 200, 0);
  EXPECT_EQ(evaluated(page.host, "window.innerWidth"), "200");
}

TEST_F(WebViewHostTest, HostReportsFailedLoadsAndRefusedNavigations) {
  HostPage page;
  std::vector<std::string> asked;
  // Refusing the myweb scheme stands for the way a page can signal the program through a link: the
  // address is seen here, but the page stays where it is.
  page.host.shouldStartLoadWithRequest = [&](const std::string& url, const std::string& scheme,
                                             WebViewHost::NavigationType) {
    asked.push_back(scheme + " " + url);
    return scheme != "myweb";
  };
  ASSERT_TRUE(page.load("<p id='here'>x</p>"));
  evaluated(page.host, "location.href='myweb:touch:start:1:2'");
  spinMainLoopUntil([] { return false; }, 300);
  EXPECT_EQ(evaluated(page.host, "document.getElementById('here').textContent"), "x");
  // A navigation refused by the callback is a decision, not a load error, so it must not reach
  // didFailLoadWithError.
  EXPECT_TRUE(page.failures.empty());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "myweb myweb:touch:start:1:2"), asked.end());

  // The callback accepts the file scheme, so this request goes on to the engine and fails there
  // because the file does not exist.
  page.host.loadRequest("file:///nonexistent-leafwright-folder/missing.html");
  EXPECT_TRUE(spinMainLoopUntil([&] { return !page.failures.empty(); }));
  // The empty() test comes first so that a timeout above does not index into an empty vector.
  EXPECT_FALSE(page.failures.empty() || page.failures[0].empty());
}

TEST_F(WebViewHostTest, HostEditMenuShowsOnlyAcceptedItemsOnASelection) {
  HostPage page;
  ASSERT_TRUE(page.load("<p>x</p>"));
  std::vector<std::string> performed;
  page.host.setEditMenuItems({{"Copy", "CopySelectedText"}, {"Dictionary", "ShowDictionary"}, {"Note", "AddNote"}});
  page.host.canPerformAction = [](const std::string& action) { return action != "ShowDictionary"; };
  page.host.performAction = [&](const std::string& action) { performed.push_back(action); };

  // Emits the web view's context-menu signal directly with a made-up hit result, so no mouse is
  // needed. A returned TRUE stops the menu from appearing, and FALSE lets WebKit show it with
  // whatever items it then holds.
  auto showMenu = [&](WebKitHitTestResultContext context, WebKitContextMenu* menu) {
    GObject* hit = G_OBJECT(g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", context, nullptr));
    gboolean handled = FALSE;
    g_signal_emit_by_name(page.host.webView(), "context-menu", menu, hit, &handled);
    g_object_unref(hit);
    return handled;
  };
  WebKitContextMenu* menu = webkit_context_menu_new();
  // The stock item stands in for the engine's own entries. The count of 2 below shows that it was
  // removed: three items were offered and ShowDictionary was turned down.
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_COPY));
  EXPECT_FALSE(showMenu(static_cast<WebKitHitTestResultContext>(WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT |
                                                                WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION),
                        menu));
  ASSERT_EQ(webkit_context_menu_get_n_items(menu), 2u);
  std::vector<std::string> titles;
  for (guint i = 0; i < 2; ++i) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    GAction* action = webkit_context_menu_item_get_gaction(item);
    ASSERT_TRUE(action);
    titles.push_back(g_action_get_name(action));
    // Activating the item's action must reach performAction with the same name, so performed ends
    // up equal to titles.
    g_action_activate(action, nullptr);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"CopySelectedText", "AddNote"}));
  EXPECT_EQ(performed, titles);
  g_object_unref(menu);

  WebKitContextMenu* plain = webkit_context_menu_new();
  EXPECT_TRUE(showMenu(WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT, plain)) << "no menu without a selection";
  g_object_unref(plain);
}
