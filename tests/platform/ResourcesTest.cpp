// The resource bundle against the resources folder: every file there is bundled, byte for
// byte (a file added without its line in leafwright.gresource.xml would be missing from
// the program only).
#include "TestSupport.h"
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(Resources, EveryFileOfTheResourcesFolderIsBundled) {
  const fs::path folder = fs::path(LW_SOURCE_DIR) / "resources";
  int files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string relative = fs::relative(entry.path(), folder).generic_string();
    if (relative == "leafwright.gresource.xml") continue;
    ++files;
    EXPECT_TRUE(Resources::exists(relative)) << relative << " is not in leafwright.gresource.xml";
    EXPECT_EQ(Resources::load(relative), readFile(entry.path().string())) << relative;
  }
  EXPECT_GT(files, 10);
}
