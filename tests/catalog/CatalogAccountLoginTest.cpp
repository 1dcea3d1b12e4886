// The logins of catalogs the user added: HTTP Basic and Digest against catalog servers on
// 127.0.0.1, each catalog's login for its own server alone (pages and thumbnails), and the
// "Authentication for OPDS" document of a refusal.
#include "catalog/CatalogLogin.h"

#include "TestCatalogServer.h"
#include "TestSupport.h"
#include "catalog/IconDownloader.h"
#include "platform/OperationQueue.h"
#include "storage/MiscUtils.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// One GET on the main loop whose challenges the catalog's login answers, as the catalog
// browser answers them.
struct CatalogFetch : HttpConnectionDelegate {
  CatalogFetch(const std::string& url, std::string catalogKey) : catalogKey(std::move(catalogKey)) {
    HttpRequest request;
    request.url = url;
    connection = std::make_unique<HttpConnection>(request, this);
    spinMainLoopUntil([this] { return connection == nullptr; });
  }
  void didReceiveResponse(HttpConnection&, const HttpResponse& response) override { status = response.statusCode; }
  void didReceiveData(HttpConnection&, const char* data, size_t length) override { body.append(data, length); }
  void connectionDidFinishLoading(HttpConnection&) override { connection.reset(); }
  void didFailWithError(HttpConnection&, const HttpError&) override { connection.reset(); }
  std::optional<HttpCredential> didReceiveAuthenticationChallenge(HttpConnection& connection,
                                                                  const HttpAuthenticationChallenge& challenge) override {
    ++challenges;
    return CatalogLogin::credentialForChallenge(challenge, connection.request().url, catalogKey);
  }

  std::string catalogKey;
  std::unique_ptr<HttpConnection> connection;
  int status = 0;
  int challenges = 0;
  std::string body;
};

struct Thumbnails : IconDownloaderDelegate {
  void appImageDidLoad(int row, bool written) override {
    std::lock_guard<std::mutex> lock(mutex);
    rows.push_back({row, written});
  }
  std::mutex mutex;
  std::vector<std::pair<int, bool>> rows;
};

class CatalogAccountLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!passwordStoreWorks()) GTEST_SKIP() << "no Secret Service";
  }
  // The thumbnail at url fetched for the catalog with key: whether it was written.
  bool thumbnail(const std::string& url, const std::string& key) {
    auto reports = std::make_shared<Thumbnails>();
    OperationQueue queue;
    queue.addOperation(std::make_shared<IconDownloader>(url, 0, reports, key));
    queue.waitUntilAllOperationsAreFinished();
    return reports->rows.size() == 1 && reports->rows[0].second;
  }
  bool anyRequestCarriedALogin(const TestCatalogServer& server) {
    for (const auto& request : server.requests())
      if (findHttpHeader(request.headers, "Authorization")) return true;
    return false;
  }

  TempHome home;
  TestCatalogServer server;
};

TEST_F(CatalogAccountLoginTest, BasicAndDigestWithTheCatalogsOwnLogin) {
  for (bool digest : {false, true}) {
    SCOPED_TRACE(digest ? "Digest" : "Basic");
    server.clearAuth();
    server.clearRequests();
    server.requireAuth({"/catalog/", "ann", "s3cret", std::nullopt, std::nullopt, std::nullopt, digest});
    const std::string key = digest ? "catalog-digest" : "catalog-basic";
    ASSERT_TRUE(CatalogLogin::storeCredentials(server.url("/catalog/root.xml"), "ann", "s3cret", key));

    CatalogFetch fetched(server.url("/catalog/root.xml"), key);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.challenges, 1);
    EXPECT_NE(fetched.body.find("<feed"), std::string::npos);
    ASSERT_FALSE(server.requests().empty());
    EXPECT_TRUE(server.requests().back().authorized);
    const std::string scheme = digest ? "Digest " : "Basic ";
    EXPECT_EQ(findHttpHeader(server.requests().back().headers, "Authorization").value_or("").rfind(scheme, 0), 0u);

    // Neither the configured server's logins nor another catalog's answer for this one.
    for (const std::string& otherKey : {std::string(), std::string("another-catalog")}) {
      server.clearRequests();
      CatalogFetch refused(server.url("/catalog/root.xml"), otherKey);
      EXPECT_EQ(refused.status, 401) << otherKey;
      EXPECT_FALSE(anyRequestCarriedALogin(server)) << otherKey;
    }

    // A login the server refuses is offered once: the second challenge goes unanswered.
    ASSERT_TRUE(CatalogLogin::storeCredentials(server.url("/"), "ann", "wrong", key));
    CatalogFetch wrong(server.url("/catalog/root.xml"), key);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.challenges, 2);
  }
}

