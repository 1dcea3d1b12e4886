#include "platform/Pixbuf.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A picture that declares 20000 x 20000 pixels in a few kilobytes is refused from its header:
// it never takes the 1.2 GB its pixels would, from bytes or from a file.
TEST(PixbufTest, PicturesOverThePixelBudgetAreRefusedBeforeDecoding) {
  const std::string bomb = declaredHugePng(20000, 20000);
  ASSERT_LT(bomb.size(), 200u * 1024);
  TempHome home;
  const std::string path = home.path() + "/bomb.png";
  ASSERT_TRUE(writeFile(path, bomb));
  long before = peakMemoryKb();
  EXPECT_FALSE(Pixbuf::decode(bomb));
  EXPECT_FALSE(Pixbuf::decode(bomb, nullptr, {54, 75, true}));
  EXPECT_FALSE(Pixbuf::load(path));
  EXPECT_FALSE(Pixbuf::load(path, {54, 75, true}));
  EXPECT_LT(peakMemoryKb() - before, 64 * 1024) << "KB taken by refused pictures";
  // The same header within the budget decodes.
  EXPECT_TRUE(Pixbuf::decode(declaredHugePng(400, 300)));
}

TEST(PixbufTest, DecodesAtTheSizeAsked) {
  const std::string png = pngBytes(600, 900);
  struct Case {
    const char* name;
    Pixbuf::Fit fit;
    int width, height;
  } cases[] = {
      {"no limit", {}, 600, 900},
      {"fits a box, keeping proportions", {200, 300}, 200, 300},
      {"fits a wide box", {400, 300}, 200, 300},
      {"never enlarged", {1200, 1800}, 600, 900},
      {"stretched", {54, 75, true}, 54, 75},
      {"at the budget", {0, 0, false, 600 * 900}, 600, 900},
      {"over a smaller budget", {0, 0, false, 600 * 900 - 1}, 0, 0},
  };
  for (const Case& c : cases) {
    Pixbuf image = Pixbuf::decode(png, nullptr, c.fit);
    EXPECT_EQ(image.width(), c.width) << c.name;
    EXPECT_EQ(image.height(), c.height) << c.name;
  }
  EXPECT_FALSE(Pixbuf::decode("not an image"));
  EXPECT_FALSE(Pixbuf::decode(""));
  EXPECT_FALSE(Pixbuf::load("/nonexistent/picture.png"));
}

}  // namespace
