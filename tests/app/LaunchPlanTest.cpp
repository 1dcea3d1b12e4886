// What a launch shows: the book asked for, else the book the last session ended in unless
// files or a tab are named.
#include "app/LaunchPlan.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct LaunchCase {
  const char* name;
  LaunchPlan::Request request;
  const char* lastSessionBook;
  const char* shown;
};

const LaunchCase kLaunchCases[] = {
    {"NothingAskedEndedInTheLibrary", {}, "", ""},
    {"NothingAskedEndedInABook", {}, "1700000001", "1700000001"},
    {"OpenAsked", {"1700000002", false, false}, "1700000001", "1700000002"},
    {"OpenAskedWithATab", {"1700000002", false, true}, "", "1700000002"},
    {"FilesHanded", {"", true, false}, "1700000001", ""},
    {"TabNamed", {"", false, true}, "1700000001", ""},
};

void PrintTo(const LaunchCase& launch, std::ostream* out) { *out << launch.name; }

class LaunchPlanTest : public ::testing::TestWithParam<LaunchCase> {};

}  // namespace

TEST_P(LaunchPlanTest, ShowsTheBookAskedForOrTheLastSessionsOne) {
  const LaunchCase& c = GetParam();
  EXPECT_EQ(LaunchPlan::bookToOpen(c.request, c.lastSessionBook), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Launches, LaunchPlanTest, ::testing::ValuesIn(kLaunchCases),
                         [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });
