/*
 * Checks a page stack with titles, a back button and bar items, and the range handling of a
 * pie-shaped progress view. The stack tests put a managed stack into a window, push local labels
 * as pages and compare depth, title and parents after each pop. Releasing a popped page may need
 * the main loop, so they spin it before checking the parent.
 */
#include "platform/NavigationStack.h"
#include "platform/PieProgressView.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <cmath>

namespace {

class NavigationStackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gtk_init();
    Gtk::init_gtkmm_internals();
  }
};

}  // namespace

TEST_F(NavigationStackTest, PushAndPopKeepTitlesBackButtonAndBarItems) {
  Gtk::Window window;
  auto* stack = Gtk::make_managed<NavigationStack>();
  window.set_child(*stack);
  window.present();
  Gtk::Label root("root"), level("level");
  Gtk::Label barItem("item");
  int popped = 0;
  stack->push(root, "Home");
  EXPECT_EQ(stack->depth(), 1u);
  EXPECT_FALSE(stack->backButton().get_visible());
  EXPECT_FALSE(stack->pop());  // never the root

  stack->push(level, "Level", &barItem, [&] { ++popped; });
  EXPECT_EQ(stack->topPage(), &level);
  EXPECT_EQ(stack->topTitle(), "Level");
  EXPECT_TRUE(stack->backButton().get_visible());
  EXPECT_EQ(barItem.get_parent()->get_parent(), stack->get_first_child());
  stack->setTitle(level, "Renamed");
  EXPECT_EQ(stack->topTitle(), "Renamed");

  // Goes through the button's click handler, so the wiring to pop() is tested as well.
  g_signal_emit_by_name(stack->backButton().gobj(), "clicked");
  EXPECT_EQ(stack->depth(), 1u);
  EXPECT_EQ(stack->topPage(), &root);
  EXPECT_FALSE(stack->backButton().get_visible());
  EXPECT_EQ(barItem.get_parent(), nullptr);
  spinMainLoopUntil([&] { return popped == 1; });
  EXPECT_EQ(popped, 1);
  EXPECT_EQ(level.get_parent(), nullptr);  // free to go once popped
  // The pages are locals declared after the window and are destroyed before it, so the stack is
  // taken out first.
  window.unset_child();
}

TEST_F(NavigationStackTest, PopToRootLeavesTheRoot) {
  auto* stack = Gtk::make_managed<NavigationStack>();
  Gtk::Window window;
  window.set_child(*stack);
  Gtk::Label a("a"), b("b"), c("c");
  stack->push(a, "A");
  stack->push(b, "B");
  stack->push(c, "C");
  stack->popToRoot();
  EXPECT_EQ(stack->depth(), 1u);
  EXPECT_EQ(stack->topTitle(), "A");
  // The page in between has to be released too, not just the top one.
  spinMainLoopUntil([&] { return !b.get_parent() && !c.get_parent(); });
  EXPECT_EQ(c.get_parent(), nullptr);
  window.unset_child();
}

// Finite values go to the nearer end, 1.5 to 1 and -0.2 to 0, but infinity counts as invalid like
// NAN and gives 0.
TEST_F(NavigationStackTest, PieClampsItsFraction) {
  const std::vector<std::pair<double, double>> cases = {
      {0.25, 0.25}, {0, 0}, {1, 1}, {1.5, 1}, {-0.2, 0}, {NAN, 0}, {INFINITY, 0}};
  for (const auto& [given, shown] : cases) EXPECT_EQ(PieProgressView::clampedProgress(given), shown) << given;
  PieProgressView pie(32);
  pie.setProgress(0.4);
  EXPECT_DOUBLE_EQ(pie.progress(), 0.4);
  EXPECT_EQ(pie.get_content_width(), 32);
}
