/*
 * Checks a book list row on three points: when it asks for its cover, how much room it claims and
 * what name it gives to assistive tools. The fixture hands each row a callback that records the
 * book id and returns a small texture, so the tests can compare the recorded ids with what the row
 * shows. Painting needs a presented window and a running main loop, while measuring and naming
 * need neither.
 */
#include "app/BookRowView.h"

#include "TestSupport.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <gdkmm/memorytexture.h>

#include <string>
#include <vector>

namespace {

class BookRowViewTest : public ::testing::Test {
 protected:
  // No Gtk::Application is created here, so GTK and the gtkmm wrappers must be set up by hand
  // before the first widget is built.
  static void SetUpTestSuite() {
    adw_init();
    Gtk::init_gtkmm_internals();
  }

  void TearDown() override {
    if (window) window->unset_child();
  }

  // A 40 by 60 cover for every book, and the books it was asked for.
  Glib::RefPtr<Gdk::Texture> coverOf(const std::string& bookId) {
    asked.push_back(bookId);
    // Four bytes a pixel make 9600 bytes in rows of 160, matching the stride passed below.
    std::vector<guint8> pixels(40 * 60 * 4, 0x80);
    return Gdk::MemoryTexture::create(40, 60, Gdk::MemoryTexture::Format::R8G8B8A8,
                                      Glib::Bytes::create(pixels.data(), pixels.size()), 40 * 4);
  }

  // Repeats are kept, so a second request for the same book shows up as an extra entry.
  std::vector<std::string> asked;
  std::unique_ptr<Gtk::Window> window;
};

}  // namespace

// A row asks for its cover only once it is painted, and once per book it shows.
TEST_F(BookRowViewTest, AsksForTheCoverWhenPaintedAndOncePerBook) {
  BookRowView row([this](const std::string& bookId) { return coverOf(bookId); });
  row.setBook("1");
  row.setTexts("Moby-Dick", "Herman Melville");
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(row.shownCover(), nullptr);

  window = std::make_unique<Gtk::Window>();
  window->set_default_size(400, BookRowView::kHeight);
  window->set_child(row);
  window->present();
  ASSERT_TRUE(spinMainLoopUntil([&] { return !asked.empty(); }));
  EXPECT_EQ(asked, std::vector<std::string>{"1"});
  ASSERT_NE(row.shownCover(), nullptr);
  EXPECT_EQ(row.shownCover()->get_width(), 40);

  row.setBook("1");
  row.setProgress(0.5);
  row.setAccessory(BookRowView::Accessory::Selected);
  // The condition never holds, so the loop runs to its time limit and gives a repaint the chance
  // to ask again.
  spinMainLoopUntil([] { return false; }, 200);
  EXPECT_EQ(asked, std::vector<std::string>{"1"});

  row.setBook("2");
  // Checked before the main loop runs again: the old cover must go at once, not when the new one
  // arrives.
  EXPECT_EQ(row.shownCover(), nullptr);
  ASSERT_TRUE(spinMainLoopUntil([&] { return asked.size() == 2; }));
  EXPECT_EQ(asked.back(), "2");
}

TEST_F(BookRowViewTest, HasTheRowHeightWhateverItShows) {
  BookRowView row([this](const std::string& bookId) { return coverOf(bookId); });
  int minimum = 0, natural = 0, baseline = 0, naturalBaseline = 0;
  // The two extremes: no text, and text far wider than the row.
  for (const std::string& title : {std::string(), std::string(300, 'W')}) {
    row.setTexts(title, title);
    row.measure(Gtk::Orientation::VERTICAL, 400, minimum, natural, baseline, naturalBaseline);
    EXPECT_EQ(minimum, BookRowView::kHeight);
    EXPECT_EQ(natural, BookRowView::kHeight);
    row.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline, naturalBaseline);
    EXPECT_EQ(minimum, 0) << "a long title must not widen the list";
  }
}

TEST(BookRowViewName, SaysTitleAuthorAndWholePercentsRead) {
  struct Case {
    std::string title, author;
    double progress;
    std::string name;
  };
  // Percents are cut, not rounded, so 0.999 gives 99 and only a finished book reads 100; 7.0 is
  // capped at 100. An empty author takes its comma along.
  for (const Case& c : std::vector<Case>{
           {"Moby-Dick", "Herman Melville", 0.12, "Moby-Dick, Herman Melville, 12 percent read"},
           {"Moby-Dick", "Herman Melville", 0.0, "Moby-Dick, Herman Melville, 0 percent read"},
           {"Moby-Dick", "", 0.5, "Moby-Dick, 50 percent read"},
           {"Almost", "A", 0.999, "Almost, A, 99 percent read"},
           {"Done", "A", 1.0, "Done, A, 100 percent read"},
           {"Beyond", "A", 7.0, "Beyond, A, 100 percent read"},
       })
    EXPECT_EQ(BookRowView::accessibleName(c.title, c.author, c.progress), c.name) << c.title;
}
