/*
 * Downloads thumbnails through an operation queue from a test HTTP server, then checks both what
 * the delegate is told and what lands in the thumbnail cache. The fixture's fetch() queues one
 * download, waits for the queue to finish and returns the reports gathered so far. The cache path
 * follows from the URL, so a test finds the stored file by asking MiscUtils for the same URL.
 * Reports add up within a test, so one that fetches in a loop has to clear them before each round.
 */
#include "catalog/IconDownloader.h"

#include "TestCatalogServer.h"
#include "TestSupport.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

struct Reports : IconDownloaderDelegate {
  void appImageDidLoad(int row, bool written) override {
    // The report can arrive on a queue worker thread, so rows is changed under the lock. fetch()
    // reads it without the lock, but only after the queue has finished.
    std::lock_guard<std::mutex> lock(mutex);
    rows.push_back({row, written});
  }
  std::mutex mutex;
  std::vector<std::pair<int, bool>> rows;
};

class IconDownloaderTest : public ::testing::Test {
 protected:
  // Returns a copy of every report since rows was last cleared, not just the one for this
  // download.
  std::vector<std::pair<int, bool>> fetch(const std::string& url, int row) {
    OperationQueue queue;
    queue.addOperation(std::make_shared<IconDownloader>(url, row, reports));
    queue.waitUntilAllOperationsAreFinished();
    return reports->rows;
  }
  TempHome home;
  TestCatalogServer server;
  std::shared_ptr<Reports> reports = std::make_shared<Reports>();
};

TEST_F(IconDownloaderTest, WritesThePngToTheCacheWithAPlainRequest) {
  std::string url = server.url("/thumbs/alice1.png");
  auto rows = fetch(url, 3);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], std::make_pair(3, true));
  std::string path = MiscUtils::getCachedThumbImagePath(url);
  auto image = MiscUtils::loadImage(path);
  ASSERT_TRUE(image);
  // A small picture keeps its size: it is not enlarged to the 200 x 300 that a big cover is stored
  // at.
  EXPECT_EQ(image.width(), 20);
  EXPECT_EQ(image.height(), 30);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(findHttpHeader(server.requests()[0].headers, "Reader-Accept-Language"), std::nullopt);
}

TEST_F(IconDownloaderTest, AnswersThatAreNoImageWriteNothing) {
  fetch(server.url("/thumbs/real.png"), 0);
  // Takes real PNG bytes from the cache, so that error.png below has a body that decodes and only
  // its status 500 can be the reason to refuse it.
  std::string png = readFile(MiscUtils::getCachedThumbImagePath(server.url("/thumbs/real.png")));
  ASSERT_FALSE(png.empty());
  server.setPage("/pages/text.jpg", "not an image", "image/jpeg");
  server.setPage("/pages/error.png", png, "image/png", 500);
  const char* paths[] = {"/pages/text.jpg", "/pages/none.gif", "/pages/error.png"};
  for (const char* path : paths) {
    // Without this the second path would see two rows, its own and the one before it.
    reports->rows.clear();
    auto rows = fetch(server.url(path), 1);
    ASSERT_EQ(rows.size(), 1u) << path;
    EXPECT_FALSE(rows[0].second) << path;
    EXPECT_FALSE(MiscUtils::isFileExists(MiscUtils::getCachedThumbImagePath(server.url(path)))) << path;
  }
}

