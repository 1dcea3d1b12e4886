// leafwright-tool's library commands: import, scan, list, chapters, delete.
#include "Commands.h"

#include "ingest/ExternalImport.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

nlohmann::json bookJson(const Book& book) {
  const Bookmark& progress = book.readingProgress;
  return {{"bookid", book.bookid},
          {"title", book.title},
          {"author", book.author},
          {"subject", book.subject},
          {"descript", book.descript},
          {"coverFile", book.coverFile},
          {"addtime", book.addtime},
          {"readingProgress",
           {{"chapterIndex", progress.chapterIndex},
            {"chapterPageIndex", progress.chapterPageIndex},
            {"totalPercent", progress.totalPercent},
            {"chapterPercent", progress.chapterPercent},
            {"chapterTitle", progress.chapterTitle}}}};
}

// The one BOOKID argument of a command (words already checked), checked against the
// library; empty (with the message already written) when it names no book or the library
// cannot say.
std::string existingBook(const ParsedArgs& args, DbUtils& db) {
  if (!openLibrary(db)) return "";
  std::optional<bool> known = db.lookUpBook(args.words[0]);
  if (!known) {
    libraryAnswered(db);
    return "";
  }
  if (!*known) {
    fprintf(stderr, "leafwright-tool: no book %s\n", args.words[0].c_str());
    return "";
  }
  return args.words[0];
}

}  // namespace

bool openLibrary(DbUtils& db) {
  const bool ready = db.initDb();
  if (!libraryAnswered(db)) return false;
  if (!ready) fprintf(stderr, "leafwright-tool: %s: the library's tables cannot be made\n", DbUtils::databaseFile().c_str());
  return ready;
}

bool libraryAnswered(const DbUtils& db) {
  std::string failure = db.failure();
  if (failure.empty()) return true;
  fprintf(stderr, "leafwright-tool: %s\n", failure.c_str());
  return false;
}

int runImport(const Args& args) {
  std::optional<ParsedArgs> parsed = parseArgs("import", args, {.minWords = 1, .maxWords = SIZE_MAX});
  if (!parsed) return 2;
  DbUtils db;
  if (!openLibrary(db)) return 1;
  int status = 0;
  for (const std::string& file : parsed->words) {
    std::error_code error;
    fs::file_status kind = fs::status(file, error);
    if (!fs::is_regular_file(kind)) {
      fprintf(stderr, "leafwright-tool: %s: %s\n", file.c_str(),
              !fs::exists(kind) ? "no such file" : fs::is_directory(kind) ? "is a folder, not a file" : "not a regular file");
      status = 1;
      continue;
    }
    ImportResult result = ExternalImport::importCopyOf(file);
    if (!result.ok()) {
      fprintf(stderr, "leafwright-tool: %s: not imported: %s\n", file.c_str(), result.reason().c_str());
      status = 1;
      continue;
    }
    printf("%s\t%s\n", result.bookId.c_str(), file.c_str());
  }
  return status;
}

int runScan(const Args& args) {
  if (!parseArgs("scan", args, {})) return 2;
  DbUtils db;
  if (!openLibrary(db)) return 1;
  std::vector<ImportResult> results = ExternalImport::importDocumentsFolder();
  int status = 0;
  for (const ImportResult& result : results) {
    if (result.ok()) continue;
    fprintf(stderr, "leafwright-tool: %s: not imported: %s (kept in %s)\n", result.fileName.c_str(),
            result.reason().c_str(), ExternalImport::notImportedFolder().c_str());
    status = 1;
  }
  printf("%zu\n", results.size());
  return status;
}

int runList(const Args& args) {
  std::optional<ParsedArgs> parsed = parseArgs("list", args, {.switches = {"--json"}, .valueFlags = {"--sort"}});
  if (!parsed) return 2;
  std::optional<int32_t> sort = parseNumber(parsed->value("--sort").value_or("0"), 0, 3);
  if (!sort) {
    fprintf(stderr, "leafwright-tool: list: --sort takes 0 (added), 1 (read), 2 (subject) or 3 (author)\n");
    return usageError("list");
  }
  DbUtils db;
  if (!openLibrary(db)) return 1;
  std::vector<BookSection> sections = db.getBookList(*sort);
  if (!libraryAnswered(db)) return 1;
  if (parsed->has("--json")) {
    nlohmann::json json = nlohmann::json::array();
    for (const BookSection& section : sections) {
      nlohmann::json books = nlohmann::json::array();
      for (const Book& book : section.bookList) books.push_back(bookJson(book));
      json.push_back({{"sectionName", section.sectionName}, {"books", books}});
    }
    printf("%s\n", json.dump(2).c_str());
    return 0;
  }
  for (const BookSection& section : sections) {
    if (section.bookList.empty()) continue;
    printf("== %s\n", section.sectionName.c_str());
    for (const Book& book : section.bookList) {
      printf("%s\t%s\t%s\t%.1f%%\n", book.bookid.c_str(), book.title.c_str(), book.author.c_str(),
             book.readingProgress.totalPercent * 100.0);
    }
  }
  return 0;
}

int runChapters(const Args& args) {
  std::optional<ParsedArgs> parsed = parseArgs("chapters", args, {.switches = {"--json"}, .minWords = 1, .maxWords = 1});
  if (!parsed) return 2;
  DbUtils db;
  std::string bookId = existingBook(*parsed, db);
  if (bookId.empty()) return 1;
  std::vector<Chapter> chapters = db.getBookChapterList(bookId);
  if (!libraryAnswered(db)) return 1;
  if (parsed->has("--json")) {
    nlohmann::json json = nlohmann::json::array();
    for (const Chapter& chapter : chapters) {
      json.push_back({{"chapterIndex", chapter.chapterIndex},
                      {"level", chapter.level},
                      {"title", chapter.title()},
                      {"spinePath", chapter.spinePath()},
                      {"chapterFileSize", chapter.chapterFileSize}});
    }
    printf("%s\n", json.dump(2).c_str());
    return 0;
  }
  for (const Chapter& chapter : chapters) {
    printf("%d\t%*s%s\t%d\n", chapter.chapterIndex, chapter.level * 2, "", chapter.title().c_str(),
           chapter.chapterFileSize);
  }
  return 0;
}

int runDelete(const Args& args) {
  std::optional<ParsedArgs> parsed = parseArgs("delete", args, {.minWords = 1, .maxWords = 1});
  if (!parsed) return 2;
  DbUtils db;
  std::string bookId = existingBook(*parsed, db);
  if (bookId.empty()) return 1;
  MiscUtils::deleteBookFiles(bookId);
  return db.deleteBookRecords(bookId) ? 0 : 1;
}
