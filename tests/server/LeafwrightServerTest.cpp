// leafwright-server as a person runs it: users made with its command line, every request
// behind their login, the catalog in both feed forms with downloads, reading info kept per
// user, HTTPS with a certificate, and two libraries synchronising through it with the tool.
#include "EpubFixture.h"
#include "ServerBackends.h"
#include "TestSupport.h"
#include "platform/PasswordStore.h"
#include "prefs/AppSettings.h"
#include "storage/DbUtils.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// Starts the built server program on a free local port and talks to it over real HTTP or HTTPS,
// with a temporary shelf holding one EPUB. Tests first add users through the program's command
// line, then start the server, which works on the same database, and send requests with Basic
// credentials. Cases that depend on the store run on both SQLite and PostgreSQL; the others use an
// SQLite file. The last test drives the command line tool against the server from two separate
// libraries.
std::string serverPath() { return LW_BUILD_DIR "/leafwright-server"; }

// What a test needs from one answer. The status stays 0 when no HTTP answer came, and the body
// then holds the error text if the request was sent at all.
struct Reply {
  int status = 0;
  std::string body;
  std::string type;
  std::string authenticate;
};

// One request with libsoup, with Basic credentials when user is given; a server certificate
// equal to trusted is accepted.
Reply request(const std::string& method, const std::string& url, const std::string& user = "",
              const std::string& password = "", const std::string& body = "", GTlsCertificate* trusted = nullptr) {
  // A new session for each call keeps connections and logins from carrying over to the next
  // request, and gives every client thread a session of its own.
  SoupSession* session = soup_session_new();
  SoupMessage* message = soup_message_new(method.c_str(), url.c_str());
  Reply reply;
  // libsoup returns null for an address it cannot parse. The caller then sees status 0, which no
  // check for a real status accepts.
  if (!message) {
    g_object_unref(session);
    return reply;
  }
  // The credentials go out with the first request instead of waiting for a challenge, so a 401
  // means that the server refused these very credentials.
  if (!user.empty()) {
    gchar* pair = g_strdup_printf("%s:%s", user.c_str(), password.c_str());
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair), strlen(pair));
    soup_message_headers_replace(soup_message_get_request_headers(message), "Authorization",
                                 (std::string("Basic ") + encoded).c_str());
    g_free(encoded);
    g_free(pair);
  }
  if (!body.empty()) {
    // g_bytes_new copies the text and the message keeps its own reference, so this one can be
    // dropped at once. The form content type is sent for JSON bodies too.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    soup_message_set_request_body_from_bytes(message, "application/x-www-form-urlencoded", bytes);
    g_bytes_unref(bytes);
  }
  // libsoup emits this signal only for a certificate that fails the normal check. Returning true
  // accepts it, and with no handler connected the connection fails. The pointer is passed without
  // a reference, so the caller must keep the certificate alive until the call returns.
  if (trusted)
    g_signal_connect(message, "accept-certificate",
                     G_CALLBACK(+[](SoupMessage*, GTlsCertificate* offered, GTlsCertificateFlags, gpointer trusted) {
                       return g_tls_certificate_is_same(offered, static_cast<GTlsCertificate*>(trusted));
                     }),
                     trusted);
  GError* error = nullptr;
  GBytes* answer = soup_session_send_and_read(session, message, nullptr, &error);
  if (error) {
    reply.body = error->message;
    g_error_free(error);
  }
  reply.status = static_cast<int>(soup_message_get_status(message));
  if (answer) {
    gsize size = 0;
    // For an empty body the data pointer may be null, hence the fallback to an empty string.
    const char* data = static_cast<const char*>(g_bytes_get_data(answer, &size));
    reply.body.assign(data ? data : "", size);
    g_bytes_unref(answer);
  }
  // The headers belong to the message, so their values are copied into the reply before the
  // message is released. libsoup gives the content type without parameters, which lets a test
  // compare it exactly even if a charset follows.
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  const char* type = soup_message_headers_get_content_type(headers, nullptr);
  reply.type = type ? type : "";
  const char* authenticate = soup_message_headers_get_one(headers, "WWW-Authenticate");
  reply.authenticate = authenticate ? authenticate : "";
  g_object_unref(message);
  g_object_unref(session);
  return reply;
}

