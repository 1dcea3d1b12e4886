#include "sync/ReadingInfoSynchronizer.h"

#include "catalog/RequestFailure.h"
#include "platform/Lang.h"
#include "platform/Log.h"
#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"
#include "storage/Transaction.h"
#include "storage/MiscUtils.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

constexpr char kCatalogUrlSetting[] = "leafwrightCommonBookStoreUrl";

int32_t clampToInt(long long value) { return static_cast<int32_t>(std::clamp<long long>(value, INT_MIN, INT_MAX)); }

int32_t clampToInt(double value) {
  return value >= INT_MAX ? INT_MAX : value <= INT_MIN ? INT_MIN : static_cast<int32_t>(value);
}

// Reads an answer as a stream of events instead of building the whole document: an answer
// of tens of thousands of rows would otherwise take several times its size in memory, and
// building and freeing that tree costs more than the merge itself.
//
// Inside the answer's object only member values that are objects are rows; inside a row,
// each of the twelve members fills its field. A value of another kind (true, null, an
// array or object) reads as 0 or as an empty text.
class AnswerReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<Bookmark> rows;
  bool isObject = false;

  bool null() override { return scalar([](Bookmark&, Field) {}); }
  bool boolean(bool) override { return scalar([](Bookmark&, Field) {}); }
  bool number_integer(number_integer_t value) override {
    return scalar([value](Bookmark& row, Field field) {
      assign(row, field, clampToInt(static_cast<long long>(value)), static_cast<float>(value), std::to_string(value));
    });
  }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar([value](Bookmark& row, Field field) {
      assign(row, field, static_cast<int32_t>(std::min<number_unsigned_t>(value, INT_MAX)), static_cast<float>(value),
             std::to_string(value));
    });
  }
  bool number_float(number_float_t value, const string_t& text) override {
    return scalar([value, &text](Bookmark& row, Field field) {
      assign(row, field, clampToInt(static_cast<double>(value)), static_cast<float>(value), text);
    });
  }
  bool string(string_t& text) override {
    return scalar([&text](Bookmark& row, Field field) {
      // Not strtod: the process locale may want a comma for the decimal point.
      assign(row, field, clampToInt(strtoll(text.c_str(), nullptr, 10)),
             static_cast<float>(g_ascii_strtod(text.c_str(), nullptr)), text);
    });
  }
  bool binary(binary_t&) override { return scalar([](Bookmark&, Field) {}); }
  bool start_object(std::size_t) override {
    if (containers_.empty()) isObject = true;
    if (containers_.size() == 1) rows.emplace_back();
    if (inRow()) clearField();
    containers_.push_back(Container::Object);
    return isObject;
  }
  bool key(string_t& name) override {
    if (inRow()) field_ = fieldNamed(name);
    return true;
  }
  bool end_object() override {
    containers_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (inRow()) clearField();
    containers_.push_back(Container::Array);
    return isObject;  // an array as the whole answer merges nothing
  }
  bool end_array() override {
    containers_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Field { None, BookmarkType, BookId, ChapterIndex, ChapterPageIndex, TotalPercent, ChapterPercent,
                     ChapterTitle, BookmarkText, NoteText, AddTime, Status, UpdateTime };

  static Field fieldNamed(const std::string& name) {
    static const std::pair<const char*, Field> kFields[] = {
        {"bookmarktype", Field::BookmarkType},   {"bookid", Field::BookId},
        {"chapterindex", Field::ChapterIndex},   {"chapterpageindex", Field::ChapterPageIndex},
        {"totalpercent", Field::TotalPercent},   {"chapterpercent", Field::ChapterPercent},
        {"chaptertitle", Field::ChapterTitle},   {"bookmarktext", Field::BookmarkText},
        {"notetext", Field::NoteText},           {"addtime", Field::AddTime},
        {"status", Field::Status},               {"updatetime", Field::UpdateTime}};
    for (const auto& [text, field] : kFields)
      if (name == text) return field;
    return Field::None;
  }

  // Each field takes the reading of its kind: integer, 32-bit float or text.
  static void assign(Bookmark& row, Field field, int32_t number, float fraction, const std::string& text) {
    switch (field) {
      case Field::BookmarkType: row.bookmarkType = number; break;
      case Field::ChapterIndex: row.chapterIndex = number; break;
      case Field::ChapterPageIndex: row.chapterPageIndex = number; break;
      case Field::AddTime: row.addTime = number; break;
      case Field::Status: row.status = number; break;
      case Field::UpdateTime: row.updateTime = number; break;
      case Field::TotalPercent: row.totalPercent = fraction; break;
      case Field::ChapterPercent: row.chapterPercent = fraction; break;
      case Field::BookId: row.bookId = text; break;
      case Field::ChapterTitle: row.chapterTitle = text; break;
      case Field::BookmarkText: row.bookmarkText = text; break;
      case Field::NoteText: row.noteText = text; break;
      case Field::None: break;
    }
  }

  // A later member of the same name replaces an earlier one, also with a value of no kind.
  void clearField() {
    if (!rows.empty()) assign(rows.back(), field_, 0, 0, std::string());
  }

  template <typename Fill>
  bool scalar(Fill fill) {
    if (containers_.empty()) return false;  // the answer is not an object
    if (inRow()) {
      clearField();
      fill(rows.back(), field_);
    }
    return true;
  }

  enum class Container { Object, Array };
  // Directly inside a row: a member of an object that is a member of the answer's object.
  bool inRow() const {
    return containers_.size() == 2 && containers_[0] == Container::Object && containers_[1] == Container::Object;
  }

  std::vector<Container> containers_;
  Field field_ = Field::None;
};

}  // namespace

