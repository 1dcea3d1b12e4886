// The server side of a reading-info exchange: one library of 10,000 books with 20 rows each
// posted to a store the first time (every row new) and again (nothing changed), against the
// floor of any such server: parsing the request body and writing every row out again.
#include "SyncStore.h"

#include "BenchUtil.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Multiplied by kRowsPerBook this gives 10000 x 20 = 200000 rows in one body. The final report
// prints both constants, so it follows a change made here.
constexpr int kBooks = 10000;
constexpr int kRowsPerBook = 20;

// Builds an object of books, each an object of rows. The row keys do not repeat across the body: i
// * 20 + k gives book 3 the keys 60 to 79.
std::string requestBody() {
  nlohmann::json body = nlohmann::json::object();
  for (int i = 0; i < kBooks; ++i) {
    std::string id = std::to_string(1600000000 + i);
    nlohmann::json rows = nlohmann::json::object();
    // Row 0 has type "0", odd rows type "1" with an empty note, and the other even rows type "2"
    // with a note.
    for (int k = 0; k < kRowsPerBook; ++k)
      rows[std::to_string(i * kRowsPerBook + k)] = {
          {"bookmarktype", k == 0 ? "0" : (k % 2 ? "1" : "2")}, {"bookid", id}, {"chapterindex", "3"},
          {"chapterpageindex", "4"}, {"totalpercent", "0.250000"}, {"chapterpercent", "0.500000"},
          {"chaptertitle", "Chapter \xE4\xB8\x89"}, {"bookmarktext", "the words at the centre of the page"},
          {"notetext", k % 2 ? "" : "a note of mine"}, {"addtime", std::to_string(1700000000 + k)},
          {"status", "0"}, {"updatetime", std::to_string(1700000000 + k)}};
    body[id] = std::move(rows);
  }
  return body.dump();
}

}  // namespace

int main() {
  char pattern[] = "/tmp/leafwright-bench-XXXXXX";
  // mkdtemp writes the generated name into its argument, so pattern has to be a writable array.
  std::string scratch = mkdtemp(pattern);
  std::string body = requestBody();

  std::vector<double> floor, first, again;
  size_t answerBytes = 0;
  for (int round = 0; round < 3; ++round) {
    auto start = BenchClock::now();
    nlohmann::json parsed = nlohmann::json::parse(body);
    std::string written;
    for (const auto& [bookId, rows] : parsed.items())
      for (const auto& [key, row] : rows.items()) written += row.dump();
    floor.push_back(secondsSince(start));

    // A new folder for each round keeps the first exchange from finding the rows of the round
    // before. The store is constructed before the clock starts.
    std::string folder = scratch + "/round" + std::to_string(round);
    SyncStore store(folder);
    start = BenchClock::now();
    std::optional<std::string> answer = store.exchange(body, "");
    first.push_back(secondsSince(start));
    // The same store gets the same body again, so this span times the unchanged case.
    start = BenchClock::now();
    answer = store.exchange(body, "");
    again.push_back(secondsSince(start));
    answerBytes = answer ? answer->size() : 0;
  }
  double f = median(floor) * 1000, a = median(first) * 1000, b = median(again) * 1000;
  printf("exchange of %d books x %d rows (%zu bytes in, %zu out): parse + write floor %.0f ms; "
         "first exchange %.0f ms (%.2fx), unchanged exchange %.0f ms (%.2fx); goal under 2000 ms\n",
         kBooks, kRowsPerBook, body.size(), answerBytes, f, a, a / f, b, b / f);
  std::filesystem::remove_all(scratch);
  return 0;
}
