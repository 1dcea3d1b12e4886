// What every screen is built with: widgets taken from an interface description by id,
// callbacks that find their owner gone, and timed animations that stop for good when their
// owner lets them go.
#include "TestSupport.h"
#include "platform/LifeToken.h"
#include "platform/RequiredWidget.h"
#include "platform/TimedAnimation.h"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <vector>

namespace {

class ScreenScaffoldingTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. Gtk::Application normally fills in gtkmm's
  // wrapper tables, and these tests create none, so the second call does it by hand; builder
  // objects could not be handed out as C++ widgets without it.
  static void SetUpTestSuite() {
    gtk_init();
    Gtk::init_gtkmm_internals();
  }
};

const char* const kDescription =
    "<interface><object class='GtkBox' id='root'><child><object class='GtkLabel' id='title'/></child>"
    "</object></interface>";

// A shown window to run animations on (a widget that is not mapped skips them).
struct ShownWindow {
  std::unique_ptr<Gtk::Window> window = std::make_unique<Gtk::Window>();
  // Managed, so the window owns the label from set_child on. An animation declared after its
  // ShownWindow is destroyed before it and so lets go of the label first.
  Gtk::Label* label = Gtk::make_managed<Gtk::Label>("x");
  ShownWindow() {
    window->set_child(*label);
    window->present();
    // Presenting only asks for the window; mapping happens while the main loop runs, so the
    // constructor spins it for up to five seconds.
    spinMainLoopUntil([&] { return label->get_mapped(); }, 5000);
  }
  ~ShownWindow() { window->destroy(); }
};

}  // namespace

// A lookup can fail on an unknown id, a wrong type or a builder that is null. Each gives a null
// pointer, and the log must name the unknown id so that a mistake in a description can be found.
TEST_F(ScreenScaffoldingTest, RequiredWidgetsAreFoundOrNamedInTheLog) {
  Glib::RefPtr<Gtk::Builder> builder = Gtk::Builder::create_from_string(kDescription);
  LogCapture log;
  Gtk::Label* title = requiredWidget<Gtk::Label>(builder, "title");
  EXPECT_NE(title, nullptr);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(requiredWidget<Gtk::Label>(builder, "subtitle"), nullptr);
  EXPECT_TRUE(log.contains("subtitle"));
  EXPECT_EQ(requiredWidget<Gtk::Button>(builder, "title"), nullptr) << "a widget of another type";
  EXPECT_EQ(requiredWidget<Gtk::Label>(Glib::RefPtr<Gtk::Builder>(), "title"), nullptr);
  EXPECT_TRUE(allWidgetsFound(title, requiredWidget<Gtk::Box>(builder, "root")));
  // The cast gives the null pointer a widget type; one missing widget is enough to turn the answer
  // false.
  EXPECT_FALSE(allWidgetsFound(title, static_cast<Gtk::Label*>(nullptr)));
}

TEST_F(ScreenScaffoldingTest, GuardedCallbacksRunOnlyWhileTheirTokenLives) {
  std::vector<int> ran;
  auto token = std::make_unique<LifeToken>();
  LifeToken::Watch watch = token->watch();
  // The guarded function stays callable after its token ends, but the call then does nothing: of
  // the values 1 and 2 only 1 reaches ran.
  auto guarded = token->guard([&ran](int value) { ran.push_back(value); });
  guarded(1);
  EXPECT_TRUE(watch.alive());
  token->end();
  guarded(2);
  EXPECT_FALSE(watch.alive()) << "ended ahead of its destruction";
  EXPECT_EQ(ran, std::vector<int>{1});

  // Declared outside the block so that it is asked again once the token it came from is gone.
  LifeToken::Watch later;
  {
    LifeToken scoped;
    later = scoped.watch();
    EXPECT_TRUE(later.alive());
  }
  EXPECT_FALSE(later.alive()) << "a watch outlives its token";
}

TEST_F(ScreenScaffoldingTest, AnimationStepsToItsEndThenReportsDoneOnce) {
  ShownWindow shown;
  std::vector<double> values;
  int done = 0;
  TimedAnimation animation(*shown.label, 10, 20, 100, [&](double value) { values.push_back(value); },
                           [&] { ++done; });
  animation.play();
  ASSERT_TRUE(spinMainLoopUntil([&] { return done > 0; }, 5000));
  EXPECT_TRUE(animation.isFinished());
  ASSERT_FALSE(values.empty());
  EXPECT_DOUBLE_EQ(values.back(), 20);
  // Neighbouring steps may be equal, but a value may not fall back on its way from 10 to 20.
  for (size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i], values[i - 1]);
  // The condition is never true, so this spins for the full 100 ms and gives a second done call
  // time to show up.
  spinMainLoopUntil([] { return false; }, 100);
  EXPECT_EQ(done, 1);
}

TEST_F(ScreenScaffoldingTest, SkipJumpsToTheEnd) {
  ShownWindow shown;
  double last = 0;
  int done = 0;
  TimedAnimation animation(*shown.label, 0, 5, 10000, [&](double value) { last = value; }, [&] { ++done; });
  animation.play();
  // With ten seconds to run, only the skip can bring the end this soon, and it must do so before
  // returning: no main loop runs before the checks.
  animation.skip();
  EXPECT_DOUBLE_EQ(last, 5);
  EXPECT_EQ(done, 1);
}

TEST_F(ScreenScaffoldingTest, AnimationLetGoNeverCallsBack) {
  ShownWindow shown;
  int steps = 0, done = 0;
  auto animation = std::make_unique<TimedAnimation>(*shown.label, 0, 1, 2000, [&](double) { ++steps; },
                                                    [&] { ++done; });
  animation->play();
  // Waits for the first step so that the reset below hits an animation that is really running.
  ASSERT_TRUE(spinMainLoopUntil([&] { return steps > 0; }, 5000));
  animation.reset();
  int stepsThen = steps;
  spinMainLoopUntil([] { return false; }, 200);
  shown.window->set_visible(false);  // an unmapped widget would skip a live animation to its end
  spinMainLoopUntil([] { return false; }, 50);
  EXPECT_EQ(steps, stepsThen);
  EXPECT_EQ(done, 0);

  // The owner may let it go from its own done function.
  std::unique_ptr<TimedAnimation> owned;
  shown.window->present();
  // The done function destroys the very animation that is calling it, so TimedAnimation must not
  // touch its own members after that call. The count reaches 1 because the animation dropped above
  // never added to it.
  owned = std::make_unique<TimedAnimation>(*shown.label, 0, 1, 50, [](double) {}, [&] {
    ++done;
    owned.reset();
  });
  owned->play();
  EXPECT_TRUE(spinMainLoopUntil([&] { return !owned; }, 5000));
  EXPECT_EQ(done, 1);
}
