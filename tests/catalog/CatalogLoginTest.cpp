/*
 * Covers the catalog login at three depths: plain functions that decide who gets a stored login
 * and what a refusal asks for, the dialog built from such a refusal, and whole fetches over a real
 * connection to a local server. In the fetches a worker thread runs the request, and its challenge
 * handler asks for a stored credential first; when there is none it ends the request and has the
 * main thread show the dialog. The tests therefore keep the main loop turning while they wait.
 * Settings, password store and open dialogs are shared state, so the server address and any stored
 * password must be in place before a fetch starts.
 */
#include "catalog/CatalogLogin.h"

#include "TestCatalogServer.h"
#include "TestSupport.h"
#include "WidgetPixels.h"
#include "catalog/ClientIdentity.h"
#include "platform/Lang.h"
#include "platform/MyAlertView.h"
#include "platform/OperationQueue.h"
#include "platform/PasswordStore.h"
#include "prefs/AppSettings.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include <climits>

namespace {

// Builds the challenge that a 401 would raise, without a connection. With responseUrl left out the
// response has an empty url, and the login code then has to go by the url of the request.
HttpAuthenticationChallenge challenge(int previousFailureCount, const std::string& responseUrl = "") {
  HttpAuthenticationChallenge result;
  result.previousFailureCount = previousFailureCount;
  result.failureResponse.statusCode = 401;
  result.failureResponse.url = responseUrl;
  return result;
}

// One row of the credential table. The user and password serve twice: as the stored values handed
// in, and as what must come back unchanged when answered is true.
struct CredentialCase {
  const char* name;
  int previousFailureCount;
  std::string requestUrl, user, password;
  bool answered;
  std::string responseUrl;  // where a redirect took the request; empty: requestUrl
};

// The arguments carry everything the decision depends on, so this needs neither settings nor a
// password store. A failure count above 0 means that a credential was already refused, and
// offering the same one again would repeat the refusal.
TEST(CatalogLoginTest, StoredCredentialsAnswerOnlyTheFirstChallengeOfTheCatalogServer) {
  const std::string catalog = "http://books.example.org:8080";
  const CredentialCase cases[] = {
      {"first challenge, both stored", 0, "http://books.example.org:8080/catalog/root.xml", "ann", "pw", true},
      {"host differs in case only", 0, "http://BOOKS.example.org:8080/x", "ann", "pw", true},
      {"second challenge", 1, "http://books.example.org:8080/x", "ann", "pw", false},
      {"no password", 0, "http://books.example.org:8080/x", "ann", "", false},
      {"white-space password", 0, "http://books.example.org:8080/x", "ann", " \t", false},
      {"absent user text", 0, "http://books.example.org:8080/x", "(NULL)", "pw", false},
      {"other host", 0, "http://evil.example.net:8080/x", "ann", "pw", false},
      {"other port", 0, "http://books.example.org/x", "ann", "pw", false},
      {"other scheme", 0, "https://books.example.org:8080/x", "ann", "pw", false},
      {"unparsable request url", 0, "not a url", "ann", "pw", false},
      {"redirected to another host", 0, "http://books.example.org:8080/x", "ann", "pw", false,
       "http://evil.example.net:8080/x"},
      {"redirected within the catalog server", 0, "http://evil.example.net/x", "ann", "pw", true,
       "http://books.example.org:8080/y"},
  };
  for (const CredentialCase& c : cases) {
    auto credential = CatalogLogin::credentialForChallenge(challenge(c.previousFailureCount, c.responseUrl),
                                                           c.requestUrl, catalog, c.user, c.password);
    // A non-fatal check, so the remaining rows still run; the row name is printed with a failure.
    // The credential is read under its own test below because an empty optional must not be
    // dereferenced.
    EXPECT_EQ(credential.has_value(), c.answered) << c.name;
    if (credential) {
      EXPECT_EQ(credential->user, c.user);
      EXPECT_EQ(credential->password, c.password);
    }
  }
  // A port left out equals the default of the scheme, 443 for https and 80 for http, and the path
  // plays no part: /x and /y are the same server.
  EXPECT_TRUE(CatalogLogin::isSameServer("https://a.example/x", "https://a.example:443/y"));
  EXPECT_TRUE(CatalogLogin::isSameServer("http://a.example", "http://a.example:80/"));
}

// Works on headers alone, so no display is needed. Text that is not valid UTF-8 counts as absent:
// in "caf\xE9" the last byte opens a three-byte sequence that never follows, so the whole message
// comes out empty.
TEST(CatalogLoginTest, LoginViewContentFromTheHeaders) {
  // The expected type is read like a C number: leading blanks are skipped and trailing text
  // ignored, so " 3 please" gives 3, while "form" gives 0, the same as no header. Values out of
  // range stop at the nearest limit. 4294967296 is 2 to the power 32, which would become 0, a
  // login form, if it were merely cut to 32 bits.
  struct Case {
    const char* name;
    HttpHeaders headers;
    std::string title, message;
    int type;
  } cases[] = {
      {"no custom headers", {{"WWW-Authenticate", "Basic realm=x"}}, "", "", 0},
      {"all three",
       {{"Quoril-Authentication-Title", "Sign in"}, {"Quoril-Authentication-Reason", "Members only"},
        {"quoril-authentication-type", "0"}},
       "Sign in", "Members only", 0},
      {"UTF-8 title", {{"Quoril-Authentication-Title", "\xE7\x99\xBB\xE5\xBD\x95"}}, "\xE7\x99\xBB\xE5\xBD\x95", "", 0},
      {"bytes that are not UTF-8", {{"Quoril-Authentication-Reason", "caf\xE9"}}, "", "", 0},
      {"message type", {{"Quoril-Authentication-Type", "2"}}, "", "", 2},
      {"type with trailing text", {{"Quoril-Authentication-Type", " 3 please"}}, "", "", 3},
      {"type not a number", {{"Quoril-Authentication-Type", "form"}}, "", "", 0},
      {"type beyond the integer range", {{"Quoril-Authentication-Type", "4294967296"}}, "", "", INT_MAX},
      {"negative type beyond the range", {{"Quoril-Authentication-Type", "-99999999999999999999"}}, "", "", INT_MIN},
  };
  for (const Case& c : cases) {
    CatalogLogin::LoginViewContent content = CatalogLogin::getLoginViewContent(c.headers);
    EXPECT_EQ(content.title, c.title) << c.name;
    EXPECT_EQ(content.message, c.message) << c.name;
    EXPECT_EQ(content.type, c.type) << c.name;
  }
}

// The headers as they arrive through a real connection, where the HTTP library has already
// read the bytes: a title that is not UTF-8 must still come out empty, never garbled.
TEST(CatalogLoginTest, LoginViewContentOfARealChallenge) {
  // The third row holds a complete character, C3 A9, followed by a lone E9. One stray byte empties
  // the whole title; the valid part before it is not kept.
  struct Case {
    const char* name;
    std::string sentTitle, shownTitle;
  } cases[] = {
      {"UTF-8 title", "\xE7\x99\xBB\xE5\xBD\x95 Login", "\xE7\x99\xBB\xE5\xBD\x95 Login"},
      {"Latin-1 title", "caf\xE9", ""},
      {"UTF-8 then a stray byte", "c\xC3\xA9\xE9", ""},
  };
  // Keeps the headers of the refusal and declines to log in, so the request ends without a second
  // attempt.
  struct Challenged : HttpConnectionDelegate {
    // Empty until the challenge arrives, which is what the wait below tests for.
    std::optional<HttpHeaders> headers;
    std::optional<HttpCredential> didReceiveAuthenticationChallenge(HttpConnection&,
                                                                    const HttpAuthenticationChallenge& challenge) override {
      headers = challenge.failureResponse.headers;
      return std::nullopt;
    }
  };
  for (const Case& c : cases) {
    // Each row gets its own server, since the title to send is part of the login requirement set
    // on it.
    TestCatalogServer server;
    server.requireAuth({"/catalog/", "ann", "pw", c.sentTitle, "Members only", std::nullopt});
    // Declared before the connection, which holds a pointer to it. Locals go in reverse order, so
    // the connection is gone before its delegate and the server.
    Challenged delegate;
    HttpRequest request;
    request.url = server.url("/catalog/root.xml");
    HttpConnection connection(request, &delegate);
    // The challenge is delivered while the main loop runs. This has to be a fatal check, because
    // the headers are dereferenced right after it.
    ASSERT_TRUE(spinMainLoopUntil([&] { return delegate.headers.has_value(); })) << c.name;
    CatalogLogin::LoginViewContent content = CatalogLogin::getLoginViewContent(*delegate.headers);
    EXPECT_EQ(content.title, c.shownTitle) << c.name;
    EXPECT_EQ(content.message, "Members only") << c.name;
  }
}

// A 401 answer of server with the given headers.
HttpResponse refusal(const HttpHeaders& headers = {}, const std::string& server = "https://books.example.org/catalog") {
  HttpResponse response;
  response.statusCode = 401;
  // The form names the asking server from this url, so a test that checks the name passes its own
  // address here.
  response.url = server;
  response.headers = headers;
  return response;
}

// Records the button indexes in the order they are reported, so a test can tell a single answer
// from none or from two.
struct Answers : MyAlertViewDelegate {
  std::vector<int> buttons;
  void alertViewClickedButtonAtIndex(MyAlertView&, int buttonIndex) override { buttons.push_back(buttonIndex); }
};

// Base for tests that open real widgets. GoogleTest makes a new fixture object for each test, so
// its members start afresh every time.
class LoginViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here keeps the test body from running, but it returns from this function only. A
    // derived SetUp that calls this one has to ask IsSkipped() itself.
    if (!startGtk()) GTEST_SKIP() << "no display";
  }
  // A member rather than a local of SetUp, so that it is built before SetUp runs and lasts until
  // the test has ended.
  TempHome home;
};

