// leafwright-tool's download command: a catalog book into the library, without a display.
// The stored credentials answer the catalog server's login; a login beyond them cannot be
// asked for here, and the download then fails saying what the server asked for.
#include "Commands.h"

#include "catalog/BookDownloader.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cstdio>

namespace {

// Stands in for the application delegate: one download, whose end it waits for.
struct DownloadOutcome : BookDownloaderDelegate {
  std::optional<std::string> end;
  void performUpdateDownloadProgress(std::shared_ptr<CatalogItem>) override {}
  void performBookDidDownload(std::shared_ptr<CatalogItem>) override { end = "finished"; }
  void performBookCancelDownload(std::shared_ptr<CatalogItem>) override { end = "cancelled"; }
  void performBookDownloadError(std::shared_ptr<CatalogItem>) override { end = "failed"; }
};

}  // namespace

int runDownload(const Args& args) {
  std::optional<ParsedArgs> parsed = parseArgs("download", args, {.switches = {"--json"}, .minWords = 1, .maxWords = 1});
  if (!parsed) return 2;
  const std::string& url = parsed->words[0];
  std::string bookId = MiscUtils::getIdFromUrl(url);
  if (MiscUtils::getExtractedBookFilePathById(bookId).empty()) {
    fprintf(stderr, "leafwright-tool: %s names no usable book id (the text after \"id=\" is no safe file name)\n", url.c_str());
    return 1;
  }
  DbUtils db;
  if (!openLibrary(db)) return 1;

  auto item = std::make_shared<CatalogItem>();
  item->itemType = CatalogItem::kBook;
  item->bookUrl = url;
  DownloadOutcome outcome;
  auto download = std::make_shared<BookDownloader>(item, &outcome);
  {
    OperationQueue queue;
    queue.addOperation(download);
    runMainLoopUntil([&] { return outcome.end.has_value(); }, INT_MAX);
    queue.waitUntilAllOperationsAreFinished();
  }
  if (outcome.end != "finished") {
    const std::string reason = download->failureReason();
    fprintf(stderr, "leafwright-tool: the download of %s %s%s%s\n", url.c_str(), outcome.end.value_or("failed").c_str(),
            reason.empty() ? "" : ": ", reason.c_str());
    return 1;
  }
  std::optional<bool> added = db.lookUpBook(bookId);
  if (!added) {
    libraryAnswered(db);
    return 1;
  }
  if (!*added) {
    fprintf(stderr, "leafwright-tool: %s is no EPUB book the library can import\n", url.c_str());
    return 1;
  }
  MiscUtils::skipBackupLocalData();
  Book book = db.getBookInfo(bookId);
  if (parsed->has("--json")) {
    printf("%s\n", nlohmann::json({{"bookid", bookId}, {"title", book.title}}).dump(2).c_str());
  } else {
    printf("%s\t%s\n", bookId.c_str(), book.title.c_str());
  }
  return 0;
}
