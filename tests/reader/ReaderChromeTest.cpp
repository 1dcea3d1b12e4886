// The frame around the reader's page: the bottom toolbar per setting, the switches that
// reload at the same fraction, the panel's animations, rotation by window shape and the
// resize that reloads once, under the real engine.
#include "PageText.h"
#include "ReaderFixture.h"
#include "platform/Lang.h"
#include "platform/MyAlertView.h"
#include "prefs/AppSettings.h"
#include "reader/ChapterListViewController.h"
#include "reader/ReaderChrome.h"
#include "storage/MiscUtils.h"

#include <gio/gio.h>

#include <cmath>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

// Keeps the picture names in toolbar order, so one comparison checks both which buttons there are
// and where they stand; their operations are left out.
std::vector<std::string> images(const std::vector<ReaderChrome::ToolButton>& buttons) {
  std::vector<std::string> names;
  for (const auto& button : buttons) names.push_back(button.image);
  return names;
}

// Reads the same kind of list from the widgets themselves. Comparing it with images() works
// because a button's widget name is expected to be its picture's file name.
std::vector<std::string> shownImages(const ReaderChrome& chrome) {
  std::vector<std::string> names;
  for (Gtk::Button* button : chrome.toolButtons()) names.push_back(button->get_name());
  return names;
}

// A stand-in for the desktop's session manager on the test's private session bus, which has
// none: it owns org.gnome.SessionManager, where GTK registers an application and sends its
// inhibitions, and keeps the inhibitions in force. It answers on a connection and a thread of its own, because GTK
// calls it synchronously from the main thread.
class FakeSessionManager {
 public:
  // One inhibition in force, with reason and flags as the application sent them; the cookie is the
  // number Inhibit answered with, by which Uninhibit finds the entry again.
  struct Inhibition {
    guint cookie;
    std::string reason;
    guint flags;
  };

  // Records the inhibitions of the application appId only: other test binaries on the same
  // bus open readers of their own at the same time, and theirs are answered but not kept.
  explicit FakeSessionManager(std::string appId) : appId_(std::move(appId)) {
    // The thread starts in the body because mutex_, inhibitions_ and lastCookie_ are declared
    // after thread_ and would not exist yet in the initialiser list. The future holds the
    // constructor back until the name is owned or refused, so ready() is settled before a test can
    // ask.
    std::promise<bool> started;
    std::future<bool> owned = started.get_future();
    thread_ = std::thread([this, &started] { run(started); });
    ready_ = owned.get();
  }
  ~FakeSessionManager() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool ready() const { return ready_; }
  // Returns a copy made under the lock, so a test can look through it while the service thread
  // goes on answering calls.
  std::vector<Inhibition> inhibitions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inhibitions_;
  }

 private:
  // Connects, exports the object, takes the name, reports the outcome and then serves calls until
  // the loop is told to quit. A step that fails leaves owned false, and the thread goes straight
  // to the releases at the end.
  void run(std::promise<bool>& started) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers an exported object's calls to the context that was the thread default at
    // registration. Without this they would go to the main context, which cannot run while GTK
    // waits there for the answer.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    bool owned = false;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* connection =
        address ? g_dbus_connection_new_for_address_sync(
                      address,
                      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, nullptr)
                : nullptr;
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.gnome.SessionManager'>"
        "<method name='Inhibit'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='u' direction='out'/></method>"
        "<method name='Uninhibit'><arg type='u' direction='in'/></method>"
        "<method name='RegisterClient'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='o' direction='out'/></method>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeSessionManager::onCall, nullptr, nullptr, {}};
    // The object is exported before the name is requested, so whoever sees the name on the bus
    // already finds an object behind it.
    if (connection &&
        g_dbus_connection_register_object(connection, "/org/gnome/SessionManager", node->interfaces[0], &vtable, this,
                                          nullptr, nullptr) > 0) {
      // Without queueing: a name some other session manager holds fails at once.
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.gnome.SessionManager", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
          nullptr, nullptr);
      guint answer = 0;
      if (reply) g_variant_get(reply, "(u)", &answer);
      if (reply) g_variant_unref(reply);
      // The bus answers 1 to the connection that became the name's owner. Another answer, or no
      // reply (answer stays 0), counts as failure.
      owned = answer == 1;
    }
    // Has to come before the loop: the constructor is waiting for this value, and g_main_loop_run
    // does not return until the destructor quits it.
    started.set_value(owned);
    if (owned) g_main_loop_run(loop_);
    if (connection) g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_clear_object(&connection);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Runs on the service thread, so it holds the lock that inhibitions() takes on the test's
  // thread.
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* manager = static_cast<FakeSessionManager*>(self);
    std::lock_guard<std::mutex> lock(manager->mutex_);
    if (g_strcmp0(method, "Inhibit") == 0) {
      const gchar* appId = nullptr;
      const gchar* reason = nullptr;
      guint flags = 0;
      g_variant_get(parameters, "(&su&su)", &appId, nullptr, &reason, &flags);
      // Counts up for foreign applications too, so no two share a cookie: if another application
      // gets 1 and ours 2, Uninhibit(1) erases nothing here and Uninhibit(2) empties the list.
      ++manager->lastCookie_;
      if (manager->appId_ == appId) manager->inhibitions_.push_back({manager->lastCookie_, reason, flags});
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", manager->lastCookie_));
      return;
    }
    if (g_strcmp0(method, "RegisterClient") == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/org/gnome/SessionManager/Client1"));
      return;
    }
    // Uninhibit is what remains, since the interface above declares just three methods.
    guint cookie = 0;
    g_variant_get(parameters, "(u)", &cookie);
    std::erase_if(manager->inhibitions_, [cookie](const Inhibition& inhibition) { return inhibition.cookie == cookie; });
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  std::string appId_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  bool ready_ = false;
  mutable std::mutex mutex_;
  std::vector<Inhibition> inhibitions_;
  guint lastCookie_ = 0;
};

}  // namespace