// A refusal without any of the custom headers gives type 0, which means the form with user name
// and password. Button 0 is Cancel and button 1 is Ok; the delegate gets these indexes, so their
// order is part of the contract.
TEST_F(LoginViewTest, FormWithoutCustomHeadersHasEmptyTitleAndTwoFields) {
  Answers answers;
  auto alert = CatalogLogin::showLoginView(refusal(), &answers, CatalogLogin::Owner::CatalogBrowser);
  // The tag marks the view as a login form. A view that merely shows a message has tag 0 instead.
  EXPECT_EQ(alert->tag(), CatalogLogin::kLoginViewTag);
  EXPECT_EQ(alert->get_title().raw(), "");
  ASSERT_EQ(alert->numberOfButtons(), 2);
  EXPECT_EQ(alert->buttonTitleAtIndex(0), Lang::get("Cancel"));
  EXPECT_EQ(alert->buttonTitleAtIndex(1), Lang::get("Ok"));
  EXPECT_EQ(alert->textFieldCount(), 2);
  // The cast gives null both for a missing widget and for one that is not an entry, so the two
  // fatal checks below cover either case before the fields are used.
  auto* user = dynamic_cast<Gtk::Entry*>(alert->viewWithTag(CatalogLogin::kUserNameFieldTag));
  auto* password = dynamic_cast<Gtk::Entry*>(alert->viewWithTag(CatalogLogin::kPasswordFieldTag));
  ASSERT_NE(user, nullptr);
  ASSERT_NE(password, nullptr);
  EXPECT_TRUE(user->get_visibility());
  // On a Gtk::Entry this property is about the characters, not the widget: false means the typed
  // text is masked.
  EXPECT_FALSE(password->get_visibility());
  EXPECT_EQ(user->get_placeholder_text().raw(), Lang::get("Username"));
  EXPECT_EQ(password->get_placeholder_text().raw(), Lang::get("Password"));
  // Closing the view in code reports the button to the delegate just as a click would, and exactly
  // once.
  alert->dismissWithClickedButtonIndex(1);
  EXPECT_EQ(answers.buttons, std::vector<int>{1});
}

