// The picture viewer: its zoom, centring, admission and naming rules as values; saving into
// real folders; and the viewer over a real reader under the real engine, opened by tapping
// pictures of real chapters.
#include "ReaderFixture.h"
#include "WidgetPixels.h"
#include "XTestInput.h"
#include "platform/DocumentScheme.h"
#include "prefs/AppSettings.h"
#include "reader/ImageViewController.h"
#include "storage/MiscUtils.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// GLib returns null for a path it cannot convert, such as a relative one, and the result is then
// empty. The string it allocates is copied before it is freed; g_free accepts null.
std::string fileUrl(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string url = uri ? uri : "";
  g_free(uri);
  return url;
}

// The encoder allocates its result, which is copied into the address before it is freed.
std::string dataUrl(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string url = std::string("data:image/png;base64,") + encoded;
  g_free(encoded);
  return url;
}

void expectFrame(const ViewFrame& frame, const ViewFrame& expected, const std::string& what) {
  EXPECT_NEAR(frame.x, expected.x, 0.5) << what;
  EXPECT_NEAR(frame.y, expected.y, 0.5) << what;
  EXPECT_NEAR(frame.width, expected.width, 0.5) << what;
  EXPECT_NEAR(frame.height, expected.height, 0.5) << what;
}

}  // namespace

using Viewer = ImageViewController;

// ---- Rules over plain values -------------------------------------------------------------

TEST(ImageViewControllerRules, SmallPicturesAreCentred) {
  // The view is 320 x 480. A picture of 100 x 50 leaves 220 x 430, so half of each, 110 and 215,
  // becomes the margin and its negative the offset. When one side is smaller, both offsets are
  // set: 654 x 300 gives (654 - 320) / 2 = 167 across and (300 - 480) / 2 = -90 down, with no left
  // margin. A picture that fills the view both ways is not moved.
  const struct {
    ViewFrame image;
    bool moves;
    double offsetX, offsetY, top, left;
  } cases[] = {
      {{0, 0, 100, 50}, true, -110, -215, 215, 110},  // smaller both ways
      {{0, 0, 654, 895}, false, 0, 0, 0, 0},          // larger both ways
      {{0, 0, 654, 300}, true, 167, -90, 90, 0},      // wider, not as high
      {{0, 0, 320, 480}, false, 0, 0, 0, 0},          // exactly the bounds
      {{0, 0, 500, 750}, false, 0, 0, 0, 0},          // 100 x 150 zoomed by 5
  };
  for (const auto& c : cases) {
    Viewer::Centring centring = Viewer::centring(c.image, 320, 480);
    const std::string what = std::to_string(c.image.width) + " x " + std::to_string(c.image.height);
    EXPECT_EQ(centring.movesOffset, c.moves) << what;
    if (c.moves) {
      EXPECT_DOUBLE_EQ(centring.offset.x, c.offsetX) << what;
      EXPECT_DOUBLE_EQ(centring.offset.y, c.offsetY) << what;
    }
    EXPECT_DOUBLE_EQ(centring.top, c.top) << what;
    EXPECT_DOUBLE_EQ(centring.left, c.left) << what;
    // The far margins are the negatives of the near ones, so each pair adds up to 0 and centring
    // does not lengthen the area that can be scrolled.
    EXPECT_DOUBLE_EQ(centring.bottom, -c.top) << what;
    EXPECT_DOUBLE_EQ(centring.right, -c.left) << what;
  }
}

TEST(ImageViewControllerRules, DoubleTapTogglesBetweenOneAndFive) {
  // Exactly two taps start a zoom, and only when none is running.
  const struct {
    bool zooming;
    int taps;
    bool starts;
  } taps[] = {{false, 2, true}, {false, 1, false}, {false, 3, false}, {true, 2, false}};
  for (const auto& c : taps)
    EXPECT_EQ(Viewer::startsDoubleTapZoom(c.zooming, c.taps), c.starts) << c.taps << " taps, zooming " << c.zooming;
  // The last scale decides: up to and including 1 the next double tap goes to 5, and anything
  // above, even 1.01, goes back to 1. The value 0 stands for no zoom so far.
  const struct {
    float last;
    double scale;
  } scales[] = {{0.0f, 5.0}, {0.5f, 5.0}, {1.0f, 5.0}, {1.01f, 1.0}, {5.0f, 1.0}};
  for (const auto& c : scales) EXPECT_EQ(Viewer::doubleTapScale(c.last), c.scale) << c.last;
}