ReadingInfoSynchronizer::ReadingInfoSynchronizer(ReadingInfoSynchronizerDelegate* delegate,
                                                 std::shared_ptr<SyncServerAccess> access)
    : delegate_(delegate), access_(std::move(access)) {}

void ReadingInfoSynchronizer::main() {
  if (isCancelled()) {
    // Whoever waits for the report must hear that this exchange will not run.
    report(false);
    return;
  }
  ConnectionLoop loop;
  runOnExchangeThread_ = loop.invoker();
  startSync();
  // Not only until the connection is gone: while the login dialog is open there is none,
  // and the answer to it comes back to this loop.
  loop.runUntil([this] { return ended_; });
  serverConnection.reset();
}

void ReadingInfoSynchronizer::startSync() {
  receivedData.clear();
  statusCode_ = 0;
  statusText_.clear();
  HttpRequest request;
  request.url = AppSettings::getStringSetting(kCatalogUrlSetting) + "/api/sync_reading_info.php";
  request.method = "POST";
  std::optional<std::string> body = prepareSyncData();
  // A library that cannot be read would go out as fewer rows than it holds, and the answer
  // would then be written into the damaged file: the exchange ends here instead.
  if (!body) return fail(Lang::get("SyncNotRead"));
  request.body = std::move(*body);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Content-length", std::to_string(request.body->size())}};
  for (auto& header : access_->getIdentityHeaders()) request.headers.push_back(std::move(header));
  request.maxBodyBytes = kMaxAnswerBytes;
  serverConnection = std::make_unique<HttpConnection>(request, this);
}

std::optional<std::string> ReadingInfoSynchronizer::prepareSyncData() {
  DbUtils db;
  int rows = 0;
  std::string body = db.prepareReadingInfoSyncData(&rows);
  if (!db.failure().empty()) {
    logLine("sync reading info failed: the library could not be read: %s", db.failure().c_str());
    return std::nullopt;
  }
  sentRows_ = rows;
  return body;
}

void ReadingInfoSynchronizer::cancelSync() {
  if (serverConnection) serverConnection->cancel();
  serverConnection.reset();
}

void ReadingInfoSynchronizer::detachDelegate() { delegate_ = nullptr; }

