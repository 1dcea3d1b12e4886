/*
 * Checks a dictionary client at three levels: the command text built from a word, the parsing of
 * canned transcripts, and whole lookups over a socket. The first two call static functions and
 * need neither server nor main loop. The lookups deliver their answer through a callback, so those
 * tests spin the GLib main loop until it arrives or a limit passes. They run against a local
 * dictd, a port where nothing listens, or a server that stays silent.
 */
#include "platform/DictClient.h"

#include "TestDictServer.h"
#include "TestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using Status = DictAnswer::Status;

namespace {

// Turns the asynchronous lookup into a blocking one. The result is empty if no callback came
// within the limit, so callers assert on it before reading the answer.
std::optional<DictAnswer> lookUp(DictClient& client, const std::string& word) {
  std::optional<DictAnswer> answer;
  client.define(word, [&](const DictAnswer& a) { answer = a; });
  spinMainLoopUntil([&] { return answer.has_value(); }, 15000);
  return answer;
}

}  // namespace

// Quotes and backslashes gain a backslash. A tab, CR or LF each becomes one space, which is why CR
// LF leaves two spaces before QUIT. Bytes outside ASCII pass unchanged.
TEST(DictClientCommand, WordIsOneQuotedArgument) {
  const struct {
    std::string word;
    std::string command;
  } cases[] = {
      {"leaf", "DEFINE * \"leaf\"\r\n"},
      {"say \"hi\"", "DEFINE * \"say \\\"hi\\\"\"\r\n"},
      {"back\\slash", "DEFINE * \"back\\\\slash\"\r\n"},
      // A line break must never start a command of its own.
      {"leaf\r\nQUIT", "DEFINE * \"leaf  QUIT\"\r\n"},
      {"tab\there", "DEFINE * \"tab here\"\r\n"},
      {"\xE5\xAD\x97", "DEFINE * \"\xE5\xAD\x97\"\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(DictClient::defineCommand(c.word), c.command) << c.word;
}

TEST(DictClientCommand, LongWordIsCutAtACharacterBoundary) {
  std::string word;
  for (int i = 0; i < 400; ++i) word += "\xE5\xAD\x97";  // 1200 bytes
  const std::string command = DictClient::defineCommand(word);
  EXPECT_LE(command.size(), 1024u);
  // Strips the 10 characters before the word, up to and including the opening quote, and the 3
  // after it: the closing quote, CR and LF. Of 1024 bytes, 1011 remain for the word, which is 337
  // characters of three bytes.
  const std::string inner = command.substr(10, command.size() - 13);
  // Every character here takes three bytes, so any remainder would mean that one was cut in half.
  EXPECT_EQ(inner.size() % 3, 0u);
  EXPECT_TRUE(g_utf8_validate(inner.data(), static_cast<gssize>(inner.size()), nullptr));
}

TEST(DictClientParse, Transcripts) {
  const std::string banner = "220 host dictd <auth.mime> <1.2@host>\r\n";
  // The complete flag tells the parser whether the whole answer was received. Code 552 alone means
  // the word is unknown; other refusals, foreign protocols and an empty answer are failures. An
  // incomplete answer is marked truncated: it still counts as found if a definition had begun,
  // even without its closing dot, and as failed otherwise.
  const struct {
    const char* name;
    std::string transcript;
    bool complete;
    Status status;
    size_t definitions;
    bool truncated;
  } cases[] = {
      {"found", banner + "150 1 definitions retrieved\r\n151 \"leaf\" db \"Words\"\r\nleaf\r\nA part.\r\n.\r\n250 ok\r\n221 bye\r\n",
       true, Status::Found, 1, false},
      {"two", banner + "150 2\r\n151 \"a\" x \"X\"\r\none\r\n.\r\n151 \"a\" y \"Y\"\r\ntwo\r\n.\r\n250 ok\r\n", true,
       Status::Found, 2, false},
      {"no match", banner + "552 no match\r\n221 bye\r\n", true, Status::NotFound, 0, false},
      {"refused", "530 access denied\r\n", true, Status::Failed, 0, false},
      {"busy", "420 server temporarily unavailable\r\n", true, Status::Failed, 0, false},
      {"bad database", banner + "550 invalid database\r\n", true, Status::Failed, 0, false},
      {"garbage", "HTTP/1.1 200 OK\r\n\r\n", true, Status::Failed, 0, false},
      {"empty", "", true, Status::Failed, 0, false},
      {"cut in a definition", banner + "150 1\r\n151 \"leaf\" db \"Words\"\r\nA long li", false, Status::Found, 1, true},
      {"cut before any", banner + "150 1\r\n15", false, Status::Failed, 0, true},
  };
  for (const auto& c : cases) {
    const DictAnswer answer = DictClient::parseAnswer(c.transcript, c.complete);
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.definitions.size(), c.definitions) << c.name;
    EXPECT_EQ(answer.truncated, c.truncated) << c.name;
  }
}

// Escaped quotes in the word and the database name come back plain. In the text, a doubled dot at
// the start of a line loses one dot, the lone dot only ends the definition, and lines are joined
// by LF with none at the end.
TEST(DictClientParse, DefinitionFieldsAndDotStuffing) {
  const DictAnswer answer = DictClient::parseAnswer(
      "220 ok\r\n150 1\r\n151 \"say \\\"hi\\\"\" db \"Words of a \\\"kind\\\"\"\r\nfirst\r\n..dotted\r\n.\r\n250 ok\r\n", true);
  ASSERT_EQ(answer.definitions.size(), 1u);
  EXPECT_EQ(answer.definitions[0].word, "say \"hi\"");
  EXPECT_EQ(answer.definitions[0].database, "db");
  EXPECT_EQ(answer.definitions[0].databaseName, "Words of a \"kind\"");
  EXPECT_EQ(answer.definitions[0].text, "first\n.dotted");
}

// All tests of this suite share one dictd, started before the first and deleted after the last.
// Each test makes its own client, so no lookup state carries over.
class DictClientServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TestDictServer({{"leaf", "A flat green part of a plant.\nLeaves fall in autumn."},
                                  {"long", std::string(20000, 'x')}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A failed assertion here skips the test body, so a server that did not start is reported as
  // such and not as a failed lookup.
  void SetUp() override { ASSERT_TRUE(server_->running()) << "dictd did not start"; }
  static TestDictServer* server_;
};
TestDictServer* DictClientServer::server_ = nullptr;

TEST_F(DictClientServer, FoundWordCarriesItsDefinition) {
  DictClient client(server_->address());
  const auto answer = lookUp(client, "leaf");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, Status::Found);
  ASSERT_EQ(answer->definitions.size(), 1u);
  EXPECT_EQ(answer->definitions[0].database, TestDictServer::kDatabase);
  EXPECT_EQ(answer->definitions[0].databaseName, TestDictServer::kDatabaseName);
  EXPECT_NE(answer->definitions[0].text.find("A flat green part of a plant."), std::string::npos);
  EXPECT_FALSE(answer->truncated);
}

TEST_F(DictClientServer, UnknownWordIsNotFound) {
  DictClient client(server_->address());
  const auto answer = lookUp(client, "zzzz");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, Status::NotFound);
  EXPECT_TRUE(answer->definitions.empty());
}

