/*
 * Checks the dictionary screen, from the wording of an answer up to a lookup against a server on
 * the local machine. The first tests turn DictAnswer values into text without a window. The others
 * write the server's address into the settings, make the screen, present it and run the main loop
 * until it has an answer. That order matters, as the address is in place before the screen exists
 * and the answer arrives through the main loop.
 */
#include "prefs/AppSettings.h"
#include "reader/DictionaryViewController.h"

#include "ReaderFixture.h"
#include "TestDictServer.h"
#include "platform/Lang.h"
#include "storage/MiscUtils.h"

#include <optional>

using namespace std::chrono_literals;

TEST(DictionaryText, EachAnswerSaysWhatBecameOfTheLookup) {
  using Status = DictAnswer::Status;
  const struct {
    Status status;
    const char* key;
  } cases[] = {{Status::NotFound, "DictionaryNotFound"},
               {Status::NoServer, "DictionaryNoServer"},
               {Status::TimedOut, "DictionaryTimedOut"},
               {Status::Failed, "DictionaryFailed"}};
  for (const auto& c : cases) {
    DictAnswer answer;
    answer.status = c.status;
    EXPECT_EQ(DictionaryViewController::textForAnswer(answer), Lang::get(c.key)) << c.key;
    // A text equal to its key counts as missing, so a key without a translation fails here even
    // though the comparison above would pass.
    EXPECT_NE(Lang::get(c.key), c.key) << "no text for " << c.key;
  }
}

TEST(DictionaryText, DefinitionsFollowTheirDictionaryAndACutIsSaid) {
  DictAnswer answer;
  answer.status = DictAnswer::Status::Found;
  // The second definition has no description, so its heading falls back to the short name b. A
  // blank line separates the definitions, and the note about a cut follows after another.
  answer.definitions = {{"leaf", "a", "First words", "one"}, {"leaf", "b", "", "two"}};
  EXPECT_EQ(DictionaryViewController::textForAnswer(answer), "— First words —\none\n\n— b —\ntwo");
  answer.truncated = true;
  EXPECT_EQ(DictionaryViewController::textForAnswer(answer),
            "— First words —\none\n\n— b —\ntwo\n\n" + Lang::get("DictionaryTruncated"));
}

class DictionaryScreen : public ReaderTest {
 protected:
  // Presents the screen for term against server and waits for its answer.
  std::unique_ptr<DictionaryViewController> lookUp(const std::string& server, const std::string& term,
                                                   std::chrono::milliseconds timeout = DictClient::kDefaultTimeout) {
    AppSettings::setStringSetting("leafwrightDictionaryServer", server);
    auto screen = DictionaryViewController::initWithTerm(term, timeout);
    if (!screen) return nullptr;
    screen->present(nullptr);
    EXPECT_EQ(std::string(screen->window().get_title()), term);
    // The 15 seconds merely bound the test's wait. A lookup without an answer is ended by the
    // timeout passed in, which then counts as an answer too.
    EXPECT_TRUE(spinMainLoopUntil([&] { return screen->hasAnswer(); }, 15000));
    return screen;
  }
};

TEST_F(DictionaryScreen, ShowsTheDefinitionsOfALocalDictd) {
  TestDictServer server(std::map<std::string, std::string>{{"leaf", "A flat green part of a plant."}});
  ASSERT_TRUE(server.running());
  auto screen = lookUp(server.address(), "leaf");
  ASSERT_TRUE(screen);
  EXPECT_NE(screen->shownText().find("A flat green part of a plant."), std::string::npos);
  EXPECT_NE(screen->shownText().find(TestDictServer::kDatabaseName), std::string::npos);
}

TEST_F(DictionaryScreen, SaysPlainlyWhenNothingIsFound) {
  TestDictServer server(std::map<std::string, std::string>{{"leaf", "A flat green part of a plant."}});
  ASSERT_TRUE(server.running());
  auto screen = lookUp(server.address(), "nowhere");
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->shownText(), Lang::get("DictionaryNotFound"));
}

TEST_F(DictionaryScreen, SaysPlainlyWhenNoServerAnswers) {
  // Nothing listens on a free port, so the connection fails and the text names a missing server.
  // The silent server can be reached but does not reply, so there the 300 ms run out and the text
  // is a different one.
  auto screen = lookUp("127.0.0.1:" + std::to_string(freeLoopbackPort()), "leaf");
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->shownText(), Lang::get("DictionaryNoServer"));
  SilentServer silent;
  screen = lookUp(silent.address(), "leaf", 300ms);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->shownText(), Lang::get("DictionaryTimedOut"));
}

TEST_F(DictionaryScreen, DoneClosesAndTellsTheOwner) {
  // A server that does not reply keeps the lookup pending, so the screen is closed in the middle
  // of it.
  SilentServer silent;
  AppSettings::setStringSetting("leafwrightDictionaryServer", silent.address());
  auto screen = DictionaryViewController::initWithTerm("leaf");
  ASSERT_TRUE(screen);
  bool closed = false;
  screen->closed = [&] { closed = true; };
  screen->present(nullptr);
  EXPECT_EQ(screen->shownText(), Lang::get("DictionaryLookingUp"));
  screen->dismiss();
  EXPECT_FALSE(screen->window().get_visible());
  // The owner may be told after dismiss has returned, so the main loop has to run before the flag
  // is checked. A lookup cut short this way leaves the screen without an answer.
  EXPECT_TRUE(spinMainLoopUntil([&] { return closed; }, 2000));
  EXPECT_FALSE(screen->hasAnswer());
}