TEST_F(LoginViewTest, TheFormSaysWhichServerAsksAndWhenThePasswordTravelsInTheClear) {
  const std::string unencrypted = Lang::get("LoginUnencrypted");
  struct Case {
    std::string url;
    std::string server;
    bool warns;
  } cases[] = {
      {"https://books.example.org/catalog/root.xml", "https://books.example.org:443", false},
      {"http://127.0.0.1:8080/catalog/root.xml", "http://127.0.0.1:8080", true},
      {"http://Shop.Example.net/x", "http://shop.example.net:80", true},
  };
  for (const Case& c : cases) {
    Answers answers;
    // A reason from the server is sent along to show that the server name and the warning are
    // added to that text and do not replace it.
    auto alert = CatalogLogin::showLoginView(refusal({{"Quoril-Authentication-Reason", "Members only"}}, c.url),
                                             &answers, CatalogLogin::Owner::CatalogBrowser);
    std::string texts = shownTexts(*alert);
    EXPECT_NE(texts.find("Members only"), std::string::npos) << c.url << texts;
    EXPECT_NE(texts.find(c.server), std::string::npos) << c.url << texts;
    // Compares presence with expectation, so a warning shown for https fails just as one missing
    // for http does.
    EXPECT_EQ(texts.find(unencrypted) != std::string::npos, c.warns) << c.url << texts;
  }
}