// Gives each test its own shelf, database and server process. The process member is declared last
// and so is destroyed first, while the home directory object it depends on still exists.
class LeafwrightServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library = home.path() + "/shelf";
    std::filesystem::create_directories(library);
    EpubFixture book;
    book.metadata = "<dc:title>Served Book</dc:title><dc:creator>Ann Author</dc:creator>";
    book.chapter("c1", "one.xhtml", "<p>Chapter one.</p>");
    ASSERT_TRUE(book.write(library + "/served.epub"));
    // Only a path so far: nothing is created here, and the first server command has to set up the
    // database.
    database = home.path() + "/server.sqlite";
  }

  ToolResult server(const std::vector<std::string>& arguments, const std::string& input = "") {
    // The input reaches the program on standard input, which is how it takes passwords. printf
    // with %s passes percent signs and backslashes unchanged, and quoting keeps the shell from
    // reading any argument. The status of a pipeline is that of its last command, here the server
    // program. An empty input means an immediate end of file.
    std::string line = "printf %s " + shellQuoted(input) + " | " + shellQuoted(serverPath()) + " --database " + shellQuoted(database);
    for (const std::string& argument : arguments) line += " " + shellQuoted(argument);
    return runProgram({"sh", "-c", line});
  }

  // Starts the server; its base URL.
  std::string start(std::vector<std::string> arguments = {}) {
    // Port 0 lets the system choose a free port, so parallel runs do not collide. The real address
    // is known only from the line the server prints.
    std::vector<std::string> argv = {serverPath(), "--database", database, "--library", library, "--listen",
                                     "127.0.0.1:0"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string line = process.startForLine(argv);
    return line.ends_with("/catalog") ? line.substr(0, line.size() - 8) : "";
  }

  TempHome home;
  std::string library;
  std::string database;
  ChildProcess process;
};

// The cases that depend on the store, once on each.
class LeafwrightServerOnEachStore : public LeafwrightServerTest, public ::testing::WithParamInterface<Backend> {
 protected:
  // The base class runs first because it sets the SQLite path, which the PostgreSQL case then
  // replaces with a new database. A fatal failure here keeps the test body from running.
  void SetUp() override {
    LeafwrightServerTest::SetUp();
    if (GetParam() == Backend::Postgres) {
      ASSERT_TRUE(cluster().running()) << cluster().why();
      database = cluster().newDatabase();
      ASSERT_FALSE(database.empty());
    }
  }
};