// With the first argument true the orientation button is left out and five remain; with it false
// that button leads as a sixth. The other three, set together in the second call, swap the lock,
// full screen and reading mode pictures for their opposites.
TEST(ReaderChromeRules, BottomToolbarPerSetting) {
  EXPECT_EQ(images(ReaderChrome::bottomToolButtons(true, false, false, false)),
            std::vector<std::string>({"toolbar_fullscreen.png", "toolbar_vert_mode.png", "toolbar_daynight.png",
                                      "toolbar_toc.png", "toolbar_preferences.png"}));
  EXPECT_EQ(images(ReaderChrome::bottomToolButtons(false, true, true, true)),
            std::vector<std::string>({"toolbar_unlock_orientation.png", "toolbar_notfullscreen.png",
                                      "toolbar_horz_mode.png", "toolbar_daynight.png", "toolbar_toc.png",
                                      "toolbar_preferences.png"}));
  std::vector<ReaderChrome::ToolButton> unlocked = ReaderChrome::bottomToolButtons(false, false, false, false);
  ASSERT_EQ(unlocked.size(), 6u);
  EXPECT_EQ(unlocked[0], (ReaderChrome::ToolButton{"toolbar_lock_orientation.png", ReaderChrome::LockOrientation}));
  EXPECT_EQ(unlocked[5].operation, ReaderChrome::ShowPreferences);
}