// The six leading bytes encode two characters. raw() compares the bytes themselves, so any
// conversion on the way to the window title would show.
TEST_F(LoginViewTest, Utf8TitleShowsItsCharactersIntact) {
  Answers answers;
  auto alert = CatalogLogin::showLoginView(refusal({{"Quoril-Authentication-Title", "\xE7\x99\xBB\xE5\xBD\x95 Bibliothek"}}),
                                           &answers, CatalogLogin::Owner::BackgroundTask);
  EXPECT_EQ(alert->get_title().raw(), "\xE7\x99\xBB\xE5\xBD\x95 Bibliothek");
}

// Type 2 turns the refusal into a notice: no fields, no Ok button, and tag 0 so that it can't be
// taken for a login form.
TEST_F(LoginViewTest, MessageTypeShowsCancelOnly) {
  HttpHeaders headers = {{"Quoril-Authentication-Title", "Closed"},
                         {"Quoril-Authentication-Reason", "Subscription ended"},
                         {"Quoril-Authentication-Type", "2"}};
  // The view looks the same for both owners; they differ in whether closing it reaches the
  // delegate.
  for (auto kind : {CatalogLogin::Owner::CatalogBrowser, CatalogLogin::Owner::BackgroundTask}) {
    Answers answers;
    auto alert = CatalogLogin::showLoginView(refusal(headers), &answers, kind);
    EXPECT_EQ(alert->tag(), 0);
    EXPECT_EQ(alert->get_title().raw(), "Closed");
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), Lang::get("Cancel"));
    EXPECT_EQ(alert->textFieldCount(), 0);
    alert->dismissWithClickedButtonIndex(0);
    // The browser's message has no delegate; the background owners are cancelled by it.
    EXPECT_EQ(answers.buttons, kind == CatalogLogin::Owner::CatalogBrowser ? std::vector<int>{} : std::vector<int>{0});
  }
}

// Calls the handler of the return key directly instead of sending key events, and follows the
// focus: it starts in the user name, moves to the password and then leaves the fields.
TEST_F(LoginViewTest, ReturnKeyMovesFromUserNameToPassword) {
  Answers answers;
  auto alert = CatalogLogin::showLoginView(refusal(), &answers, CatalogLogin::Owner::BackgroundTask);
  Gtk::Widget* user = alert->viewWithTag(CatalogLogin::kUserNameFieldTag);
  Gtk::Widget* password = alert->viewWithTag(CatalogLogin::kPasswordFieldTag);
  // The starting focus is looked at once the window is mapped, so the main loop has to run first.
  spinMainLoopUntil([&] { return alert->get_mapped(); });
  // The focus may sit on a widget inside the entry rather than on the entry itself, as it does in
  // GTK 4, so a descendant is accepted as well.
  EXPECT_TRUE(alert->get_focus() == user || (alert->get_focus() && alert->get_focus()->is_ancestor(*user)));
  EXPECT_TRUE(CatalogLogin::textFieldShouldReturn(*alert, CatalogLogin::kUserNameFieldTag));
  Gtk::Widget* focus = alert->get_focus();
  EXPECT_TRUE(focus == password || (focus && focus->is_ancestor(*password)));
  EXPECT_TRUE(CatalogLogin::textFieldShouldReturn(*alert, CatalogLogin::kPasswordFieldTag));
  // After the password there is no further field, so the window is left with no focus at all.
  EXPECT_EQ(alert->get_focus(), nullptr);
}

