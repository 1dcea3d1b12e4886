// A 50 MB book downloaded from the catalog server on 127.0.0.1 (serve-catalog over a folder,
// another process) by BookDownloader, against curl fetching the same URL to /dev/null.
// Prints the median time until the last byte arrived and until the import was done, the
// ratio to curl (goal: at most 1.3) and how far this process's resident memory rose while
// the book streamed in (it must stay flat, far below the book's size).
#include "BenchUtil.h"
#include "TestSupport.h"
#include "catalog/BookDownloader.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

// Writes an EPUB of random bytes, serves it from a child process, and times curl and then
// BookDownloader on the same URL, three runs each. Every downloader run gets a fresh item, queue
// and Timing delegate; main turns the main loop until that delegate reports an outcome, then
// drains the queue. The book is removed from the library after each run, so the next one imports
// it anew. The delegate also samples resident memory at each progress report, and main keeps the
// highest sample over all runs.
constexpr size_t kBookBytes = 50u * 1024 * 1024;

// This process's resident memory now, in MB.
double residentMegabytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = fopen("/proc/self/statm", "r")) {
    // The second field of statm counts resident pages; the first is read only to reach it. With
    // 4,096-byte pages, 25,600 resident pages come to 100.0 MB.
    if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(statm);
  }
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

struct Timing : BookDownloaderDelegate {
  BenchClock::time_point start;
  double received = 0;
  // Negative until the import is reported, which is what main's wait tests.
  double done = -1;
  double residentPeak = 0;
  bool failed = false;
  void performUpdateDownloadProgress(std::shared_ptr<CatalogItem> item) override {
    residentPeak = std::max(residentPeak, residentMegabytes());
    // Without the check for a positive total, a report with both sizes still 0 would pass for a
    // complete download.
    if (item->totalSize > 0 && item->downloadedSize == item->totalSize) received = secondsSince(start);
  }
  void performBookDidDownload(std::shared_ptr<CatalogItem>) override { done = secondsSince(start); }
  // A cancel counts as a failure too, so that main stops waiting on either.
  void performBookCancelDownload(std::shared_ptr<CatalogItem>) override { failed = true; }
  void performBookDownloadError(std::shared_ptr<CatalogItem>) override { failed = true; }
};

std::string bigBook() {
  std::string blob(kBookBytes, '\0');
  std::mt19937_64 random(7);
  // Random bytes hardly compress, so the zip stays near 50 MB, and the fixed seed gives the same
  // bytes in every run. The size is a multiple of 8, so these 8-byte steps fill the whole blob.
  for (size_t i = 0; i + 8 <= blob.size(); i += 8) {
    uint64_t value = random();
    memcpy(&blob[i], &value, 8);
  }
  // The blob is listed in the manifest but not in the spine: the book has one tiny chapter, and
  // nearly all its size is in a file that is not a chapter.
  ZipEntries entries = {
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml",
       "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
       "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
       "</rootfiles></container>"},
      {"OEBPS/content.opf",
       "<?xml version=\"1.0\"?><package version=\"2.0\" xmlns=\"http://www.idpf.org/2007/opf\"><metadata "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Big Book</dc:title></metadata><manifest>"
       "<item id=\"c1\" href=\"one.xhtml\" media-type=\"application/xhtml+xml\"/>"
       "<item id=\"blob\" href=\"blob.bin\" media-type=\"application/octet-stream\"/></manifest>"
       "<spine><itemref idref=\"c1\"/></spine></package>"},
      {"OEBPS/one.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Big.</p></body></html>"},
      {"OEBPS/blob.bin", blob},
  };
  std::string path = MiscUtils::getCachesPath() + "/shelf/big.epub";
  std::filesystem::create_directories(MiscUtils::getCachesPath() + "/shelf");
  writeZip(path, entries);
  return path;
}

}  // namespace

int main() {
  TempHome home;
  DbUtils().initDb();
  std::string book = bigBook();
  printf("book: %.1f MB\n", std::filesystem::file_size(book) / 1048576.0);

  ChildProcess server;
  std::string homeUrl = startServeCatalog(server, MiscUtils::getCachesPath() + "/shelf");
  if (homeUrl.empty()) {
    fprintf(stderr, "cannot start the catalog server\n");
    return 1;
  }
  std::string base = homeUrl.substr(0, homeUrl.rfind("/catalog"));
  // The same id names the book in the URL, in the check after the download and in the clean-up, so
  // it must be the one the book is stored under.
  std::string id = MiscUtils::MD5_16("big.epub");
  std::string url = base + "/books/get.php?id=" + id;

  std::vector<double> curlTimes;
  for (int run = 0; run < 3; ++run) {
    std::string command = "curl -s -o /dev/null " + url;
    BenchClock::time_point start = BenchClock::now();
    int status = 0;
    g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr);
    curlTimes.push_back(secondsSince(start));
  }

  // Read after the book was built and curl has run, so memory still held from those steps counts
  // as before and not as growth.
  double before = residentMegabytes();
  double during = before;
  std::vector<double> received;
  std::vector<double> imported;
  for (int run = 0; run < 3; ++run) {
    auto item = std::make_shared<CatalogItem>();
    item->itemType = CatalogItem::kBook;
    item->bookUrl = url;
    // Declared ahead of the queue so that it is destroyed after it: the downloader holds a plain
    // pointer to this delegate.
    Timing timing;
    OperationQueue queue;
    timing.start = BenchClock::now();
    queue.addOperation(std::make_shared<BookDownloader>(item, &timing));
    runMainLoopUntil([&] { return timing.done >= 0 || timing.failed; }, 120000);
    queue.waitUntilAllOperationsAreFinished();
    // A run counts only if no failure was reported and the library really holds the book.
    if (timing.failed || !DbUtils().isBookExists(id)) {
      fprintf(stderr, "the download failed\n");
      return 1;
    }
    received.push_back(timing.received);
    during = std::max(during, timing.residentPeak);
    imported.push_back(timing.done);
    DbUtils().deleteBookRecords(id);
    MiscUtils::deleteBookFiles(id);
  }

  printf("curl: %.3f s\n", median(curlTimes));
  printf("BookDownloader: %.3f s to the last byte (%.2f x curl, goal <= 1.3), %.3f s with the import\n",
         median(received), median(received) / median(curlTimes), median(imported));
  printf("resident memory: %.1f MB before, at most %.1f MB while downloading (%.1f MB more for a %.0f MB book)\n",
         before, during, during - before, kBookBytes / 1048576.0);
  return 0;
}