// With automatic rotation disabled 1 passes and 4 does not, even when locked to 4, so that setting
// outranks the lock. With the lock alone, just the locked orientation passes: 4 against 4, not 1
// against 4. With neither, 2 and 3 pass whatever is stored, but 5 does not.
TEST(ReaderChromeRules, OrientationPermission) {
  const struct {
    int32_t orientation;
    bool disableAuto, lock;
    int32_t locked;
    bool allowed;
  } cases[] = {{1, true, false, 1, true},  {3, true, false, 1, false}, {4, true, true, 4, false},
               {4, false, true, 4, true},  {1, false, true, 4, false}, {2, false, false, 1, true},
               {3, false, false, 1, true}, {5, false, false, 1, false}};
  for (const auto& c : cases)
    EXPECT_EQ(EPubViewController::isOrientationAllowed(c.orientation, c.disableAuto, c.lock, c.locked), c.allowed)
        << c.orientation << " " << c.disableAuto << c.lock;
  EXPECT_EQ(EPubViewController::orientationForSize(320, 480), EPubViewController::kOrientationPortrait);
  EXPECT_EQ(EPubViewController::orientationForSize(480, 320), EPubViewController::kOrientationLandscapeRight);
  // Equal sides count as landscape: portrait needs a height greater than the width.
  EXPECT_EQ(EPubViewController::orientationForSize(400, 400), EPubViewController::kOrientationLandscapeRight);
}

// openInTheMiddle() records the page's first text and the load count; a test then changes one
// thing and expectSameText() compares against both.
class ReaderChromeTest : public ReaderTest {
 protected:
  // Opens a chapter of many pages at its middle page.
  void openInTheMiddle(const std::string& id) {
    open(addBook(id, {{"One", chapterHtml(paragraphs(40))}}));
    ASSERT_GT(reader->pageCountInCurrentChapter(), 4);
    // Starts from the middle because a reload that lost its place and fell back to the first page
    // would go unnoticed there.
    reader->gotoPageInCurrentSpine(reader->pageCountInCurrentChapter() / 2, 0);
    firstText = pageFirstText(*reader->webView());
    ASSERT_FALSE(firstText.empty());
    loads = reader->debugState().chapterLoadCount;
  }
  // After a reload the page shown holds the text that began the page shown before it.
  void expectSameText() {
    ASSERT_TRUE(waitPositioned());
    EXPECT_EQ(reader->debugState().chapterLoadCount, loads + 1);
    // Asks whether the page holds the text, not whether it begins with it: after a change of
    // geometry the pages break elsewhere, and the old first words may stand further down.
    EXPECT_TRUE(pageHolds(*reader->webView(), firstText))
        << firstText << " on page " << reader->currentPageInSpineIndex() + 1 << "/"
        << reader->pageCountInCurrentChapter() << ", which begins with " << pageFirstText(*reader->webView());
  }
  std::string firstText;
  int32_t loads = 0;
};

TEST_F(ReaderChromeTest, ToolbarHasFiveButtonsWithAutoRotationOff) {
  open(addBook("c1", {{"One", chapterHtml(paragraphs(3))}}));
  EXPECT_EQ(shownImages(reader->chrome()), images(ReaderChrome::bottomToolButtons(true, false, false, false)));
  AppSettings::setBoolSetting("leafwrightCommonDisableAutoRotation", false);
  // The changed setting shows once the toolbar is built again; lockOrientation() below has to
  // bring its new picture without such a call.
  reader->setPopupBottomToolButtons();
  EXPECT_EQ(reader->chrome().toolButtons().size(), 6u);
  reader->lockOrientation();
  EXPECT_TRUE(AppSettings::getBoolSetting("leafwrightLockOrientation"));
  EXPECT_EQ(shownImages(reader->chrome())[0], "toolbar_unlock_orientation.png");
}

TEST_F(ReaderChromeTest, NightModeReloadsAtTheSameText) {
  openInTheMiddle("c2");
  reader->toggleDayNightMode();
  EXPECT_TRUE(AppSettings::getBoolSetting("leafwrightNightMode"));
  expectSameText();
  EXPECT_TRUE(reader->chrome().isNight());
}

TEST_F(ReaderChromeTest, FullScreenChangesTheGeometryAndTheButton) {
  openInTheMiddle("c3");
  reader->toggleFullScreenMode();
  expectSameText();
  EXPECT_TRUE(reader->sizeVars().fullScreen);
  EXPECT_EQ(reader->sizeVars().pageMargin, 8);
  EXPECT_EQ(reader->sizeVars().headerHeight, 0);
  EXPECT_EQ(shownImages(reader->chrome())[0], "toolbar_notfullscreen.png");
}