TEST_F(LoginViewTest, ConfirmedCredentialsAreStoredAndThePasswordNeverInTheSettings) {
  Answers answers;
  auto alert = CatalogLogin::showLoginView(refusal(), &answers, CatalogLogin::Owner::CatalogBrowser);
  dynamic_cast<Gtk::Entry*>(alert->viewWithTag(CatalogLogin::kUserNameFieldTag))->set_text("ann");
  dynamic_cast<Gtk::Entry*>(alert->viewWithTag(CatalogLogin::kPasswordFieldTag))->set_text("s3cret-Pass");
  // Asked beforehand because the result of storing depends on it: without a working password store
  // storeCredentials must report false, yet the login still has to serve the current run.
  bool storeWorks = passwordStoreWorks();
  const std::string server = "https://confirmed.example.org/catalog/root.xml";
  EXPECT_EQ(CatalogLogin::storeCredentials(*alert, server), storeWorks);
  // The login serves this run at once, stored or not, and only its own server.
  std::optional<HttpCredential> login = CatalogLogin::loginForServer("https://CONFIRMED.example.org:443/other");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->user, "ann");
  EXPECT_EQ(login->password, "s3cret-Pass");
  // Same host, but http is another scheme with another default port, and the next line differs
  // from the confirmed server in the port alone. Neither may get the login.
  EXPECT_FALSE(CatalogLogin::loginForServer("http://confirmed.example.org/catalog/root.xml"));
  EXPECT_FALSE(CatalogLogin::loginForServer("https://confirmed.example.org:8443/"));
  // Searches the settings file as raw text, so the password would be found under whatever key it
  // had been written.
  EXPECT_EQ(readFile(MiscUtils::getSettingsFilePath()).find("s3cret-Pass"), std::string::npos);
  if (storeWorks) {
    // The item is filed under the parts of the server, with the default port written out: the
    // address had no port, and the item is found under 443.
    std::optional<PasswordStore::Item> item = PasswordStore::findItem(
        "org.leafwright.CatalogLogin", {{"protocol", "https"}, {"server", "confirmed.example.org"}, {"port", "443"}});
    ASSERT_TRUE(item);
    EXPECT_EQ(item->secret, "s3cret-Pass");
    EXPECT_EQ(item->attributes["user"], "ann");
  }
}

// A request owner reduced to its authentication duties, on a worker's own loop as the
// downloader and the synchronizer run: stored credentials first, the dialog otherwise.
struct AuthenticatingFetch : Operation, HttpConnectionDelegate {
  std::string url;
  // Non-null while the request is under way. Resetting it is the signal that ends the loop in
  // main(), so each way of finishing has to do so.
  std::unique_ptr<HttpConnection> connection;
  // Written on the worker and read by the tests after they have seen ended become true; that
  // atomic store and load put the write before the read.
  int status = 0;
  std::atomic<bool> ended{false};
  // Counted on the main thread, where the dialog is made, and not at the moment of the challenge.
  std::atomic<int> dialogsShown{0};
  // Not owned. It points to the fixture's list, which is touched on the main thread alone.
  std::vector<std::unique_ptr<MyAlertView>>* dialogs = nullptr;