TEST_F(DictClientServer, AnswerIsBounded) {
  // The third argument bounds the answer to 4096 bytes, far less than the 20000 characters stored
  // for this word. The part that was read is kept and marked truncated, not thrown away.
  DictClient client(server_->address(), DictClient::kDefaultTimeout, 4096);
  const auto answer = lookUp(client, "long");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, Status::Found);
  EXPECT_TRUE(answer->truncated);
  ASSERT_EQ(answer->definitions.size(), 1u);
  EXPECT_LT(answer->definitions[0].text.size(), 4096u);
}

// A client runs one lookup at a time: the second define drops the first, whose callback must not
// run at all.
TEST_F(DictClientServer, ANewLookupReplacesTheRunningOne) {
  DictClient client(server_->address());
  int firstCalls = 0;
  client.define("leaf", [&](const DictAnswer&) { ++firstCalls; });
  const auto answer = lookUp(client, "zzzz");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, Status::NotFound);
  // Keeps the loop running after the second answer, so that a late callback of the first lookup
  // would still be counted.
  spinMainLoopUntil([] { return false; }, 200);
  EXPECT_EQ(firstCalls, 0);
}

TEST(DictClientNoServer, NothingListeningIsNoServer) {
  // Must exist before the lookup starts in order to catch its log message.
  LogCapture log;
  DictClient client("127.0.0.1:" + std::to_string(freeLoopbackPort()));
  const auto answer = lookUp(client, "leaf");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, Status::NoServer);
  EXPECT_TRUE(log.contains("dictionary lookup failed"));
}

TEST(DictClientNoServer, SilentServerTimesOut) {
  SilentServer silent;
  DictClient client(silent.address(), 300ms);
  const auto start = std::chrono::steady_clock::now();
  const auto answer = lookUp(client, "leaf");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, Status::TimedOut);
  // The bound is well above the client's 300 ms but below the limit in lookUp, so the client's own
  // timeout must have ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Covers both ways to abandon a lookup: the first client cancels it explicitly, the second is
// destroyed at the end of the block while its lookup is still running.
TEST(DictClientNoServer, CancelledOrDestroyedLookupNeverCallsBack) {
  SilentServer silent;
  int calls = 0;
  {
    DictClient client(silent.address(), 100ms);
    client.define("leaf", [&](const DictAnswer&) { ++calls; });
    client.cancel();
    DictClient destroyed(silent.address(), 100ms);
    destroyed.define("leaf", [&](const DictAnswer&) { ++calls; });
  }
  // Waits well past both 100 ms timeouts, so a timer left behind would fire and raise the count.
  spinMainLoopUntil([] { return false; }, 400);
  EXPECT_EQ(calls, 0);
}