TEST_F(ReaderChromeTest, ReadingModeSwitchesToVertical) {
  openInTheMiddle("c4");
  reader->toggleHorzVertReadingMode();
  EXPECT_TRUE(reader->isVerticalMode());
  expectSameText();
  EXPECT_EQ(shownImages(reader->chrome())[1], "toolbar_horz_mode.png");
}

TEST_F(ReaderChromeTest, PanelSlidesInAndFadesOut) {
  open(addBook("c5", {{"One", chapterHtml(paragraphs(3))}}));
  reader->chrome().showPopupView();
  EXPECT_TRUE(reader->chrome().isPopupShown());
  // The panel counts as shown from the start of the slide, while both toolbars are still off the
  // screen.
  EXPECT_LT(reader->chrome().popupToolbarYs().first, 0) << "the top toolbar starts above the screen";
  EXPECT_GE(reader->chrome().popupToolbarYs().second, 480) << "the bottom one below it";
  spinFor(450);
  auto [top, bottom] = reader->chrome().popupToolbarYs();
  EXPECT_EQ(top, 0);
  // The bottom toolbar's height depends on its widgets, so its place is only bounded: in the lower
  // half and above the lower edge.
  EXPECT_GT(bottom, 240);
  EXPECT_LT(bottom, 480);
  reader->chrome().hidePoupView();
  EXPECT_FALSE(reader->chrome().isPopupShown());
  // Gives the fade time to end, so that the tap meets a panel that is fully gone.
  spinFor(650);
  reader->handleSingleTapOnWebView(150, 240);
  readerAnswered(*reader);
  EXPECT_TRUE(reader->chrome().isPopupShown()) << "a middle tap opens the panel again";
}

TEST_F(ReaderChromeTest, ContentsButtonOpensTheLists) {
  open(addBook("c6", {{"One", chapterHtml(paragraphs(3))}}));
  std::vector<Gtk::Button*> buttons = reader->chrome().toolButtons();
  // Guards the indexes below. With a sixth button in front, index 3 would be day and night instead
  // of the contents.
  ASSERT_EQ(buttons.size(), 5u);
  g_signal_emit_by_name(buttons[3]->gobj(), "clicked");
  EXPECT_NE(reader->chapterListViewController(), nullptr);
  g_signal_emit_by_name(buttons[4]->gobj(), "clicked");
  // The preferences window is found as the toplevel whose transient parent is the reader's window.
  Gtk::Window* preferences = nullptr;
  for (Gtk::Window* shown : Gtk::Window::list_toplevels())
    if (shown->get_transient_for() == window.get()) preferences = shown;
  ASSERT_NE(preferences, nullptr) << "the preferences open over the reader";
  preferences->close();
  spinFor(100);
  EXPECT_EQ(reader->debugState().chapterLoadCount, 1) << "closed without a change, they reload nothing";
}

TEST_F(ReaderChromeTest, TextSizeIsStored) {
  open(addBook("c7", {{"One", chapterHtml(paragraphs(3))}}));
  reader->saveTextSizeConfig(160);
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightAppearanceTextSize"), 160);
}

TEST_F(ReaderChromeTest, ResizeReloadsOnceAfterItSettles) {
  // The widths below turn the window from portrait (400 x 480) to landscape (480 x 480 onwards),
  // so automatic rotation is switched on first.
  AppSettings::setBoolSetting("leafwrightCommonDisableAutoRotation", false);
  openInTheMiddle("c8");
  // The sizes follow each other 30 ms apart, as when a window edge is dragged; together they may
  // cost one reload.
  for (int width : {400, 480, 560, 640}) {
    window->set_default_size(width, 480);
    spinFor(30);
  }
  // The reload starts some time after the last size, and until then isLoading() is false and
  // waitPositioned() could return at once. The load count shows that it has begun.
  ASSERT_TRUE(spinMainLoopUntil([&] { return reader->debugState().chapterLoadCount > loads; }, 5000));
  ASSERT_TRUE(waitPositioned());
  // Leaves time for a second, late reload to show itself before the count is compared.
  spinFor(400);
  EXPECT_EQ(reader->debugState().chapterLoadCount, loads + 1);
  EXPECT_EQ(reader->sizeVars().viewWidth, 640);
  EXPECT_EQ(reader->sizeVars().viewHeight, 480);
  EXPECT_EQ(AppSettings::getIntSetting("leafwrightLockedOrientationsStatus"),
            EPubViewController::kOrientationLandscapeRight);
}