TEST(ImageViewControllerRules, ZoomRectangleAroundThePoint) {
  // The rectangle is the view divided by the scale, 320 / 5 = 64 by 480 / 5 = 96, laid around the
  // point: 160 - 32 = 128 and 240 - 48 = 192. At 10.7 the edge is -21.3 and is cut to -21. An edge
  // beyond the view's size falls back to 0, so 481 - 160 = 321 is reset while 480 - 160 = 320 just
  // passes.
  const struct {
    double x, y, scale;
    ViewFrame rect;
  } cases[] = {
      {160, 240, 5, {128, 192, 64, 96}},
      {10.7, 10, 5, {-21, -38, 64, 96}},     // truncated toward zero, negative kept
      {2000, 240, 1, {0, 0, 320, 480}},      // beyond the view: back to 0
      {200, 3000, 1, {40, 0, 320, 480}},
      {321 + 160, 240, 1, {0, 0, 320, 480}},  // just beyond the width
      {320 + 160, 240, 1, {320, 0, 320, 480}},
  };
  for (const auto& c : cases) {
    ViewFrame rect = Viewer::zoomRect(c.x, c.y, c.scale, 320, 480, 320, 480);
    EXPECT_EQ(rect, c.rect) << c.x << "," << c.y << " at " << c.scale;
  }
}

TEST(ImageViewControllerRules, ZoomForARectangleStaysInTheLimitsAndTheContent) {
  // The scale is what makes the rectangle fill the view, 320 / 64 = 5, and the offset is its
  // corner times that scale, 128 * 5 = 640. The offset is then kept inside the content: 600 * 5 =
  // 3000 exceeds 654 * 5 - 320 = 2950. A rectangle of 10 x 10 would ask for 32 and gets the
  // maximum, 5; one of 32000 x 48000 would ask for 0.01 and gets 0.1.
  const struct {
    ViewFrame rect;
    double scale, offsetX, offsetY;
  } cases[] = {
      {{128, 192, 64, 96}, 5, 640, 960},
      {{0, 0, 320, 480}, 1, 0, 0},
      {{-21, -38, 64, 96}, 5, 0, 0},          // kept inside the content
      {{600, 850, 64, 96}, 5, 2950, 3995},    // 654 x 895 at 5 ends there
      {{0, 0, 10, 10}, 5, 0, 0},              // never beyond the maximum
      {{0, 0, 32000, 48000}, 0.1, 0, 0},      // never below the minimum
  };
  for (const auto& c : cases) {
    Viewer::Zoom zoom = Viewer::zoomForRect(c.rect, 320, 480, 0.1, 5, 654, 895);
    EXPECT_DOUBLE_EQ(zoom.scale, c.scale) << c.rect.x << "," << c.rect.y;
    EXPECT_DOUBLE_EQ(zoom.offset.x, c.offsetX) << c.rect.x << "," << c.rect.y;
    EXPECT_DOUBLE_EQ(zoom.offset.y, c.offsetY) << c.rect.x << "," << c.rect.y;
  }
}

