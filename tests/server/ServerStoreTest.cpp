// The server's two stores, SQLite and PostgreSQL, run through the same cases: the merge rules
// against the reference sync store, users, each user's rows kept apart, and many devices of
// a few users exchanging at once.
#include "ServerBackends.h"
#include "ServerStore.h"
#include "SyncStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <set>
#include <thread>

namespace {

class ServerStoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    std::string database;
    if (GetParam() == Backend::Postgres) {
      ASSERT_TRUE(cluster().running()) << cluster().why();
      database = cluster().newDatabase();
      ASSERT_FALSE(database.empty());
    } else {
      database = home.path() + "/server/leafwright-server.sqlite";
    }
    std::string why;
    store = ServerStore::open(database, &why);
    ASSERT_TRUE(store) << why;
  }

  std::string exchange(const std::string& user, const nlohmann::json& body) {
    std::optional<SyncRequest> request = SyncRequest::parse(body.dump());
    EXPECT_TRUE(request);
    std::optional<std::string> answer = request ? store->exchange(user, *request) : std::nullopt;
    EXPECT_TRUE(answer);
    return answer.value_or("");
  }

  TempHome home;
  std::unique_ptr<ServerStore> store;
};

nlohmann::json row(const std::string& book, int type, int addTime, int updateTime, int status, const std::string& note) {
  return {{"bookmarktype", std::to_string(type)}, {"bookid", book}, {"addtime", std::to_string(addTime)},
          {"updatetime", std::to_string(updateTime)}, {"status", std::to_string(status)}, {"notetext", note}};
}

TEST_P(ServerStoreTest, AnswersAsTheReferenceStoreDoes) {
  // Random exchanges over few books, kinds, add and update times, so that identities meet
  // often: later updates, ties, deletions, positions by book alone, books asked without rows.
  SyncStore reference(home.path() + "/reference");
  std::mt19937 random(20270103);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 60; ++round) {
    nlohmann::json body = nlohmann::json::object();
    const int books = 1 + pick(4);
    for (int b = 0; b < books; ++b) {
      const std::string book = "book" + std::to_string(pick(6));
      body[book] = nlohmann::json::object();
      const int rows = pick(5);
      for (int r = 0; r < rows; ++r)
        body[book][std::to_string(r + 1)] = row(book, pick(3), pick(3), pick(4), pick(2), "n" + std::to_string(round));
    }
    // The same identity twice in one request: the later of the two by the rule stays.
    if (round % 7 == 0) body["book0"] = {{"1", row("book0", 1, 1, 2, 0, "first")}, {"2", row("book0", 1, 1, 2, 1, "second")}};
    const std::string expected = reference.exchange(body.dump(), "ann").value_or("no answer");
    ASSERT_EQ(exchange("ann", body), expected) << "round " << round << ": " << body.dump();
  }
}

TEST_P(ServerStoreTest, UsersAreAddedChangedAndRemovedWithTheirRows) {
  EXPECT_EQ(store->putUser("ann", "hash1", false), ServerStore::UserChange::Done);
  EXPECT_EQ(store->putUser("ann", "hash2", false), ServerStore::UserChange::Exists);
  EXPECT_EQ(store->passwordHash("ann"), "hash1");
  EXPECT_EQ(store->putUser("bob", "hash3", true), ServerStore::UserChange::Missing);
  EXPECT_EQ(store->putUser("ann", "hash4", true), ServerStore::UserChange::Done);
  EXPECT_EQ(store->passwordHash("ann"), "hash4");
  EXPECT_EQ(store->passwordHash("bob"), std::nullopt);
  EXPECT_EQ(store->putUser("Bob ü'; drop table users; --", "h", false), ServerStore::UserChange::Done);
  EXPECT_EQ(store->userNames(), (std::vector<std::string>{"Bob ü'; drop table users; --", "ann"}));

  exchange("ann", {{"b1", {{"1", row("b1", 1, 5, 1, 0, "mine")}}}});
  EXPECT_EQ(store->rowCount("ann"), 1);
  EXPECT_EQ(store->removeUser("ann"), ServerStore::UserChange::Done);
  EXPECT_EQ(store->removeUser("ann"), ServerStore::UserChange::Missing);
  EXPECT_EQ(store->rowCount("ann"), 0);
  EXPECT_EQ(store->passwordHash("ann"), std::nullopt);
}

TEST_P(ServerStoreTest, EachUsersRowsAreTheirsAlone) {
  exchange("ann", {{"b1", {{"1", row("b1", 1, 5, 1, 0, "ann's note")}, {"2", row("b1", 0, 0, 1, 0, "ann's place")}}}});
  // Bob asks for the same book and posts the same identities, later.
  std::string bobs = exchange("bob", {{"b1", {{"1", row("b1", 1, 5, 9, 1, "bob's")}}}});
  EXPECT_EQ(bobs.find("ann"), std::string::npos) << bobs;
  std::string anns = exchange("ann", {{"b1", nlohmann::json::object()}});
  nlohmann::json answer = nlohmann::json::parse(anns);
  ASSERT_EQ(answer.size(), 2u) << anns;
  EXPECT_EQ(anns.find("bob"), std::string::npos) << anns;
  EXPECT_NE(anns.find("ann's note"), std::string::npos) << anns;
  EXPECT_EQ(store->rowCount("bob"), 1);
}

TEST_P(ServerStoreTest, DevicesExchangingAtOnceEndWithTheUnion) {
  // 5 users with 10 devices each, all at once; every device posts 20 notes of its own on
  // two books both share and moves the shared reading position, 3 times over.
  constexpr int kUsers = 5, kDevices = 10, kNotes = 20, kRounds = 3;
  std::vector<std::thread> devices;
  std::atomic<int> failures{0};
  for (int u = 0; u < kUsers; ++u)
    for (int d = 0; d < kDevices; ++d)
      devices.emplace_back([&, u, d] {
        const std::string user = "user" + std::to_string(u);
        for (int round = 0; round < kRounds; ++round) {
          nlohmann::json body = {{"shared1", nlohmann::json::object()}, {"shared2", nlohmann::json::object()}};
          for (int n = 0; n < kNotes; ++n) {
            const std::string book = n % 2 ? "shared1" : "shared2";
            body[book][std::to_string(n + 1)] = row(book, 2, d * 1000 + round * 100 + n, round, 0, user);
          }
          body["shared1"]["0"] = row("shared1", 0, 0, d * 10 + round, 0, "position");
          std::optional<SyncRequest> request = SyncRequest::parse(body.dump());
          std::optional<std::string> answer = store->exchange(user, *request);
          if (!answer) {
            ++failures;
            continue;
          }
          // Nothing of another user, and no identity twice.
          nlohmann::json rows = nlohmann::json::parse(*answer);
          std::set<std::string> identities;
          for (const auto& [index, stored] : rows.items()) {
            if (stored["bookmarktype"] == "2" && stored["notetext"] != user) ++failures;
            if (!identities.insert(stored["bookid"].get<std::string>() + stored["bookmarktype"].get<std::string>() +
                                   stored["addtime"].get<std::string>()).second)
              ++failures;
          }
        }
      });
  for (std::thread& device : devices) device.join();
  EXPECT_EQ(failures.load(), 0);
  for (int u = 0; u < kUsers; ++u)
    EXPECT_EQ(store->rowCount("user" + std::to_string(u)), kDevices * kNotes * kRounds + 1) << u;
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerStoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), nameOf);

}  // namespace