// A thumbnail that declares 20000 x 20000 pixels is refused from its header and writes
// nothing; a large picture is stored at thumbnail size; an answer past the byte bound is
// dropped.
TEST_F(IconDownloaderTest, HugePicturesAreRefusedOrShrunk) {
  server.setPage("/pages/bomb.png", declaredHugePng(20000, 20000), "image/png");
  server.setPage("/pages/cover.png", pngBytes(600, 900), "image/png");
  // The picture itself is a valid 20 x 30 PNG; the zeros after it push the answer past
  // kMaxThumbBytes by the length of that PNG.
  server.setPage("/pages/long.png", pngBytes(20, 30) + std::string(IconDownloader::kMaxThumbBytes, '\0'), "image/png");
  struct Case {
    const char* path;
    bool written;
    // Compared only when written is true. The 600 x 900 cover is divided by 3 on both sides, which
    // gives 200 x 300.
    int width, height;
  } cases[] = {{"/pages/bomb.png", false, 0, 0}, {"/pages/cover.png", true, 200, 300}, {"/pages/long.png", false, 0, 0}};
  long before = peakMemoryKb();
  for (const Case& c : cases) {
    reports->rows.clear();
    std::string url = server.url(c.path);
    auto rows = fetch(url, 2);
    std::string cached = MiscUtils::getCachedThumbImagePath(url);
    if (c.written) {
      ASSERT_EQ(rows, (std::vector<std::pair<int, bool>>{{2, true}})) << c.path;
      Pixbuf image = MiscUtils::loadImage(cached);
      EXPECT_EQ(image.width(), c.width) << c.path;
      EXPECT_EQ(image.height(), c.height) << c.path;
    } else {
      // A refused picture may be reported as not written or not reported at all; it must never be
      // reported as written.
      EXPECT_TRUE(rows.empty() || rows == (std::vector<std::pair<int, bool>>{{2, false}})) << c.path;
      EXPECT_FALSE(MiscUtils::isFileExists(cached)) << c.path;
    }
  }
  // 64 * 1024 KB is 64 MB. Decoding 20000 x 20000 pixels at 3 bytes each would take about 1.2 GB,
  // so this fails if the declared size is ever allocated.
  EXPECT_LT(peakMemoryKb() - before, 64 * 1024) << "KB taken";
}

TEST_F(IconDownloaderTest, FailedConnectionReportsNothing) {
  // The server lives only in the inner block, so nothing answers at this URL once the download
  // starts. That gives no report, whereas an HTTP error answer gives one with false.
  std::string url;
  {
    TestCatalogServer gone;
    url = gone.url("/thumbs/x.png");
  }
  EXPECT_TRUE(fetch(url, 0).empty());
}

TEST_F(IconDownloaderTest, GoneLevelIsNotTold) {
  OperationQueue queue;
  auto download = std::make_shared<IconDownloader>(server.url("/thumbs/a.png"), 0, reports);
  // Lets go of the fixture's delegate before the download is queued; the picture must be cached
  // all the same.
  reports.reset();
  queue.addOperation(download);
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(MiscUtils::isFileExists(MiscUtils::getCachedThumbImagePath(server.url("/thumbs/a.png"))));
}

}  // namespace

namespace {

// A picture a feed carries inline is decoded without a request; one that does not decode
// writes nothing.
TEST_F(IconDownloaderTest, DataUrlsAreDecodedWithoutARequest) {
  fetch(server.url("/thumbs/inline.png"), 0);
  const std::string png = readFile(MiscUtils::getCachedThumbImagePath(server.url("/thumbs/inline.png")));
  ASSERT_FALSE(png.empty());
  // GLib allocates this string and the caller must release it with g_free, which is done once the
  // text has been copied into base64Url.
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
  const std::string base64Url = std::string("data:image/png;base64,") + encoded;
  g_free(encoded);
  // Forgets the request that fetched the PNG, so the check at the end covers the data URLs alone.
  server.clearRequests();
  // The failing cases differ in cause: characters outside the base64 alphabet, data that decodes
  // but is text, and a URL with no comma and so no data part.
  const struct {
    std::string url;
    bool written;
  } cases[] = {
      {base64Url, true},
      {"data:image/png;base64,!!!!", false},
      {"data:text/plain,hello%20there", false},
      {"data:image/png;base64", false},
  };
  for (const auto& c : cases) {
    reports->rows.clear();
    auto rows = fetch(c.url, 4);
    ASSERT_EQ(rows.size(), 1u) << c.url;
    EXPECT_EQ(rows[0].second, c.written) << c.url;
    EXPECT_EQ(MiscUtils::isFileExists(MiscUtils::getCachedThumbImagePath(c.url)), c.written) << c.url;
  }
  // Without ";base64" the data is percent-decoded, so %20 becomes a space. The media type may be
  // empty, and a URL of another scheme gives no value.
  EXPECT_EQ(IconDownloader::dataUrlBytes("data:text/plain,hello%20there"), "hello there");
  EXPECT_EQ(IconDownloader::dataUrlBytes("data:;base64,aGk="), "hi");
  EXPECT_FALSE(IconDownloader::dataUrlBytes("http://h/x.png"));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
