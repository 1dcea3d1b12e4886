// leafwright-tool's library commands: import, scan, list, chapters, delete.
#include "Commands.h"

#include "app/LibrarySections.h"
#include "ingest/ExternalImport.h"
#include "storage/DbUtils.h"
#include "storage/MiscUtils.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// `list --json` written as the rows are read, in the layout and key order of the whole
// document's dump(2), so that the output does not change with the library's size and
// memory does not grow with it.
class BookListJsonWriter {
 public:
  // Rows must arrive grouped by section, since a name that differs from the last one closes the
  // open section and starts another; a name that came back later would get a second section. Keys
  // are written in alphabetical order, the order in which nlohmann::json keeps them, so a new
  // field has to go in at its sorted place.
  void add(const std::string& sectionName, const Book& book) {
    // inSection_ is needed beside the comparison: a first section with an empty name equals the
    // initial sectionName_ and would otherwise never be opened.
    if (!inSection_ || sectionName != sectionName_) {
      if (inSection_) endSection();
      // inSection_ still tells of the time before this row: false opens the whole array, true puts
      // a comma after the section just closed.
      out_ += inSection_ ? ",\n  {\n    \"books\": [\n" : "[\n  {\n    \"books\": [\n";
      sectionName_ = sectionName;
      inSection_ = true;
    } else {
      out_ += ",\n";
    }
    const Bookmark& progress = book.readingProgress;
    out_ += "      {\n        \"addtime\": ";
    out_ += std::to_string(book.addtime);
    text(",\n        \"author\": ", book.author);
    text(",\n        \"bookid\": ", book.bookid);
    text(",\n        \"coverFile\": ", book.coverFile);
    text(",\n        \"descript\": ", book.descript);
    out_ += ",\n        \"readingProgress\": {\n          \"chapterIndex\": ";
    out_ += std::to_string(progress.chapterIndex);
    out_ += ",\n          \"chapterPageIndex\": ";
    out_ += std::to_string(progress.chapterPageIndex);
    number(",\n          \"chapterPercent\": ", progress.chapterPercent);
    text(",\n          \"chapterTitle\": ", progress.chapterTitle);
    number(",\n          \"totalPercent\": ", progress.totalPercent);
    out_ += "\n        }";
    text(",\n        \"subject\": ", book.subject);
    text(",\n        \"title\": ", book.title);
    out_ += "\n      }";
    // Checked after a complete row, so the buffer passes 65536 bytes by one row at most.
    if (out_.size() > kFlushBytes) flush();
  }

  // The closing of the document; an empty library is one empty, unnamed section.
  void finish() {
    if (inSection_)
      endSection();
    else
      out_ += "[\n  {\n    \"books\": [],\n    \"sectionName\": \"\"\n  }";
    out_ += "\n]\n";
    flush();
  }

 private:
  static constexpr size_t kFlushBytes = 1 << 16;

  // "sectionName" sorts after "books", so the name is written when the section closes. It comes
  // from sectionName_, which add() must therefore not replace before this call.
  void endSection() {
    text("\n    ],\n    \"sectionName\": ", sectionName_);
    out_ += "\n  }";
  }