  // Holds the worker thread until one of the callbacks has dropped the connection. The loop object
  // has to exist before the connection, whose callbacks it runs. Setting ended comes last, since
  // the test reads the results once it sees it.
  void main() override {
    ConnectionLoop loop;
    HttpRequest request;
    request.url = url;
    request.headers = ClientIdentity::getIdentityHeaders();
    connection = std::make_unique<HttpConnection>(request, this);
    loop.runUntil([this] { return connection == nullptr; });
    ended = true;
  }
  void didReceiveResponse(HttpConnection&, const HttpResponse& response) override { status = response.statusCode; }
  void connectionDidFinishLoading(HttpConnection&) override { connection.reset(); }
  void didFailWithError(HttpConnection&, const HttpError&) override { connection.reset(); }
  // The parameter hides the member of the same name, which is why the member is reached through
  // this-> below.
  std::optional<HttpCredential> didReceiveAuthenticationChallenge(HttpConnection& connection,
                                                                  const HttpAuthenticationChallenge& challenge) override {
    if (auto credential = CatalogLogin::credentialForChallenge(challenge, url)) return credential;
    // Copied before the reset: the challenge is only a reference, and the main thread uses the
    // response after this callback has returned.
    HttpResponse asking = challenge.failureResponse;
    this->connection.reset();
    auto* shown = dialogs;
    // Widgets belong to the main thread, so the worker merely queues this step. It uses the
    // operation itself, which must stay alive until the step has run; fetch() holds on to it for
    // that long. No delegate is given, so nothing answers the dialog.
    runOnMainThread([this, asking, shown] {
      shown->push_back(CatalogLogin::showLoginView(asking, nullptr, CatalogLogin::Owner::BackgroundTask));
      ++dialogsShown;
    });
    return std::nullopt;
  }
};

// Adds a server that asks for ann's login under /catalog/ and makes it the configured catalog
// server, which is what ties a stored user name and password to it.
class LoginFlowTest : public LoginViewTest {
 protected:
  void SetUp() override {
    LoginViewTest::SetUp();
    // A skip in the base SetUp does not stop this function, so it has to leave on its own.
    if (IsSkipped()) return;
    AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", server.baseUrl());
    server.requireAuth({"/catalog/", "ann", "right", "Library login", "Please sign in", std::nullopt});
  }

  // Stores the user name "ann" with password; false when no password store can be had.
  bool storeCredentials(const std::string& password) {
    // The user name goes to the settings and the password to the password store. Callers skip
    // their test on false, as there would be no stored login to try.
    if (!passwordStoreWorks()) return false;
    AppSettings::setStringSetting("catalogUsername", "ann");
    return PasswordStore::setPassword("catalogPassword", password);
  }

  // Runs one request to its end on a worker thread while this thread turns the main loop, and
  // returns the operation so that its status and dialog count can be read.
  std::shared_ptr<AuthenticatingFetch> fetch(const std::string& url) {
    auto operation = std::make_shared<AuthenticatingFetch>();
    operation->url = url;
    operation->dialogs = &dialogs;
    OperationQueue queue;
    queue.addOperation(operation);
    EXPECT_TRUE(spinMainLoopUntil([&] { return operation->ended.load(); }));
    // The condition never holds, so this runs the loop for its full limit. The dialog step may
    // still be queued when ended is set, and this gives it, or an unexpected second one, the time
    // to show.
    spinMainLoopUntil([] { return false; }, 100);
    return operation;
  }

  TestCatalogServer server;
  // Keeps the dialogs until the test ends. They add up over several fetches, whereas dialogsShown
  // counts those of a single fetch.
  std::vector<std::unique_ptr<MyAlertView>> dialogs;
};

// A user name without a password is no credential, so the first challenge goes straight to the
// dialog and the server sees a single request.
TEST_F(LoginFlowTest, OnlyAUserNameStoredOpensTheDialogAtOnce) {
  AppSettings::setStringSetting("catalogUsername", "ann");
  // Removes a password that may already be in the store, since this test depends on there being
  // none.
  PasswordStore::deletePassword("catalogPassword");
  auto operation = fetch(server.url("/catalog/root.xml"));
  EXPECT_EQ(operation->dialogsShown, 1);
  EXPECT_EQ(server.requests().size(), 1u);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]->get_title(), "Library login");
  EXPECT_TRUE(server.requests()[0].identityValid);
}

TEST_F(LoginFlowTest, StoredCredentialsAnswerTheFirstChallenge) {
  if (!storeCredentials("right")) GTEST_SKIP() << "no Secret Service";
  auto operation = fetch(server.url("/catalog/root.xml"));
  EXPECT_EQ(operation->status, 200);
  EXPECT_EQ(operation->dialogsShown, 0);
  auto requests = server.requests();
  // The first request goes out without a login and is refused; the second repeats it with the
  // stored one. The identity headers have to be on the repeated request too.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].authorized);
  EXPECT_TRUE(requests[1].identityValid);
}