// The thumbnails of a catalog that asks for a login come with the catalog's login; the same
// server under another name is another host, which never gets it.
TEST_F(CatalogAccountLoginTest, ThumbnailsCarryTheLoginToTheCatalogsServerOnly) {
  server.requireAuth({"/thumbs/", "ann", "s3cret", std::nullopt, std::nullopt, std::nullopt, true});
  ASSERT_TRUE(CatalogLogin::storeCredentials(server.url("/catalog/root.xml"), "ann", "s3cret", "shop"));
  EXPECT_TRUE(thumbnail(server.url("/thumbs/cover1.png"), "shop"));
  EXPECT_TRUE(server.requests().back().authorized);

  server.clearRequests();
  const std::string elsewhere = "http://localhost:" + server.baseUrl().substr(server.baseUrl().rfind(':') + 1);
  EXPECT_FALSE(thumbnail(elsewhere + "/thumbs/cover2.png", "shop"));
  EXPECT_FALSE(server.requests().empty());
  EXPECT_FALSE(anyRequestCarriedALogin(server));
  EXPECT_FALSE(MiscUtils::isFileExists(MiscUtils::getCachedThumbImagePath(elsewhere + "/thumbs/cover2.png")));
  // Nor does a catalog without a login: a thumbnail never asks the user.
  server.clearRequests();
  EXPECT_FALSE(thumbnail(server.url("/thumbs/cover3.png"), "no-login"));
  EXPECT_FALSE(anyRequestCarriedALogin(server));
}

// A catalog that takes a user name alone (an e-mail address, no password): an added
// catalog's login serves so; the configured server's needs a password, as it always did.
TEST_F(CatalogAccountLoginTest, AnAddedCatalogsLoginMayHaveNoPassword) {
  server.requireAuth({"/catalog/", "ann@example.org", "", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(CatalogLogin::storeCredentials(server.url("/"), "ann@example.org", "", "patrons"));
  EXPECT_EQ(CatalogFetch(server.url("/catalog/root.xml"), "patrons").status, 200);
  EXPECT_TRUE(server.requests().back().authorized);
  ASSERT_TRUE(CatalogLogin::storeCredentials(server.url("/"), "ann@example.org", ""));
  EXPECT_EQ(CatalogFetch(server.url("/catalog/root.xml"), "").status, 401);
}

TEST_F(CatalogAccountLoginTest, ARemovedCatalogsLoginsAreForgotten) {
  server.requireAuth({"/catalog/", "ann", "s3cret", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(CatalogLogin::storeCredentials(server.url("/"), "ann", "s3cret", "gone"));
  ASSERT_TRUE(CatalogLogin::storeCredentials(server.url("/"), "ann", "s3cret", "kept"));
  ASSERT_TRUE(CatalogLogin::forgetCatalogLogins("gone"));
  EXPECT_FALSE(CatalogLogin::loginForServer(server.url("/"), "gone").has_value());
  EXPECT_EQ(CatalogFetch(server.url("/catalog/root.xml"), "gone").status, 401);
  EXPECT_EQ(CatalogFetch(server.url("/catalog/root.xml"), "kept").status, 200);
  // The configured server's logins are no catalog's to forget.
  EXPECT_FALSE(CatalogLogin::forgetCatalogLogins(""));
}

TEST(CatalogLoginDocumentTest, TheDocumentsTitleWhereTheHeadersGiveNone) {
  const std::string document =
      R"({"id":"https://shop.example/auth","title":"Shop \u00e9 Library","description":"Your card number",)"
      R"("authentication":[{"type":"http://opds-spec.org/auth/basic","labels":{"login":"Card","password":"PIN"}}]})";
  struct Case {
    const char* name;
    HttpHeaders headers;
    std::string body;
    std::string title, message;
  } cases[] = {
      {"document only", {}, document, "Shop \xC3\xA9 Library", "Your card number"},
      {"headers win", {{"Quoril-Authentication-Title", "Sign in"}}, document, "Sign in", "Your card number"},
      {"no body", {}, "", "", ""},
      {"not JSON", {}, "<html>Login</html>", "", ""},
      {"JSON but no texts", {}, R"({"title":7,"description":["x"]})", "", ""},
      {"an array", {}, R"(["title"])", "", ""},
  };
  for (const Case& c : cases) {
    CatalogLogin::LoginViewContent content = CatalogLogin::getLoginViewContent(c.headers, c.body);
    EXPECT_EQ(content.title, c.title) << c.name;
    EXPECT_EQ(content.message, c.message) << c.name;
  }
  HttpResponse response;
  for (const auto& [type, is] : std::vector<std::pair<std::string, bool>>{
           {"application/opds-authentication+json", true},
           {"Application/OPDS-Authentication+JSON; charset=utf-8", true},
           {"application/vnd.opds.authentication.v1.0+json", true},
           {"application/json", false},
           {"text/html", false}}) {
    response.headers = {{"Content-Type", type}};
    EXPECT_EQ(CatalogLogin::isLoginDocument(response), is) << type;
  }
}

}  // namespace