TEST_P(LeafwrightServerOnEachStore, EveryRequestNeedsTheLoginOfAUserItKnows) {
  ASSERT_EQ(server({"user", "add", "ann"}, "first secret\n").status, 0);
  EXPECT_EQ(server({"user", "add", "ann"}, "again\n").status, 1);
  EXPECT_EQ(server({"user", "add", "bob"}, "").status, 1);  // no password, no user
  EXPECT_EQ(server({"user", "list"}).out, "ann\n");
  // The password is kept as a salted slow hash only.
  const std::string select = "select passwordhash from users";
  // Reads the column with the store's own client, so the check does not rest on the program under
  // test. The -At options make psql print the bare value, without heading or alignment.
  ToolResult stored = GetParam() == Backend::Sqlite ? runProgram({"sqlite3", database, select})
                                                    : runProgram({"psql", "-At", "-d", database, "-c", select});
  EXPECT_EQ(stored.out.rfind("$argon2id$", 0), 0u) << stored.out << stored.err;
  EXPECT_EQ(stored.out.find("first secret"), std::string::npos);
  // Searches the whole raw file, so the password would also be found in another table or in
  // leftover pages.
  if (GetParam() == Backend::Sqlite) EXPECT_EQ(readFile(database).find("first secret"), std::string::npos);

  const std::string base = start();
  ASSERT_FALSE(base.empty());
  // Each path is tried with no login, a wrong password, and an unknown name with another user's
  // valid password. All three must give the same 401.
  for (const std::string& path : {"/catalog", "/opds", "/books/get.php?id=x", "/api/sync_reading_info.php"}) {
    Reply anonymous = request("GET", base + path);
    EXPECT_EQ(anonymous.status, 401) << path;
    EXPECT_EQ(anonymous.authenticate.rfind("Basic realm=\"Leafwright\"", 0), 0u) << anonymous.authenticate;
    EXPECT_EQ(request("GET", base + path, "ann", "wrong").status, 401) << path;
    EXPECT_EQ(request("GET", base + path, "nobody", "first secret").status, 401) << path;
  }
  // Without one login that succeeds, a server refusing everybody would pass the loop above.
  EXPECT_EQ(request("GET", base + "/catalog", "ann", "first secret").status, 200);

  // A changed password counts at once in the running server; the old one no longer does.
  ASSERT_EQ(server({"user", "passwd", "ann"}, "second secret\n").status, 0);
  EXPECT_EQ(request("GET", base + "/catalog", "ann", "first secret").status, 401);
  EXPECT_EQ(request("GET", base + "/catalog", "ann", "second secret").status, 200);
  // The server is still running, so a removed user must be locked out without a restart. Removing
  // the name a second time fails with status 1.
  ASSERT_EQ(server({"user", "remove", "ann"}).status, 0);
  EXPECT_EQ(request("GET", base + "/catalog", "ann", "second secret").status, 401);
  EXPECT_EQ(server({"user", "remove", "ann"}).status, 1);
}

TEST_F(LeafwrightServerTest, ServesTheCatalogInBothFormsWithItsBooks) {
  ASSERT_EQ(server({"user", "add", "ann"}, "pw\n").status, 0);
  const std::string base = start();
  ASSERT_FALSE(base.empty());
  // This name hides the fixture's home directory for the rest of the test; the library member
  // still leads to the files.
  Reply home = request("GET", base + "/catalog", "ann", "pw");
  ASSERT_EQ(home.status, 200);
  EXPECT_NE(home.body.find("<title>Served Book</title>"), std::string::npos) << home.body;
  // The self link is the bare base address, without "/catalog": the closing quote in the pattern
  // makes that exact.
  EXPECT_NE(home.body.find("rel=\"self\" type=\"application/atom+xml\" href=\"" + base + "\""), std::string::npos);

  Reply opds = request("GET", base + "/opds", "ann", "pw");
  ASSERT_EQ(opds.status, 200);
  EXPECT_EQ(opds.type, "application/atom+xml");
  EXPECT_NE(opds.body.find("rel=\"http://opds-spec.org/acquisition/open-access\" type=\"application/epub+zip\""),
            std::string::npos) << opds.body;
  const size_t href = opds.body.find("href=\"/books/get.php?id=");
  ASSERT_NE(href, std::string::npos);
  // Skips the six characters of href=" and reads up to the closing quote. The link starts at the
  // root of the site, so the base has to be put in front of it.
  const std::string link = opds.body.substr(href + 6, opds.body.find('"', href + 6) - href - 6);
  Reply download = request("GET", base + link, "ann", "pw");
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body, readFile(library + "/served.epub"));

  Reply description = request("GET", base + "/opds/opensearch.xml", "ann", "pw");
  // {searchTerms} is the OpenSearch placeholder that a client replaces with its query; the next
  // two requests do that by hand, once with a match and once without.
  EXPECT_NE(description.body.find("template=\"/opds/search?q={searchTerms}\""), std::string::npos);
  EXPECT_NE(request("GET", base + "/opds/search?q=served", "ann", "pw").body.find("Served Book"), std::string::npos);
  EXPECT_EQ(request("GET", base + "/opds/search?q=absent", "ann", "pw").body.find("Served Book"), std::string::npos);
  EXPECT_NE(request("GET", base + "/opds/authors", "ann", "pw").body.find("Ann Author"), std::string::npos);
}

