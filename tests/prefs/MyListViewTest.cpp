/*
 * Checks that a list marks the row whose text equals the selected value, with -1 when no row
 * matches, and that its two callbacks fire in the right order. The list is driven by direct calls
 * rather than by input events.
 */
#include "prefs/MyListView.h"

#include "PreferenceScreensFixture.h"

using ListViewTest = PreferenceScreensTest;

TEST_F(ListViewTest, MarksTheRowEqualToTheSelectedValue) {
  const std::vector<std::pair<std::string, int32_t>> cases = {{"Default", 0}, {"Beta", 2}, {"Gamma", -1}, {"", -1}};
  for (const auto& [selected, marked] : cases) {
    auto list = MyListView::initWithArray({"Default", "Alpha", "Beta"}, "Select Font", selected);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->markedRow(), marked) << selected;
    EXPECT_EQ(list->navBar->get_text(), "Select Font");
    EXPECT_NE(list->tableView->get_row_at_index(2), nullptr);
    EXPECT_EQ(list->tableView->get_row_at_index(3), nullptr);
  }
}

TEST_F(ListViewTest, AChoiceIsReportedThenTheListClosesAndDoneClosesWithoutOne) {
  auto list = MyListView::initWithArray({"Default", "Alpha"}, "t", "Alpha");
  ASSERT_TRUE(list);
  std::vector<std::string> events;
  list->didFinishSelectItem = [&](int32_t section, int32_t row) {
    events.push_back("chose " + std::to_string(section) + "/" + std::to_string(row));
  };
  list->dismiss = [&] { events.push_back("closed"); };
  list->didSelectRow(1);
  // Row 7 lies outside the two items, so it adds no event: the first closed belongs to row 1 and
  // the second to doneAction.
  list->didSelectRow(7);
  list->doneAction();
  EXPECT_EQ(events, (std::vector<std::string>{"chose 0/1", "closed", "closed"}));
}
