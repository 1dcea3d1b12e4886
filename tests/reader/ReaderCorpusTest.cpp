// Real books from the corpus open on pages that carry text.
#include "ReaderFixture.h"

#include "prefs/AppSettings.h"
#include "storage/MiscUtils.h"

namespace {

// Pixels of the snapshot inside frame that are much darker than the page (text).
int darkPixels(const Glib::RefPtr<Gdk::Texture>& image, const ViewFrame& frame) {
  int width = image->get_width();
  int height = image->get_height();
  std::vector<guchar> pixels(static_cast<size_t>(width) * height * 4);
  gdk_texture_download(image->gobj(), pixels.data(), static_cast<gsize>(width) * 4);
  int dark = 0;
  for (int y = static_cast<int>(frame.y); y < static_cast<int>(frame.y + frame.height) && y < height; ++y) {
    for (int x = static_cast<int>(frame.x); x < static_cast<int>(frame.x + frame.width) && x < width; ++x) {
      const guchar* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      if (p[3] > 200 && p[0] + p[1] + p[2] < 3 * 100) ++dark;
    }
  }
  return dark;
}

}  // namespace

TEST_F(ReaderTest, CorpusBooksRenderPagesWithText) {
  struct Row {
    std::string path;
    bool vertical;
    int32_t chapter;
  };
  for (const Row& row : {Row{"feedbooks-epubs/feedbooks-test-catalog-moby.epub", false, 5},
                         Row{"epub3-samples/kusamakura-japanese-vertical-writing.epub", true, 2}}) {
    AppSettings::setBoolSetting("leafwrightVerticalMode", row.vertical);
    std::string id = importCorpus(row.path);
    ASSERT_FALSE(id.empty()) << row.path;
    open(id);
    ASSERT_GT(static_cast<int32_t>(reader->loadedBook()->spineArray.size()), row.chapter);
    reader->loadSpine(row.chapter, static_cast<int32_t>(1));
    ASSERT_TRUE(waitPositioned());
    EXPECT_GT(reader->pageCountInCurrentChapter(), 1) << row.path;
    EXPECT_EQ(reader->currentPageInSpineIndex(), 1);
    Glib::RefPtr<Gdk::Texture> before = reader->pageImage();
    bool painted = false;
    reader->webView()->whenPainted([&] {
      reader->setPageImage();
      painted = true;
    });
    ASSERT_TRUE(spinMainLoopUntil([&] { return painted && reader->pageImage() && reader->pageImage() != before; }))
        << row.path;
    EXPECT_GT(darkPixels(reader->pageImage(), reader->webView()->frame()), 500) << row.path;
    TearDown();
  }
}

TEST_F(ReaderTest, SnapshotAfterATurnShowsTheNewPage) {
  AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
  std::string body = "<div style=\"height:405px;margin:0;background:#ff0000\">red</div>"
                     "<div style=\"height:405px;margin:0;background:#0000ff\">blue</div>"
                     "<div style=\"margin:0\">end</div>";
  open(addBook("b1", {{"One", chapterHtml(body)}}));
  auto centre = [&] {
    Glib::RefPtr<Gdk::Texture> image = reader->pageImage();
    std::vector<guchar> pixels(static_cast<size_t>(image->get_width()) * image->get_height() * 4);
    gdk_texture_download(image->gobj(), pixels.data(), static_cast<gsize>(image->get_width()) * 4);
    const guchar* p = &pixels[(static_cast<size_t>(240) * image->get_width() + 160) * 4];
    // Downloaded textures are in the memory format's byte order: B, G, R, A.
    return std::string(p[2] > 200 ? "red" : p[0] > 200 ? "blue" : "other");
  };
  ASSERT_TRUE(spinMainLoopUntil([&] { return reader->pageImage() && centre() == "red"; }));
  reader->gotoNextPage(true);
  EXPECT_TRUE(spinMainLoopUntil([&] { return centre() == "blue"; }));
  spinFor(300);
  EXPECT_EQ(centre(), "blue") << "no later snapshot brings the old page back";
}

// GTK drops readerView's last drawing whenever something inside it changes (the engine's
// frame of a new offset arriving, a label) until its next frame: a snapshot asked for in
// between follows that frame instead of being lost.
TEST_F(ReaderTest, SnapshotDuringAPendingRedrawFollowsIt) {
  open(addBook("b1", {{"One", chapterHtml(paragraphs(3))}}));
  ASSERT_TRUE(spinMainLoopUntil([&] { return static_cast<bool>(reader->pageImage()); }));
  Glib::RefPtr<Gdk::Texture> before = reader->pageImage();
  reader->webView()->widget().queue_draw();
  reader->setPageImage();
  EXPECT_TRUE(spinMainLoopUntil([&] { return reader->pageImage() && reader->pageImage() != before; }));
}

// A book that paints its own light page colour still reads as white on black at night:
// the page lets the reader's black through.
TEST_F(ReaderTest, NightPagesStayDarkOverABooksOwnBackground) {
  std::string head = "<title>t</title><style>html{background-color:#fff4e7} body{background:#ffffff}</style>";
  for (bool night : {false, true}) {
    AppSettings::setBoolSetting("leafwrightNightMode", night);
    open(addBook(night ? "b2" : "b1", {{"One", chapterHtml("<p>Night text</p>", head)}}));
    auto background = [&](const char* element) {
      return evaluated(*reader->webView(),
          std::string("getComputedStyle(document.") + element + ").backgroundColor");
    };
    EXPECT_EQ(background("documentElement"), night ? "rgba(0, 0, 0, 0)" : "rgb(255, 244, 231)");
    EXPECT_EQ(background("body"), night ? "rgba(0, 0, 0, 0)" : "rgb(255, 255, 255)");
    TearDown();
  }
}