TEST_P(LeafwrightServerOnEachStore, ReadingInfoOfOneUserNeverReachesAnother) {
  ASSERT_EQ(server({"user", "add", "ann"}, "pw-a\n").status, 0);
  ASSERT_EQ(server({"user", "add", "bob"}, "pw-b\n").status, 0);
  const std::string base = start();
  ASSERT_FALSE(base.empty());
  // The sync script answers below /catalog as well as directly below the base, where the test with
  // fifty clients posts to it.
  const std::string sync = base + "/catalog/api/sync_reading_info.php";
  const std::string anns = R"({"b1":{"1":{"bookmarktype":"2","bookid":"b1","addtime":"5","updatetime":"1","status":"0","notetext":"ann's"}}})";
  Reply stored = request("POST", sync, "ann", "pw-a", anns);
  ASSERT_EQ(stored.status, 200) << stored.body;
  EXPECT_NE(stored.body.find("ann's"), std::string::npos);
  // Bob asks for the same book, then posts the same identity as a later deletion.
  Reply bobs = request("POST", sync, "bob", "pw-b", R"({"b1":{}})");
  EXPECT_EQ(bobs.status, 200);
  EXPECT_EQ(bobs.body, "{}");
  // Bob's update time 9 is later than Ann's 1 and his status marks a deletion. If notes were not
  // kept apart by user, his entry would win over hers.
  request("POST", sync, "bob", "pw-b",
          R"({"b1":{"1":{"bookmarktype":"2","bookid":"b1","addtime":"5","updatetime":"9","status":"1","notetext":"bob's"}}})");
  Reply again = request("POST", sync, "ann", "pw-a", R"({"b1":{}})");
  EXPECT_NE(again.body.find("ann's"), std::string::npos) << again.body;
  EXPECT_EQ(again.body.find("bob's"), std::string::npos) << again.body;
  // Ann's login is valid here, so these two statuses concern the method and the body, not the
  // credentials.
  EXPECT_EQ(request("GET", sync, "ann", "pw-a").status, 405);
  EXPECT_EQ(request("POST", sync, "ann", "pw-a", "not json").status, 400);
}

TEST_F(LeafwrightServerTest, ServesHttpsWithItsCertificate) {
  const std::string certificate = LW_FIXTURES_DIR "/tls/server.crt", key = LW_FIXTURES_DIR "/tls/server.key";
  // The certificate loaded from the server's own file is what the client compares the offered one
  // with.
  GTlsCertificate* trusted = g_tls_certificate_new_from_files(certificate.c_str(), key.c_str(), nullptr);
  ASSERT_TRUE(trusted);
  ASSERT_EQ(server({"user", "add", "ann"}, "pw\n").status, 0);
  const std::string base = start({"--tls-certificate", certificate, "--tls-key", key});
  ASSERT_EQ(base.rfind("https://127.0.0.1:", 0), 0u) << base;
  EXPECT_EQ(request("GET", base + "/opds", "ann", "pw", "", trusted).status, 200);
  // Plain HTTP gets no answer there, and a client that does not trust the certificate sends nothing.
  std::string plain = base;
  // Only the scheme changes, five characters to four; the port stays the same, so plain HTTP
  // really reaches the TLS listener.
  plain.replace(0, 5, "http");
  EXPECT_NE(request("GET", plain + "/opds", "ann", "pw").status, 200);
  // Leaving out the trusted certificate makes this the client that refuses the handshake.
  EXPECT_NE(request("GET", base + "/opds", "ann", "pw").status, 200);
  g_object_unref(trusted);
  // A key that does not load keeps the server from starting, with the reason.
  ToolResult refused = runProgram({serverPath(), "--database", database, "--tls-certificate", certificate,
                                   "--tls-key", library + "/served.epub", "--listen", "127.0.0.1:0"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("TLS certificate or key cannot be loaded"), std::string::npos) << refused.err;
}

TEST_F(LeafwrightServerTest, ConfigurationFileAndOptions) {
  ToolResult help = runProgram({serverPath(), "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--config", "--listen", "--library", "--database", "--tls-certificate", "--tls-key",
                             "--public-url", "--threads", "user add|passwd|remove NAME"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  const std::string config = home.path() + "/leafwright-server.ini";
  {
    // The block closes the stream, which writes the text out before the server reads the file.
    std::ofstream file(config);
    file << "[server]\nlisten = 127.0.0.1:0\nlibrary = " << library << "\ndatabase = " << database
         << "\npublic-url = https://books.example.org/\n";
  }
  ASSERT_EQ(server({"user", "add", "ann"}, "pw\n").status, 0);
  // The printed address comes from public-url, not from the listening port, and the slash at its
  // end is not doubled before "catalog".
  EXPECT_EQ(process.startForLine({serverPath(), "--config", config}), "https://books.example.org/catalog");
  {
    // Opening the file again empties it, so only the bad listen line is left.
    std::ofstream file(config);
    file << "[server]\nlisten = nowhere\n";
  }
  ToolResult bad = runProgram({serverPath(), "--config", config});
  // A malformed setting ends with status 2, while a key given without its certificate, tried
  // below, ends with 1.
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("listen: not HOST:PORT"), std::string::npos) << bad.err;
  EXPECT_EQ(runProgram({serverPath(), "--tls-key", "k", "--database", database}).status, 1);
}


TEST_P(LeafwrightServerOnEachStore, FiftyClientsOfFiveUsersAtOnceLoseNothing) {
  // Ten clients act for each user and send ten notes each, so every user must end up with 50 / 5 *
  // 10 = 100 notes.
  constexpr int kUsers = 5, kClients = 50, kNotes = 10;
  for (int u = 0; u < kUsers; ++u)
    ASSERT_EQ(server({"user", "add", "user" + std::to_string(u)}, "pw" + std::to_string(u) + "\n").status, 0);
  const std::string base = start();
  ASSERT_FALSE(base.empty());
  std::vector<std::thread> clients;
  std::atomic<int> failures{0};
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      const int u = c % kUsers;
      nlohmann::json body = {{"shared", nlohmann::json::object()}};
      for (int n = 0; n < kNotes; ++n)
        body["shared"][std::to_string(n)] = {{"bookmarktype", "2"}, {"bookid", "shared"},
                                             {"addtime", std::to_string(c * 100 + n)}, {"updatetime", "1"},
                                             {"status", "0"}, {"notetext", "user" + std::to_string(u)}};
      Reply reply = request("POST", base + "/api/sync_reading_info.php", "user" + std::to_string(u),
                            "pw" + std::to_string(u), body.dump());
      // Looks for the text of the next user, wrapping from user 4 to user 0, as a sign that an
      // answer was mixed up between logins.
      if (reply.status != 200 || reply.body.find("\"user" + std::to_string((u + 1) % kUsers) + "\"") != std::string::npos) {
        ADD_FAILURE() << "client " << c << ": " << reply.status << " " << reply.body.substr(0, 200);
        ++failures;
      }
    });
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(failures.load(), 0);
  // Each user has every note their ten clients sent, once.
  for (int u = 0; u < kUsers; ++u) {
    Reply all = request("POST", base + "/api/sync_reading_info.php", "user" + std::to_string(u),
                        "pw" + std::to_string(u), R"({"shared":{}})");
    ASSERT_EQ(all.status, 200);
    // Fewer than 100 means that a concurrent write was lost, more that a note was stored twice or
    // came from another user.
    EXPECT_EQ(nlohmann::json::parse(all.body).size(), static_cast<size_t>(kClients / kUsers * kNotes)) << u;
  }
}

// Two libraries of one person take the same book from the server and keep their bookmarks in
// step through it, logged in as the application logs in (the stored login answers the
// server's challenge).
TEST_F(LeafwrightServerTest, TwoLibrariesDownloadAndSynchroniseThroughIt) {
  if (!passwordStoreWorks()) GTEST_SKIP() << "no Secret Service";
  ASSERT_EQ(server({"user", "add", "ann"}, "library pw\n").status, 0);
  const std::string base = start();
  ASSERT_FALSE(base.empty());
  TempHome libraryA, libraryB;
  // Switches this process and the tools it runs to another library. The environment variable has
  // to be set before the database is opened and the settings are written, or they would go to the
  // previous library.
  auto use = [&](const TempHome& library) {
    setenv("LEAFWRIGHT_HOME", library.path().c_str(), 1);
    DbUtils().initDb();
    AppSettings::setStringSetting("leafwrightCommonBookStoreUrl", base + "/catalog");
    AppSettings::setStringSetting("catalogUsername", "ann");
  };
  Reply feed = request("GET", base + "/opds", "ann", "library pw");
  const size_t href = feed.body.find("/books/get.php?id=");
  ASSERT_NE(href, std::string::npos);
  const std::string bookUrl = base + feed.body.substr(href, feed.body.find('"', href) - href);

  use(libraryA);
  // The address and user name are settings, but the password goes through the password store, so
  // the tool finds it there and never gets it as an argument.
  ASSERT_TRUE(PasswordStore::setPassword("catalogPassword", "library pw"));
  // The catalog as the catalog tab parses it, through the stored login.
  ToolResult browsed = runTool({"feed", base + "/catalog", "--json"});
  ASSERT_EQ(browsed.status, 0) << browsed.err;
  EXPECT_NE(browsed.out.find("Served Book"), std::string::npos) << browsed.out;
  ToolResult downloaded = runTool({"download", bookUrl});
  ASSERT_EQ(downloaded.status, 0) << downloaded.err;
  // The download command prints the book's id, a tab and the title; the id is needed to attach a
  // bookmark.
  const std::string bookId = downloaded.out.substr(0, downloaded.out.find('\t'));
  EXPECT_EQ(downloaded.out.substr(bookId.size()), "\tServed Book\n");
  {
    // The block ends the life of this database object before the sync tool works on the same
    // library.
    DbUtils db;
    ASSERT_TRUE(db.addBookmark(1, bookId, 0, 0, 0.1, 0.1, std::string("One"), std::string("from A"), std::string(""),
                               1700000000, 0, 1700000000));
  }
  ToolResult sentA = runTool({"sync"});
  ASSERT_EQ(sentA.status, 0) << sentA.err;

  use(libraryB);
  ASSERT_TRUE(PasswordStore::setPassword("catalogPassword", "library pw"));
  ASSERT_EQ(runTool({"download", bookUrl}).status, 0);
  ToolResult takenB = runTool({"sync"});
  ASSERT_EQ(takenB.status, 0) << takenB.err;
  // The id came from library A, so finding the bookmark under it in library B also shows that both
  // downloads gave the book the same id.
  std::vector<Bookmark> marks = DbUtils().getBookmarkList(1, bookId);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].bookmarkText, "from A");
  PasswordStore::deletePassword("catalogPassword");
  // The password must not turn up in what the sync command prints, on either output.
  EXPECT_EQ(takenB.out.find("library pw"), std::string::npos);
  EXPECT_EQ(takenB.err.find("library pw"), std::string::npos);
}

// Runs every TEST_P above once on each store, with nameOf supplying the part of the test name that
// tells the runs apart.
INSTANTIATE_TEST_SUITE_P(Stores, LeafwrightServerOnEachStore, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         nameOf);

}  // namespace