// Two kinds of address are admitted: a file that really lies in the folder of the book, asked for
// under that book's own host, and a data address. The rest are refused with an empty path, so a
// caller has nothing to open by mistake.
TEST(ImageViewControllerRules, OnlyFilesOfTheBookAndDataAreRead) {
  TempHome home;
  const std::string book = home.path() + "/book";
  fs::create_directories(book + "/images");
  fs::create_directories(home.path() + "/book2");
  fs::create_directories(home.path() + "/other");
  for (const std::string& file : {book + "/images/pic.png", book + "/images/my pic.png", home.path() + "/outside.png",
                                  home.path() + "/book2/pic.png", home.path() + "/other/pic.png"})
    writeFile(file, pngBytes(2, 2));
  // The links make the written path differ from the real one. out.png and otherlink lead out of
  // the book and must be refused although their names lie inside it; alias.png stays inside and is
  // admitted with its target as the path. The decision therefore has to be made on the resolved
  // path.
  fs::create_symlink(home.path() + "/outside.png", book + "/images/out.png");
  fs::create_symlink(book + "/images/pic.png", book + "/images/alias.png");
  fs::create_directory_symlink(home.path() + "/other", book + "/otherlink");

  using Kind = Viewer::Source::Kind;
  const std::string host = DocumentScheme::hostFor("b1");
  const std::string base = std::string(DocumentScheme::kScheme) + "://" + host + "/";
  // Steps upward are tried plainly and escaped, with %2E for the dot, %2F for the slash and %5C
  // for the backslash, and %00 tries to end the name early. A missing file, a folder and the bare
  // base address are refused as well, there being no file to read. The scheme of a data address
  // may be in capitals.
  const struct {
    std::string url;
    Kind kind;
    std::string path;
  } cases[] = {
      {DocumentScheme::url(host, "images/pic.png"), Kind::File, book + "/images/pic.png"},
      {DocumentScheme::url(host, "images/my pic.png"), Kind::File, book + "/images/my pic.png"},
      {DocumentScheme::url(host, "images/alias.png"), Kind::File, book + "/images/pic.png"},
      {base + "images/pic.png#x", Kind::File, book + "/images/pic.png"},
      {base + "images/../../outside.png", Kind::Refused, ""},
      {base + "images/%2E%2E/%2E%2E/outside.png", Kind::Refused, ""},
      {base + "images%2F..%2F..%2Foutside.png", Kind::Refused, ""},
      {base + "images/pic.png%00.txt", Kind::Refused, ""},
      {base + "..%5C..%5Coutside.png", Kind::Refused, ""},
      {base + home.path().substr(1) + "/outside.png", Kind::Refused, ""},
      {DocumentScheme::url(host, "images/out.png"), Kind::Refused, ""},
      {DocumentScheme::url(host, "otherlink/pic.png"), Kind::Refused, ""},
      {DocumentScheme::url(DocumentScheme::hostFor("b2"), "images/pic.png"), Kind::Refused, ""},
      {DocumentScheme::url(host, "images/missing.png"), Kind::Refused, ""},
      {DocumentScheme::url(host, "images"), Kind::Refused, ""},
      {base, Kind::Refused, ""},
      {fileUrl(book + "/images/pic.png"), Kind::Refused, ""},
      {"http://127.0.0.1:9/pic.png", Kind::Refused, ""},
      {"https://example.org/pic.png", Kind::Refused, ""},
      {"myweb:touch:end", Kind::Refused, ""},
      {"", Kind::Refused, ""},
      {"data:image/png;base64,aGk=", Kind::Data, ""},
      {"DATA:image/png;base64,aGk=", Kind::Data, ""},
  };
  for (const auto& c : cases) {
    Viewer::Source source = Viewer::admitImagePath(c.url, host, book + "/");
    EXPECT_EQ(source.kind, c.kind) << c.url;
    EXPECT_EQ(source.path, c.path) << c.url;
  }
  EXPECT_EQ(Viewer::admitImagePath(DocumentScheme::url(host, "images/pic.png"), host, "").kind, Kind::Refused)
      << "without a book nothing is read";
}