  // Most texts need no escaping; the rest go through the JSON library, which writes a
  // malformed UTF-8 sequence as U+FFFD instead of failing the whole list.
  void text(const char* key, const std::string& value) {
    // key is a ready piece of JSON with its comma, line break and indentation, and goes out
    // unescaped; value is the part that is checked.
    out_ += key;
    bool plain = true;
    for (unsigned char c : value) plain = plain && c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    if (plain) {
      out_ += '"';
      out_ += value;
      out_ += '"';
    } else {
      out_ += nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  }

  // Positions are floats; the document held them as doubles, and so they are written.
  void number(const char* key, float value) {
    out_ += key;
    // The float 0.1 comes out as 0.10000000149011612, the shortest text that gives the same double
    // back. A value that is not finite becomes null.
    out_ += nlohmann::json(static_cast<double>(value)).dump();
  }

  void flush() {
    fwrite(out_.data(), 1, out_.size(), stdout);
    out_.clear();
  }

  std::string out_;
  std::string sectionName_;
  bool inSection_ = false;
};

// The one BOOKID argument of a command (words already checked), checked against the
// library; empty (with the message already written) when it names no book or the library
// cannot say.
std::string existingBook(const ParsedArgs& args, DbUtils& db) {
  if (!openLibrary(db)) return "";
  // Three answers: no value when the lookup failed, false for an unknown book, true for a known
  // one. The first is reported as the library's failure, so that it does not pass for a missing
  // book.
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

// Asks for the recorded failure before looking at ready, so that a known reason is the one message
// printed; the general message is left for an initDb that fails without recording one.
bool openLibrary(DbUtils& db) {
  const bool ready = db.initDb();
  if (!libraryAnswered(db)) return false;
  if (!ready) fprintf(stderr, "leafwright-tool: %s: the library's tables cannot be made\n", DbUtils::databaseFile().c_str());
  return ready;
}

// To be asked after a read whose result cannot show a failure: an empty chapter list, for one, may
// mean no chapters or a failed query.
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
  // Opened ahead of the loop, so that an unusable library ends the command before any file is
  // imported.
  if (!openLibrary(db)) return 1;
  int status = 0;
  for (const std::string& file : parsed->words) {
    std::error_code error;
    fs::file_status kind = fs::status(file, error);
    // A file that fails is reported and sets the status to 1, but the loop goes on with the rest.
    // fs::status follows symbolic links, so a link to a regular file is accepted.
    if (!fs::is_regular_file(kind)) {
      fprintf(stderr, "leafwright-tool: %s: %s\n", file.c_str(),
              !fs::exists(kind) ? "no such file" : fs::is_directory(kind) ? "is a folder, not a file" : "not a regular file");
      status = 1;
      continue;
    }
    ImportResult result = ExternalImport::importCopyOf(file, false);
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
  // Counts failed files too: five results with two refused print 5, and the status is 1.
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
  // A failure part way through (the rows come straight from the file) ends the output
  // there, with the reason on stderr and status 1.
  if (parsed->has("--json")) {
    BookListJsonWriter writer;
    db.forEachBook(*sort, [&](Book& book) { writer.add(LibrarySections::label(*sort, book), book); });
    // Leaves without finish(): rows still in the writer are dropped and the array stays unclosed,
    // so a JSON parser rejects the output instead of taking a part for the whole list.
    if (!libraryAnswered(db)) return 1;
    writer.finish();
    return 0;
  }
  std::string previousSection;
  // Needed because the first section's name may be empty, like previousSection at the start, and
  // its heading would then be missed.
  bool first = true;
  db.forEachBook(*sort, [&](Book& book) {
    const std::string sectionName = LibrarySections::label(*sort, book);
    if (first || sectionName != previousSection) printf("== %s\n", sectionName.c_str());
    first = false;
    previousSection = sectionName;
    // totalPercent is a fraction: 0.256 prints as 25.6%.
    printf("%s\t%s\t%s\t%.1f%%\n", book.bookid.c_str(), book.title.c_str(), book.author.c_str(),
           book.readingProgress.totalPercent * 100.0);
  });
  return libraryAnswered(db) ? 0 : 1;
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
    // The empty string padded to a width of level * 2 makes the indentation: level 2 gives four
    // spaces, level 0 none.
    printf("%d\t%*s%s\t%d\n", chapter.chapterIndex, chapter.level * 2, "", chapter.title().c_str(),
           chapter.chapterFileSize);
  }
  return 0;
}

int runContents(const Args& args) {
  std::optional<ParsedArgs> parsed = parseArgs("contents", args, {.switches = {"--json"}, .minWords = 1, .maxWords = 1});
  if (!parsed) return 2;
  DbUtils db;
  std::string bookId = existingBook(*parsed, db);
  if (bookId.empty()) return 1;
  // The entries come from the Book object; db serves here to check that the id is known.
  std::vector<ContentsEntry> entries = Book::initWithBookId(bookId).tableOfContents();
  if (parsed->has("--json")) {
    nlohmann::json json = nlohmann::json::array();
    for (const ContentsEntry& entry : entries) {
      json.push_back({{"title", entry.title},
                      {"level", entry.level},
                      {"chapterIndex", entry.chapterIndex},
                      {"anchor", entry.anchor}});
    }
    printf("%s\n", json.dump(2).c_str());
    return 0;
  }
  for (const ContentsEntry& entry : entries) {
    // With the anchor "s2" the line gets a third column, "#s2"; without an anchor it ends after
    // the title.
    printf("%d\t%*s%s%s%s\n", entry.chapterIndex, entry.level * 2, "", entry.title.c_str(),
           entry.anchor.empty() ? "" : "\t#", entry.anchor.c_str());
  }
  return 0;
}

int runDelete(const Args& args) {
  std::optional<ParsedArgs> parsed = parseArgs("delete", args, {.minWords = 1, .maxWords = 1});
  if (!parsed) return 2;
  DbUtils db;
  std::string bookId = existingBook(*parsed, db);
  if (bookId.empty()) return 1;
  // The files go before the records because existingBook finds a book through the library: if the
  // command stops between the two steps, the same delete can be given again.
  MiscUtils::deleteBookFiles(bookId);
  return db.deleteBookRecords(bookId) ? 0 : 1;
}