void ReadingInfoSynchronizer::report(bool success) {
  if (ended_) return;
  ended_ = true;
  runOnMainThread([self = shared_from_this(), success] {
    if (self->delegate_) self->delegate_->didFinishedSynchronizeReadingInfo(success);
  });
}

std::string ReadingInfoSynchronizer::failureReason() const {
  std::lock_guard<std::mutex> lock(failureMutex_);
  return failureReason_;
}

void ReadingInfoSynchronizer::fail(const std::string& reason) {
  {
    std::lock_guard<std::mutex> lock(failureMutex_);
    failureReason_ = reason;
  }
  report(false);
}

void ReadingInfoSynchronizer::didReceiveResponse(HttpConnection&, const HttpResponse& response) {
  statusCode_ = response.statusCode;
  statusText_ = response.statusText;
}

void ReadingInfoSynchronizer::didReceiveData(HttpConnection&, const char* data, size_t length) {
  receivedData.append(data, length);
}

void ReadingInfoSynchronizer::didFailWithError(HttpConnection&, const HttpError& error) {
  logLine("sync reading info failed: %s (%d)", error.description.c_str(), error.code);
  serverConnection.reset();
  fail(RequestFailure::forError(error));
}

void ReadingInfoSynchronizer::connectionDidFinishLoading(HttpConnection&) {
  serverConnection.reset();
  // An error page is not the server's answer: merging nothing and counting it a success
  // would tell the user the positions were saved when the server refused them.
  if (statusCode_ < 200 || statusCode_ > 299) {
    logLine("sync reading info failed: the server answered %d", statusCode_);
    receivedData.clear();
    return fail(RequestFailure::forStatus(statusCode_, statusText_));
  }
  DbUtils db;
  int applied = mergeSyncAnswer(receivedData, db);
  receivedData.clear();
  appliedRows_ = std::max(applied, 0);
  if (applied < 0) return fail(Lang::get("SyncNotStored"));
  report(true);
}

std::optional<HttpCredential> ReadingInfoSynchronizer::didReceiveAuthenticationChallenge(
    HttpConnection& connection, const HttpAuthenticationChallenge& challenge) {
  if (auto credential = access_->credentialForChallenge(challenge, connection.request().url)) return credential;
  HttpResponse asking = challenge.failureResponse;
  if (asking.url.empty()) asking.url = connection.request().url;
  cancelSync();
  runOnMainThread([self = shared_from_this(), asking] {
    self->access_->showLoginView(asking, [self](bool confirmed) {
      self->runOnExchangeThread_([self, confirmed] {
        if (confirmed) return self->startSync();
        self->cancelSync();
        self->fail(Lang::get("LoginNotGiven"));
      });
    });
  });
  return std::nullopt;
}

std::optional<std::vector<Bookmark>> ReadingInfoSynchronizer::readSyncAnswer(const std::string& answer) {
  AnswerReader reader;
  if (!nlohmann::json::sax_parse(answer, &reader) || !reader.isObject) return std::nullopt;
  return std::move(reader.rows);
}

int ReadingInfoSynchronizer::mergeSyncAnswer(const std::string& answer, DbUtils& db) {
  std::optional<std::vector<Bookmark>> rows = readSyncAnswer(answer);
  if (!rows || rows->empty()) return 0;
  // One transaction: a crash or a kill half-way leaves the rows as they were before the
  // exchange. "immediate" takes the write lock now, so that the reader's position writes
  // wait for the merge (busy timeout) instead of the merge failing on a stale snapshot.
  Transaction transaction(db);
  if (!transaction.active()) return -1;
  int applied = 0;
  for (const Bookmark& row : *rows) {
    // A row that names no book belongs to none: stored, it would only be a row no exchange
    // ever sends or removes.
    if (MiscUtils::stringIsEmpty(row.bookId)) continue;
    // A failing statement is logged by the database layer; the next row is applied.
    if (db.updateBookmarkForSync(row)) ++applied;
  }
  return transaction.commit() ? applied : -1;
}