// An empty payload differs from an unusable address: "data:," gives an empty string, a missing
// comma or another scheme gives no value. Percent escapes are undone before the base64 is read, so
// aGk%3D becomes aGk= and then hi.
TEST(ImageViewControllerRules, DataUrlsCarryTheirBytes) {
  const struct {
    const char* url;
    std::optional<std::string> bytes;
  } cases[] = {{"data:image/png;base64,aGk=", "hi"},
               {"data:;BASE64,aGk%3D", "hi"},
               {"data:text/plain,hello%20there", "hello there"},
               {"data:,", ""},
               {"data:image/png;base64", std::nullopt},
               {"file:///a,b", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(Viewer::dataUrlBytes(c.url), c.bytes) << c.url;
}

// Attempt 0 keeps the name, and a later one puts the attempt plus one before the last extension,
// so the first repeat ends in -2 and attempt 9 in -10. A dot at the very start begins no
// extension: .hidden becomes .hidden-2.
TEST(ImageViewControllerRules, SavedNamesCountUp) {
  const struct {
    const char* name;
    int attempt;
    const char* saved;
  } cases[] = {{"cover.png", 0, "cover.png"},       {"cover.png", 1, "cover-2.png"}, {"cover.png", 9, "cover-10.png"},
               {"a.b.jpeg", 1, "a.b-2.jpeg"},       {"noextension", 1, "noextension-2"},
               {".hidden", 1, ".hidden-2"},         {"Picture.png", 2, "Picture-3.png"}};
  for (const auto& c : cases) EXPECT_EQ(Viewer::savedFileName(c.name, c.attempt), c.saved) << c.name;
}

TEST(ImageViewControllerRules, NewFilesNeverReplaceOldOnes) {
  TempHome home;
  const std::string folder = home.path() + "/Pictures/new";
  const std::string first = Viewer::writeNewFile(folder, "cover.png", "one");
  EXPECT_EQ(first, folder + "/cover.png") << "the folder is made";
  // This file was not made by writeNewFile. The next save finds cover.png and cover-2.png taken
  // and has to go on to the first free name without touching either.
  writeFile(folder + "/cover-2.png", "theirs");
  const std::string second = Viewer::writeNewFile(folder, "cover.png", "two");
  EXPECT_EQ(second, folder + "/cover-3.png");
  EXPECT_EQ(readFile(first), "one");
  EXPECT_EQ(readFile(folder + "/cover-2.png"), "theirs");
  EXPECT_EQ(readFile(second), "two");
}

TEST(ImageViewControllerRules, UnwritableFoldersFailAndLeaveNothing) {
  TempHome home;
  writeFile(home.path() + "/plain", "a file");
  // A plain file cannot serve as a folder, nor can one be made below it. That holds for root too,
  // so these two run under any account.
  std::vector<std::string> folders = {home.path() + "/plain", home.path() + "/plain/below"};
  // Permissions stop everyone but root.
  if (geteuid() != 0) {
    fs::create_directories(home.path() + "/locked");
    // Reading and entering stay allowed and only writing is taken away, so the test can still list
    // the folder afterwards to see that no part of a file was left.
    fs::permissions(home.path() + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
    folders.push_back(home.path() + "/locked");
  }
  for (const std::string& folder : folders) {
    LogCapture log;
    EXPECT_EQ(Viewer::writeNewFile(folder, "cover.png", "bytes"), "") << folder;
    EXPECT_FALSE(log.lines().empty()) << folder;
  }
  EXPECT_EQ(readFile(home.path() + "/plain"), "a file");
  if (geteuid() != 0) {
    EXPECT_TRUE(fs::is_empty(home.path() + "/locked"));
    fs::permissions(home.path() + "/locked", fs::perms::owner_all);
  }
}

TEST(ImageViewControllerRules, PicturesGoToTheXdgPicturesFolder) {
  TempHome home;
  const char* previous = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because a pointer from getenv may no longer be valid after setenv. Later
  // on the pointer itself is only tested for null, to tell an unset variable from an empty one.
  const std::string saved = previous ? previous : "";
  fs::create_directories(home.path() + "/config");
  setenv("XDG_CONFIG_HOME", (home.path() + "/config").c_str(), 1);
  if (g_get_user_config_dir() != home.path() + "/config")
    GTEST_SKIP() << "GLib reads the configuration folder once per process, and it was read before";
  // GLib keeps a folder it has known once, even when the setting goes: the fallback first.
  g_reload_user_special_dirs_cache();
  EXPECT_EQ(Viewer::picturesFolder(), std::string(g_get_home_dir()) + "/Pictures") << "without one, ~/Pictures";
  // GLib takes the pictures folder from user-dirs.dirs in the configuration folder. It holds what
  // it has read in a cache, so the reload is needed before the new file counts.
  writeFile(home.path() + "/config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + home.path() + "/Photos\"\n");
  g_reload_user_special_dirs_cache();
  EXPECT_EQ(Viewer::picturesFolder(), home.path() + "/Photos");
  if (previous)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  g_reload_user_special_dirs_cache();
}

// ---- Over a real reader ------------------------------------------------------------------

class ImageViewControllerTest : public ReaderTest {
 protected:
  // The last scale is shared by the viewers and outlives each of them. Without the reset, a zoom
  // to 5 in one test would make the first double tap of the next zoom out instead of in.
  void SetUp() override { Viewer::lastZoomScale = 0.0f; }

  // A book whose one chapter shows the picture pic.png of width x height (written into the
  // book folder) above a few pages of text.
  void openWithPicture(const std::string& id, int width, int height) {
    addBook(id, {{"One", chapterHtml("<p><img id='pic' src='images/pic.png'/></p>" + forcedPages(3))}});
    const std::string folder = MiscUtils::getExtractedBookFilePathById(id);
    fs::create_directories(folder + "images");
    // The bytes are kept for comparing a saved copy with them. The file is written before the book
    // opens, so the page finds the picture when it loads.
    picture = pngBytes(width, height);
    writeFile(folder + "images/pic.png", picture);
    open(id);
  }
  // Taps the centre of the first element that matches selector.
  void tap(const std::string& selector) {
    // The centre is given in the web view's coordinates and the tap is expected in the reader's,
    // so the web view's position is added. The page is asked by script and replies later, which is
    // why the tap ends with a wait.
    auto [x, y] = centreOf(*reader->webView(), selector);
    const ViewFrame& frame = reader->webView()->frame();
    reader->handleSingleTapOnWebView(x + frame.x, y + frame.y);
    readerAnswered(*reader);
  }
  // Needs an open viewer, since the pointer is not checked. Tests wait for shown() or assert the
  // pointer first, and must not call this once the viewer has closed.
  Viewer& viewer() { return *reader->imageViewController(); }
  // Lets the viewer slide in, laid out at the reader's size.
  bool shown() {
    // The width of 320 shows that layout at the reader's size is done. Frames and centring read
    // before that would belong to another size.
    return reader->imageViewController() &&
           spinMainLoopUntil([&] { return viewer().scrollView->get_mapped() && viewer().scrollView->get_width() == 320; });
  }
  // The reader lets go of the viewer when it has closed, so the wait is for the pointer and not
  // for anything in the viewer itself.
  bool closedAfterBackToReading() {
    viewer().backToReading();
    return spinMainLoopUntil([&] { return reader->imageViewController() == nullptr; });
  }
  bool zoomEnded() {
    return spinMainLoopUntil([&] { return !viewer().automaticZooming; });
  }

  std::string picture;
};

TEST_F(ImageViewControllerTest, TappingAPictureOfARealBookOpensIt) {
  // Without paging animation the change to the second page is not drawn out, and the tap below
  // meets a page at rest.
  AppSettings::setBoolSetting("leafwrightCommonPagingAnimate", false);
  open(importCorpus("readium/Tiny-2-NCX.epub"));
  ASSERT_EQ(reader->currentSpineIndex(), 0);
  // The title page's picture does not fit under its title: it is on the second page.
  ASSERT_GT(reader->pageCountInCurrentChapter(), 1);
  reader->gotoPageInCurrentSpine(1, 0);
  ASSERT_EQ(linkAtCentreOf(*reader->webView(), "img").kind, PageScript::LinkAtPoint::Kind::Image);
  tap("img");
  ASSERT_NE(reader->imageViewController(), nullptr);
  EXPECT_TRUE(viewer().imagePath.ends_with("/images/epub_logo.jpeg")) << viewer().imagePath;
  EXPECT_EQ(viewer().epubViewController, reader.get());
  EXPECT_EQ(viewer().imageWidth(), 654);
  EXPECT_EQ(viewer().imageHeight(), 895);
  EXPECT_TRUE(reader->isLoading()) << "the page takes no taps under the viewer";
  ASSERT_TRUE(shown());
  // A picture larger than the viewer opens whole, as large as fits, centred.
  const double width = viewer().scrollView->get_width(), height = viewer().scrollView->get_height();
  // The smaller ratio lets the picture fit both ways. In a view of 320 x 480 the width asks for
  // 320 / 654, about 0.49, and the height for 480 / 895, about 0.54, so the width decides and the
  // space left over is above and below.
  const double fitted = std::min(width / 654, height / 895);
  ASSERT_TRUE(spinMainLoopUntil([&] { return std::abs(viewer().zoomScale() - fitted) < 1e-9; }, 3000))
      << viewer().zoomScale() << " for " << fitted;
  const ViewFrame shown = viewer().imageFrame();
  EXPECT_NEAR(shown.width, 654 * fitted, 1e-6);
  EXPECT_NEAR(shown.x, (width - shown.width) / 2, 0.5);
  EXPECT_NEAR(shown.y, (height - shown.height) / 2, 0.5);

  reader->handleSingleTapOnWebView(300, 240);

  readerAnswered(*reader);
  EXPECT_EQ(reader->currentSpineIndex(), 0) << "a tap while the viewer is open turns nothing";
  ASSERT_TRUE(closedAfterBackToReading());
  EXPECT_FALSE(reader->isLoading());
  reader->handleSingleTapOnWebView(300, 240);
  readerAnswered(*reader);
  // The tap near the right edge turns forward from the chapter's last page. The next chapter may
  // still be loading or be there already, so either state shows that the tap was taken.
  EXPECT_TRUE(reader->isLoading() || reader->currentSpineIndex() == 1) << "taps work again after the viewer";
}

TEST_F(ImageViewControllerTest, TheOpenedPictureIsPaintedWithoutAnotherRedraw) {
  openWithPicture("iv0", 100, 50);
  tap("#pic");
  ASSERT_TRUE(shown());
  // A left edge above 0 shows that centring has happened, since a picture 100 wide ends up at 110.
  // The widget is painted straight after that, with no zoom or scroll in between that would cause
  // a redraw.
  ASSERT_TRUE(spinMainLoopUntil([&] { return viewer().imageFrame().x > 0; }));
  const ViewFrame at = viewer().imageFrame();
  auto image = paintedWidget(*viewer().scrollView);
  ASSERT_TRUE(image);
  EXPECT_EQ(pixelAt(image, static_cast<int>(at.x + at.width / 2), static_cast<int>(at.y + at.height / 2)), 0x3366ccu)
      << "the picture's own colour in its middle";
}

TEST_F(ImageViewControllerTest, SmallPictureStaysCentredWhilePinched) {
  openWithPicture("iv1", 100, 50);
  tap("#pic");
  ASSERT_TRUE(shown());
  expectFrame(viewer().imageFrame(), {110, 215, 100, 50}, "at scale 1");
  viewer().handlePinch(Viewer::Phase::Began, 1, 30, 30);
  viewer().handlePinch(Viewer::Phase::Changed, 1.5, 30, 30);
  // At 1.5 the picture is 150 x 75, so its corner is at (320 - 150) / 2 = 85 and (480 - 75) / 2 =
  // 202.5. The fingers at 30, 30 do not pull it off centre.
  expectFrame(viewer().imageFrame(), {85, 202.5, 150, 75}, "pinched to 1.5");
  // A factor far beyond the limit stops at the maximum. The next one, 4, takes effect in full, so
  // the excess is not carried through the rest of the pinch.
  viewer().handlePinch(Viewer::Phase::Changed, 100, 30, 30);
  EXPECT_EQ(viewer().zoomScale(), viewer().maximumZoomScale());
  viewer().handlePinch(Viewer::Phase::Ended, 4, 30, 30);
  EXPECT_EQ(viewer().zoomScale(), 4);
  EXPECT_FLOAT_EQ(Viewer::lastZoomScale, 4);
  expectFrame(viewer().imageFrame(), {-40, 140, 400, 200}, "wider than the view, not as high: centred both ways");
  // The offset is the negative of the frame's corner: -40 across becomes 40, and 140 down becomes
  // -140.
  EXPECT_NEAR(viewer().contentOffset().x, 40, 0.5);
  EXPECT_NEAR(viewer().contentOffset().y, -140, 0.5);
}

TEST_F(ImageViewControllerTest, DoubleTapZoomsInThenOutAndTheScaleOutlivesTheViewer) {
  openWithPicture("iv2", 300, 400);
  tap("#pic");
  ASSERT_TRUE(shown());
  viewer().touchesBegan(150, 200, 3);
  EXPECT_FALSE(viewer().automaticZooming) << "a triple tap does not zoom";
  viewer().touchesBegan(150, 200, 2);
  EXPECT_TRUE(viewer().automaticZooming);
  // This tap falls into the running zoom and must be ignored. Had it counted, the zoom would end
  // at another place than the one checked below.
  viewer().touchesBegan(10, 10, 2);
  ASSERT_TRUE(zoomEnded());
  EXPECT_EQ(viewer().zoomScale(), 5) << "the first double tap of the run zooms to 5";
  EXPECT_FLOAT_EQ(Viewer::lastZoomScale, 5);
  // The picture's point under the tap, (140, 160) past its 10 and 40 point margins, is in
  // the middle of the view at 5; the tap during the zoom went nowhere.
  EXPECT_NEAR(viewer().contentOffset().x, 140 * 5 - 160, 1);
  EXPECT_NEAR(viewer().contentOffset().y, 160 * 5 - 240, 1);
  ASSERT_TRUE(closedAfterBackToReading());

  tap("#pic");
  ASSERT_TRUE(shown());
  // The scale of 5 left by the closed viewer still counts, so this double tap asks for 1 although
  // the new viewer has not been zoomed yet.
  viewer().touchesBegan(150, 200, 2);
  ASSERT_TRUE(zoomEnded());
  EXPECT_EQ(viewer().zoomScale(), 1) << "the next viewer's first double tap goes back to 1";
  expectFrame(viewer().imageFrame(), {10, 40, 300, 400}, "centred again");
}

TEST_F(ImageViewControllerTest, SavesIntoThePicturesFolderWithoutReplacing) {
  openWithPicture("iv3", 20, 10);
  tap("#pic");
  ASSERT_TRUE(shown());
  const std::string folder = home.path() + "/Pictures";
  EXPECT_TRUE(viewer().saveImageToFolder(folder));
  EXPECT_EQ(viewer().noticeKey(), "ImageSavedToPhotoAlbum");
  EXPECT_EQ(viewer().savedPath(), folder + "/pic.png");
  EXPECT_EQ(readFile(folder + "/pic.png"), picture) << "the picture as the book has it";
  // Saving the same picture again makes a second file beside the first, and savedPath then names
  // the newer one.
  EXPECT_TRUE(viewer().saveImageToFolder(folder));
  EXPECT_EQ(viewer().savedPath(), folder + "/pic-2.png");
  EXPECT_EQ(readFile(folder + "/pic.png"), picture);
}

TEST_F(ImageViewControllerTest, AFailedSaveSaysSo) {
  openWithPicture("iv4", 20, 10);
  tap("#pic");
  ASSERT_TRUE(shown());
  // A plain file where the folder should be makes the save fail under any account, where a matter
  // of permissions would not stop root.
  writeFile(home.path() + "/NotAFolder", "");
  EXPECT_FALSE(viewer().saveImageToFolder(home.path() + "/NotAFolder"));
  EXPECT_EQ(viewer().noticeKey(), "ImageSaveFailed");
  EXPECT_EQ(viewer().savedPath(), "");
}

// A data address carries no file name, so the copy is called Picture.png. The bytes saved are the
// decoded ones, not a picture encoded anew.
TEST_F(ImageViewControllerTest, DataPicturesAreShownAndSavedUnderAName) {
  const std::string bytes = pngBytes(30, 20);
  open(addBook("iv5", {{"One", chapterHtml("<p><img id='pic' src='" + dataUrl(bytes) + "'/></p>")}}));
  tap("#pic");
  ASSERT_TRUE(shown());
  EXPECT_EQ(viewer().imageWidth(), 30);
  EXPECT_EQ(viewer().imageHeight(), 20);
  ASSERT_TRUE(viewer().saveImageToFolder(home.path() + "/Pictures"));
  EXPECT_EQ(viewer().savedPath(), home.path() + "/Pictures/Picture.png");
  EXPECT_EQ(readFile(viewer().savedPath()), bytes);
}

// A refused address still opens a viewer, with a picture of 0 x 0, so the way back works as usual
// and the reader is free again afterwards. Saving fails because there is nothing to save.
TEST_F(ImageViewControllerTest, PicturesFromOutsideTheBookGiveAnEmptyViewer) {
  open(addBook("iv6", {{"One", chapterHtml(paragraphs(3))}}));
  writeFile(home.path() + "/outside.png", pngBytes(20, 20));
  for (const std::string& url : {fileUrl(home.path() + "/outside.png"), std::string("http://127.0.0.1:9/pic.png")}) {
    // A new capture for each address means that each must cause its own message; one from the
    // earlier pass cannot stand in for it.
    LogCapture log;
    reader->showImageViewController(url);
    ASSERT_NE(reader->imageViewController(), nullptr) << url;
    EXPECT_EQ(viewer().imageWidth(), 0) << url;
    EXPECT_EQ(viewer().imageHeight(), 0) << url;
    EXPECT_TRUE(log.contains("outside the book")) << url;
    EXPECT_FALSE(viewer().saveImageToFolder(home.path() + "/Pictures")) << url;
    ASSERT_TRUE(closedAfterBackToReading()) << url;
    EXPECT_FALSE(reader->isLoading());
  }
  EXPECT_FALSE(fs::exists(home.path() + "/Pictures/outside.png"));
}

TEST_F(ImageViewControllerTest, RealClicksOpenZoomAndEscapeCloses) {
  std::string reason;
  // Real clicks need a display that accepts synthetic input. Without one the test is skipped with
  // the reason and not failed.
  if (!XTestInput::available(&reason)) GTEST_SKIP() << reason;
  openWithPicture("iv7", 300, 400);
  auto [x, y] = centreOf(*reader->webView(), "#pic");
  const ViewFrame& frame = reader->webView()->frame();
  ASSERT_TRUE(XTestInput::click(reader->view(), x + frame.x, y + frame.y)) << "another window covers the reader";
  ASSERT_TRUE(spinMainLoopUntil([&] { return reader->imageViewController() != nullptr; }, 3000));
  ASSERT_TRUE(shown());

  ASSERT_TRUE(XTestInput::wheel(*viewer().scrollView, 160, 240, true, true));
  EXPECT_TRUE(spinMainLoopUntil([&] { return viewer().zoomScale() < 1; }, 3000)) << "Ctrl+wheel zooms";
  // One step of the wheel divides the scale by 1.1, from 1 to about 0.909.
  EXPECT_NEAR(viewer().zoomScale(), 1 / 1.1, 0.001);

  // The pause is longer than GTK's default double-click time of 400 ms, so an earlier click is not
  // counted together with the next two. Three taps would not zoom.
  spinFor(450);
  ASSERT_TRUE(XTestInput::click(*viewer().scrollView, 150, 200, 2));
  // The scale before this is below 1, so the double click goes to 5 and not back to 1.
  ASSERT_TRUE(spinMainLoopUntil([&] { return Viewer::lastZoomScale == 5; }, 3000)) << "a double click zooms in";
  EXPECT_EQ(viewer().zoomScale(), 5);

  // Escape reaches the viewer only when the keyboard focus has moved into it, so this is checked
  // before the key is sent.
  Gtk::Widget* focus = window->get_focus();
  EXPECT_TRUE(focus && focus->is_ancestor(viewer().view())) << "the keyboard is the viewer's";
  ASSERT_TRUE(XTestInput::key(viewer().view(), GDK_KEY_Escape));
  EXPECT_TRUE(spinMainLoopUntil([&] { return reader->imageViewController() == nullptr; }, 3000)) << "Escape goes back";
  EXPECT_FALSE(reader->isLoading());
}