TEST_F(ReaderChromeTest, FailedLoadLeavesThePanelOpenable) {
  open(addBook("c9", {{"One", chapterHtml(paragraphs(3))}}));
  reader->loadSpine(0, 0);
  EXPECT_TRUE(reader->isLoading());
  // Reports the failure by hand while the load is still under way, so the test needs no page that
  // really fails.
  reader->didFailLoadWithError("failed");
  bool alerted = false;
  for (Gtk::Window* shown : Gtk::Window::list_toplevels())
    alerted = alerted || (dynamic_cast<MyAlertView*>(shown) && shown->get_visible() &&
                          shown->get_transient_for() == window.get());
  EXPECT_TRUE(alerted) << "the failure is shown over the reader";
  EXPECT_FALSE(reader->isLoading());
  reader->handleSingleTapOnWebView(150, 240);
  readerAnswered(*reader);
  EXPECT_TRUE(reader->chrome().isPopupShown());
}

TEST_F(ReaderChromeTest, KeepsTheSessionAwakeWhileReading) {
  // Has to own its name before the application registers, because that is when GTK looks for a
  // session manager.
  FakeSessionManager session("org.leafwright.tests.KeepAwake");
  ASSERT_TRUE(session.ready()) << "no session manager of the test's own on the bus";
  auto application =
      Gtk::Application::create("org.leafwright.tests.KeepAwake", Gio::Application::Flags::NON_UNIQUE);
  ASSERT_TRUE(application->register_application());
  AppSettings::setBoolSetting("leafwrightCommonDisableSleep", true);
  open(addBook("c10", {{"One", chapterHtml(paragraphs(3))}}));
  // GTK takes inhibitions through the application, so the window joins it before viewWillAppear()
  // is called again; the call inside open() came before there was one.
  window->set_application(application);
  auto inhibitedIdle = [&] {
    std::vector<FakeSessionManager::Inhibition> held = session.inhibitions();
    return held.size() == 1 && held[0].flags == static_cast<guint>(Gtk::Application::InhibitFlags::IDLE) &&
           held[0].reason == Lang::get("Reading");
  };
  reader->viewWillAppear();
  EXPECT_TRUE(reader->debugState().keepingAwake);
  EXPECT_TRUE(inhibitedIdle());
  reader->viewWillAppear();
  EXPECT_EQ(session.inhibitions().size(), 1u) << "shown again, it keeps its one inhibition";

  reader->returnToLibrary();
  EXPECT_FALSE(reader->debugState().keepingAwake);
  // Polled, unlike the checks after viewWillAppear(): the release may reach the service thread a
  // little after the call that caused it.
  EXPECT_TRUE(spinMainLoopUntil([&] { return session.inhibitions().empty(); })) << "released when the reader closes";

  reader->viewWillAppear();
  ASSERT_TRUE(inhibitedIdle());
  // The second way out: here the reader is destroyed without returnToLibrary(), and its inhibition
  // must still go.
  reader.reset();
  EXPECT_TRUE(spinMainLoopUntil([&] { return session.inhibitions().empty(); })) << "released when the screen goes";

  AppSettings::setBoolSetting("leafwrightCommonDisableSleep", false);
  reader = EPubViewController::initWithBookId("c10");
  window->set_child(reader->view());
  reader->viewWillAppear();
  ASSERT_TRUE(waitPositioned());
  EXPECT_FALSE(reader->debugState().keepingAwake);
  EXPECT_TRUE(session.inhibitions().empty()) << "with the setting off the session may idle";
  // The application is local to this test while the window lives on until TearDown(), so the two
  // are parted here.
  window->unset_application();
}