// Two requests: one without a login and one with the wrong password. The second refusal arrives
// with a failure count above 0, so the stored login is not offered again and the dialog opens
// instead of a loop of retries.
TEST_F(LoginFlowTest, RefusedStoredCredentialOpensTheDialogOnce) {
  if (!storeCredentials("wrong")) GTEST_SKIP() << "no Secret Service";
  auto operation = fetch(server.url("/catalog/root.xml"));
  EXPECT_EQ(operation->dialogsShown, 1);
  EXPECT_EQ(server.requests().size(), 2u);
}

// A level on the catalog server redirected to another server that asks: that server gets
// only the login confirmed for it, the catalog server keeps its own, and a login goes to no
// server it was not confirmed for, also once the catalog URL setting names another one.
TEST_F(LoginFlowTest, EachServerGetsOnlyItsOwnLogin) {
  if (!storeCredentials("right")) GTEST_SKIP() << "no Secret Service";
  TestCatalogServer other;
  other.requireAuth({"/catalog/", "bob", "pw-b", "Other login", std::nullopt, std::nullopt});
  server.setRedirect("/moved/root.xml", other.url("/catalog/root.xml"));
  // Looks through everything the given server has received so far, so a single header in any
  // earlier fetch of the test is enough to give true.
  auto anyAuthorization = [](const TestCatalogServer& where) {
    for (const auto& request : where.requests())
      if (findHttpHeader(request.headers, "Authorization")) return true;
    return false;
  };

  auto first = fetch(server.url("/moved/root.xml"));
  EXPECT_EQ(first->dialogsShown, 1);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]->get_title(), "Other login");
  EXPECT_FALSE(anyAuthorization(other)) << "the catalog server's login went to the other server";

  // "Ok" on that dialog keeps bob's login for the other server; the retry uses it at once.
  CatalogLogin::storeCredentials(other.url("/catalog/root.xml"), "bob", "pw-b");
  auto second = fetch(server.url("/moved/root.xml"));
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(second->dialogsShown, 0);
  EXPECT_TRUE(other.requests().back().authorized);
  // The catalog server has served nothing but the redirect up to here, and /moved/ lies outside
  // the path that asks for a login.
  EXPECT_FALSE(anyAuthorization(server)) << "a redirect that needs no login carried one";

  auto own = fetch(server.url("/catalog/root.xml"));
  EXPECT_EQ(own->status, 200);
  EXPECT_TRUE(server.requests().back().authorized);
  EXPECT_EQ(CatalogLogin::loginForServer(server.baseUrl())->user, "ann");
  EXPECT_EQ(CatalogLogin::loginForServer(other.baseUrl())->user, "bob");

  // The setting now names a third server that asks for the same login: nobody's goes there.
  TestCatalogServer third;
  // Asks for exactly the login that the first server accepts. If that login were sent here it
  // would work, and no dialog would appear.
  third.requireAuth({"/catalog/", "ann", "right", "Third", std::nullopt, std::nullopt});
  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", third.url("/catalog/root.xml"));
  auto elsewhere = fetch(third.url("/catalog/root.xml"));
  EXPECT_EQ(elsewhere->dialogsShown, 1);
  EXPECT_FALSE(anyAuthorization(third));
  // The first server still gets its login although the setting names another one by now: a login
  // follows its server, not the setting.
  EXPECT_EQ(fetch(server.url("/catalog/root.xml"))->status, 200);
}

// The stored password would be accepted by this server, but the setting names another host. The
// outcome is one bare request and a dialog, not a second request carrying the password.
TEST_F(LoginFlowTest, OtherHostsNeverGetTheStoredPassword) {
  if (!storeCredentials("right")) GTEST_SKIP() << "no Secret Service";
  AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", "http://books.example.org");
  auto operation = fetch(server.url("/catalog/root.xml"));
  EXPECT_EQ(operation->dialogsShown, 1);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(findHttpHeader(server.requests()[0].headers, "Authorization"), std::nullopt);
}

}  // namespace
