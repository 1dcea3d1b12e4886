/*
 * Runs icon downloads against a local test server and checks two results: the file in the
 * thumbnail cache and the report to the delegate. Each download goes through an operation queue,
 * and the tests wait for the queue to finish before they look at either. An answer that is no
 * usable image is reported as false, while a failed connection gives no report at all.
 */
#include "catalog/IconDownloader.h"

#include "TestCatalogServer.h"
#include "TestSupport.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

struct Reports : IconDownloaderDelegate {
  // Locked because the queue may call this from a worker thread.
  void appImageDidLoad(int row, bool written) override {
    std::lock_guard<std::mutex> lock(mutex);
    rows.push_back({row, written});
  }
  std::mutex mutex;
  std::vector<std::pair<int, bool>> rows;
};

class IconDownloaderTest : public ::testing::Test {
 protected:
  // Returns all rows reported since the last clear, not just those of this call. Reading them
  // without the mutex relies on the wait having finished.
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
  EXPECT_EQ(image.width(), 20);
  EXPECT_EQ(image.height(), 30);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(findHttpHeader(server.requests()[0].headers, "Reader-Accept-Language"), std::nullopt);
}

TEST_F(IconDownloaderTest, AnswersThatAreNoImageWriteNothing) {
  fetch(server.url("/thumbs/real.png"), 0);
  // Real image bytes, served again below with status 500, so that only the status can be the
  // reason for refusing them.
  std::string png = readFile(MiscUtils::getCachedThumbImagePath(server.url("/thumbs/real.png")));
  ASSERT_FALSE(png.empty());
  server.setPage("/pages/text.jpg", "not an image", "image/jpeg");
  server.setPage("/pages/error.png", png, "image/png", 500);
  const char* paths[] = {"/pages/text.jpg", "/pages/none.gif", "/pages/error.png"};
  for (const char* path : paths) {
    // Drops the rows of earlier fetches, or the size check below would count them too.
    reports->rows.clear();
    auto rows = fetch(server.url(path), 1);
    ASSERT_EQ(rows.size(), 1u) << path;
    EXPECT_FALSE(rows[0].second) << path;
    EXPECT_FALSE(MiscUtils::isFileExists(MiscUtils::getCachedThumbImagePath(server.url(path)))) << path;
  }
}

TEST_F(IconDownloaderTest, FailedConnectionReportsNothing) {
  std::string url;
  {
    // The server is destroyed at the end of this block, so the address is well formed but nobody
    // answers there.
    TestCatalogServer gone;
    url = gone.url("/thumbs/x.png");
  }
  EXPECT_TRUE(fetch(url, 0).empty());
}

TEST_F(IconDownloaderTest, GoneLevelIsNotTold) {
  OperationQueue queue;
  auto download = std::make_shared<IconDownloader>(server.url("/thumbs/a.png"), 0, reports);
  // Drops the fixture's reference before the download is queued. The file must still be written.
  reports.reset();
  queue.addOperation(download);
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(MiscUtils::isFileExists(MiscUtils::getCachedThumbImagePath(server.url("/thumbs/a.png"))));
}

}  // namespace
