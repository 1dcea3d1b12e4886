/*
 * Runs HttpConnection against small local servers and checks the order and content of its
 * callbacks. A Recorder starts a connection with itself as the delegate and notes the callbacks as
 * they come. They are delivered from an event loop, so a test has to spin that loop, usually
 * through runToEnd(), before it looks at the results. The catalog server keeps the requests it
 * received, which lets a test compare both ends of an exchange. Whether the machine counts as
 * online comes from a replacement GIO network monitor, installed before main() runs and steered by
 * one global flag.
 */
#include "platform/HttpConnection.h"

#include "RawHttpServer.h"
#include "TestCatalogServer.h"
#include "TestSupport.h"
#include "catalog/ClientIdentity.h"
#include "platform/OperationQueue.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

// The system's network monitor, replaced for this test program by one whose answer the
// tests set, so that "offline" can be tested without touching the real network.
std::atomic<bool> gNetworkAvailable{true};

// GObject casts between a type and its parent, so the parent instance has to be the first member
// here, and the parent class the first member of the class struct.
struct FakeNetworkMonitor {
  GObject parent;
};
struct FakeNetworkMonitorClass {
  GObjectClass parent;
};
// Property ids start at 1 because GObject reserves 0.
enum { kPropertyAvailable = 1, kPropertyMetered, kPropertyConnectivity };

GType fake_network_monitor_get_type();
void fakeMonitorInterfaceInit(GNetworkMonitorInterface*) {}
// GNetworkMonitor requires GInitable, so the type has to implement it as well. Returning TRUE
// reports a successful set-up, without which GIO would pass this monitor over.
gboolean fakeInitableInit(GInitable*, GCancellable*, GError**) { return TRUE; }
void fakeInitableInterfaceInit(GInitableIface* iface) { iface->init = fakeInitableInit; }
G_DEFINE_TYPE_WITH_CODE(FakeNetworkMonitor, fake_network_monitor, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_INITABLE, fakeInitableInterfaceInit)
                            G_IMPLEMENT_INTERFACE(G_TYPE_NETWORK_MONITOR, fakeMonitorInterfaceInit))
void fake_network_monitor_init(FakeNetworkMonitor*) {}
// The flag is read anew at each query, so a test can go offline and back while the same monitor
// object lives on. Connectivity is derived from the same flag and cannot contradict it: true gives
// FULL, false gives LOCAL.
void fakeGetProperty(GObject*, guint id, GValue* value, GParamSpec*) {
  if (id == kPropertyAvailable) g_value_set_boolean(value, gNetworkAvailable);
  if (id == kPropertyMetered) g_value_set_boolean(value, FALSE);
  if (id == kPropertyConnectivity)
    g_value_set_enum(value, gNetworkAvailable ? G_NETWORK_CONNECTIVITY_FULL : G_NETWORK_CONNECTIVITY_LOCAL);
}
void fake_network_monitor_class_init(FakeNetworkMonitorClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->get_property = fakeGetProperty;
  // These properties belong to the interface, so they are overridden by name instead of being
  // installed as new ones.
  g_object_class_override_property(object, kPropertyAvailable, "network-available");
  g_object_class_override_property(object, kPropertyMetered, "network-metered");
  g_object_class_override_property(object, kPropertyConnectivity, "connectivity");
}

// Being a namespace-scope constant, this runs its lambda during static initialisation. GIO keeps
// the default monitor it first picks, so the replacement must be in place before anything asks for
// one.
const bool kFakeMonitorInstalled = [] {
  g_setenv("GIO_USE_NETWORK_MONITOR", "leafwright-test", TRUE);
  // The extension point must exist before an implementation can be added to it. The name
  // registered next has to equal the environment value above, which is how GIO selects this
  // monitor.
  g_io_extension_point_register(G_NETWORK_MONITOR_EXTENSION_POINT_NAME);
  g_io_extension_point_implement(G_NETWORK_MONITOR_EXTENSION_POINT_NAME, fake_network_monitor_get_type(),
                                 "leafwright-test", 1000);
  return true;
}();

// Records every callback; optionally answers challenges or drops the connection midway.
class Recorder : public HttpConnectionDelegate {
 public:
  void didReceiveResponse(HttpConnection&, const HttpResponse& response) override {
    events.push_back("response");
    this->response = response;
  }
  void didReceiveData(HttpConnection&, const char* data, size_t length) override {
    events.push_back("data");
    body.append(data, length);
    ++chunks;
    // This destroys the connection that is making the call, so it comes last, after the chunk has
    // been copied and counted.
    if (dropOnData) connection.reset();
  }
  void didFailWithError(HttpConnection&, const HttpError& error) override {
    events.push_back("fail");
    this->error = error;
    ended = true;
  }
  void connectionDidFinishLoading(HttpConnection&) override {
    events.push_back("finish");
    ended = true;
  }
  std::optional<HttpCredential> didReceiveAuthenticationChallenge(HttpConnection& connection,
                                                                  const HttpAuthenticationChallenge& challenge) override {
    events.push_back("challenge");
    challenges.push_back(challenge);
    // A cancelled connection makes no more callbacks that could set ended, so it is set here to
    // let runToEnd() return.
    if (cancelOnChallenge) {
      connection.cancel();
      ended = true;
      return std::nullopt;
    }
    // The failure count picks the answer: the first challenge has count 0 and gets credentials[0];
    // with a single entry, the second challenge has count 1 and gets nothing. That ends the
    // exchange instead of offering a refused credential again and again.
    if (challenge.previousFailureCount < static_cast<int>(credentials.size()))
      return credentials[challenge.previousFailureCount];
    return std::nullopt;
  }

  // The connection gets a plain pointer to this Recorder, which therefore has to stay in place
  // while the connection lives. Callbacks arrive later from the loop, so the connection member is
  // already set when one runs.
  void start(const HttpRequest& request) { connection = std::make_unique<HttpConnection>(request, this); }
  bool runToEnd() {
    return spinMainLoopUntil([this] { return ended.load(); });
  }

  std::unique_ptr<HttpConnection> connection;
  std::vector<std::string> events;
  HttpResponse response;
  std::string body;
  int chunks = 0;
  HttpError error;
  std::vector<HttpAuthenticationChallenge> challenges;
  std::vector<HttpCredential> credentials;
  bool cancelOnChallenge = false;
  bool dropOnData = false;
  std::atomic<bool> ended{false};
};

HttpRequest get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  return request;
}

TEST(HttpConnectionTest, GetDeliversResponseDataAndEnd) {
  TestCatalogServer server;
  Recorder recorder;
  recorder.start(get(server.url("/catalog/root.xml")));
  ASSERT_TRUE(recorder.runToEnd());
  EXPECT_EQ(recorder.events.front(), "response");
  EXPECT_EQ(recorder.events.back(), "finish");
  EXPECT_EQ(recorder.response.statusCode, 200);
  EXPECT_EQ(findHttpHeader(recorder.response.headers, "content-type"), "application/atom+xml");
  EXPECT_EQ(recorder.response.expectedContentLength, static_cast<int64_t>(recorder.body.size()));
  EXPECT_NE(recorder.body.find("rel=\"self\""), std::string::npos);
  EXPECT_NE(recorder.body.find(server.baseUrl()), std::string::npos);
}

TEST(HttpConnectionTest, BodyArrivesInChunksWithAndWithoutAnnouncedLength) {
  TestCatalogServer server;
  std::string book(300 * 1024, '\0');
  // The pattern repeats after 251 bytes, a prime, so it does not line up with power-of-two buffer
  // sizes, and swapped or repeated chunks show up in the comparison. It also contains zero bytes,
  // which a body handled as a C string would be cut at.
  for (size_t i = 0; i < book.size(); ++i) book[i] = static_cast<char>(i * 7 % 251);
  server.addBook("42", book, true);
  server.addBook("43", book, false);
  // A length of -1 means that the server announced none.
  for (const auto& [id, length] : {std::pair<std::string, int64_t>{"42", 300 * 1024}, {"43", -1}}) {
    Recorder recorder;
    recorder.start(get(server.bookUrl(id)));
    ASSERT_TRUE(recorder.runToEnd()) << id;
    EXPECT_EQ(recorder.response.expectedContentLength, length) << id;
    EXPECT_EQ(recorder.body, book) << id;
    EXPECT_GT(recorder.chunks, 1) << id;
  }
}

TEST(HttpConnectionTest, NotFoundIsAResponseNotAFailure) {
  TestCatalogServer server;
  Recorder recorder;
  recorder.start(get(server.url("/nothing/here.xml")));
  ASSERT_TRUE(recorder.runToEnd());
  EXPECT_EQ(recorder.response.statusCode, 404);
  // An HTTP error status still ends in "finish", so callers have to look at statusCode to notice
  // it.
  EXPECT_EQ(recorder.events.back(), "finish");
}

// A body past the caller's bound ends as a failure, announced or chunked, endless too; no
// byte past the bound is handed on, and a body within it arrives whole.
TEST(HttpConnectionTest, BodiesBeyondTheBoundFailWithoutPassingIt) {
  TestCatalogServer server;
  std::string book(300 * 1024, 'b');
  server.addBook("announced", book, true);
  server.addBook("chunked", book, false);
  server.setEndlessPage("/endless.xml", "<feed>", std::string(64 * 1024, ' '));
  // The book has 307200 bytes: a bound of 204800 cuts it off, while a bound of exactly 307200 must
  // let it pass, so the limit is inclusive. The endless page ends only if the connection itself
  // stops reading.
  struct Case {
    const char* name;
    std::string url;
    uint64_t bound;
    bool fails;
  } cases[] = {
      {"announced, over", server.bookUrl("announced"), 200 * 1024, true},
      {"chunked, over", server.bookUrl("chunked"), 200 * 1024, true},
      {"endless", server.url("/endless.xml"), 1024 * 1024, true},
      {"announced, exactly the bound", server.bookUrl("announced"), 300 * 1024, false},
      {"chunked, within", server.bookUrl("chunked"), 400 * 1024, false},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    HttpRequest request = get(c.url);
    request.maxBodyBytes = c.bound;
    recorder.start(request);
    ASSERT_TRUE(recorder.runToEnd()) << c.name;
    // The response is delivered even when the announced length is already over the bound; the
    // failure follows it.
    EXPECT_EQ(recorder.response.statusCode, 200) << c.name;
    EXPECT_LE(recorder.body.size(), c.bound) << c.name;
    if (c.fails) {
      EXPECT_EQ(recorder.events.back(), "fail") << c.name;
      EXPECT_EQ(recorder.error.code, HttpError::kDataLengthExceedsMaximum) << c.name;
    } else {
      EXPECT_EQ(recorder.events.back(), "finish") << c.name;
      EXPECT_EQ(recorder.body, book) << c.name;
    }
  }
}

TEST(HttpConnectionTest, ResponseCarriesTheReasonPhrase) {
  TestCatalogServer server;
  server.setPage("/broken.xml", "oops", "text/plain", 500);
  Recorder recorder;
  recorder.start(get(server.url("/broken.xml")));
  ASSERT_TRUE(recorder.runToEnd());
  EXPECT_EQ(recorder.response.statusCode, 500);
  EXPECT_EQ(recorder.response.statusText, "Internal Server Error");
}

TEST(HttpConnectionTest, PostSendsHeadersAndBody) {
  TestCatalogServer server;
  HttpRequest request;
  request.url = server.url("/api/sync_reading_info.php");
  request.method = "POST";
  request.body = "{\"b1\":{}}";
  // The caller sets the length itself, spelled in a different case from the one looked up below. 9
  // is the byte count of the body {"b1":{}}.
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Content-length", "9"},
                     {"X-Custom", "yes"}};
  Recorder recorder;
  recorder.start(request);
  ASSERT_TRUE(recorder.runToEnd());
  EXPECT_EQ(recorder.response.statusCode, 200);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "{\"b1\":{}}");
  EXPECT_EQ(findHttpHeader(requests[0].headers, "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(findHttpHeader(requests[0].headers, "Content-Length"), "9");
  EXPECT_EQ(findHttpHeader(requests[0].headers, "X-Custom"), "yes");
}

TEST(HttpConnectionTest, PostBodyIsSentAgainAfterAChallenge) {
  TestCatalogServer server;
  server.requireAuth({"/api/", "reader", "secret"});
  HttpRequest request;
  request.url = server.url("/api/sync_reading_info.php");
  request.method = "POST";
  request.body = "{\"b1\":{}}";
  Recorder recorder;
  recorder.credentials = {{"reader", "secret"}};
  recorder.start(request);
  ASSERT_TRUE(recorder.runToEnd());
  EXPECT_EQ(recorder.response.statusCode, 200);
  auto requests = server.requests();
  // The first request is refused with a challenge and the second carries the credential. The
  // caller gave no Content-Length here, so the connection has to work out the 9 itself, both
  // times.
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& sent : requests) {
    EXPECT_EQ(sent.body, "{\"b1\":{}}");
    EXPECT_EQ(findHttpHeader(sent.headers, "Content-Length"), "9");
  }
  EXPECT_TRUE(requests[1].authorized);
}

TEST(HttpConnectionTest, IdentityHeadersPassTheServersCheck) {
  TestCatalogServer server;
  // The order of this loop fixes the indexes below: request 0 carries the identity headers and
  // request 1 does not.
  for (bool withIdentity : {true, false}) {
    HttpRequest request = get(server.url("/catalog/root.xml"));
    if (withIdentity) request.headers = ClientIdentity::getIdentityHeaders();
    Recorder recorder;
    recorder.start(request);
    ASSERT_TRUE(recorder.runToEnd());
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].identityValid);
  EXPECT_FALSE(requests[1].identityValid);
}

TEST(HttpConnectionTest, UnansweredChallengeDeliversTheFailureResponse) {
  TestCatalogServer server;
  const std::string title = "\xE7\x99\xBB\xE5\xBD\x95 Login";  // UTF-8 bytes in the header
  server.requireAuth({"/catalog/", "reader", "secret", title, "Members only", "0"});
  Recorder recorder;
  recorder.start(get(server.url("/catalog/root.xml")));
  ASSERT_TRUE(recorder.runToEnd());
  // With no credential to offer, the refusal reaches the delegate twice: inside the challenge, and
  // then as the ordinary response with status 401. The title has to come through as the same UTF-8
  // bytes.
  ASSERT_EQ(recorder.challenges.size(), 1u);
  const HttpAuthenticationChallenge& challenge = recorder.challenges[0];
  EXPECT_EQ(challenge.previousFailureCount, 0);
  EXPECT_EQ(challenge.failureResponse.statusCode, 401);
  EXPECT_EQ(findHttpHeader(challenge.failureResponse.headers, "Quoril-Authentication-Title"), title);
  EXPECT_EQ(findHttpHeader(challenge.failureResponse.headers, "Quoril-Authentication-Reason"), "Members only");
  EXPECT_EQ(recorder.response.statusCode, 401);
}

TEST(HttpConnectionTest, CredentialAnswersOneChallengeOfOneRequest) {
  TestCatalogServer server;
  server.requireAuth({"/catalog/", "reader", "secret"});
  // Both cases take two requests. "secret" answers the challenge with count 0 and gets 200.
  // "wrong" answers it too, is challenged again with count 1, finds no second credential and ends
  // with 401.
  struct Case {
    std::string password;
    int status;
    size_t challenges;
  } cases[] = {{"secret", 200, 1}, {"wrong", 401, 2}};
  for (const Case& c : cases) {
    // Dropping the requests of the previous case makes indexes 0 and 1 below refer to this one.
    server.clearRequests();
    Recorder recorder;
    recorder.credentials = {{"reader", c.password}};
    recorder.start(get(server.url("/catalog/root.xml")));
    ASSERT_TRUE(recorder.runToEnd()) << c.password;
    EXPECT_EQ(recorder.response.statusCode, c.status) << c.password;
    ASSERT_EQ(recorder.challenges.size(), c.challenges) << c.password;
    EXPECT_EQ(recorder.challenges.back().previousFailureCount, static_cast<int>(c.challenges) - 1);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << c.password;
    // The credential is held back until the server asks for it.
    EXPECT_FALSE(requests[0].authorized);
    EXPECT_EQ(requests[1].authorized, c.status == 200);
  }

  // The next request starts without the credential again: nothing was remembered.
  Recorder unanswered;
  unanswered.start(get(server.url("/catalog/root.xml")));
  ASSERT_TRUE(unanswered.runToEnd());
  EXPECT_EQ(unanswered.challenges.size(), 1u);
  EXPECT_EQ(unanswered.response.statusCode, 401);
  EXPECT_FALSE(server.requests().back().authorized);
}

TEST(HttpConnectionTest, CancelInsideTheChallengeEndsAllCallbacks) {
  TestCatalogServer server;
  server.requireAuth({"/catalog/", "reader", "secret"});
  Recorder recorder;
  recorder.cancelOnChallenge = true;
  recorder.start(get(server.url("/catalog/root.xml")));
  ASSERT_TRUE(recorder.runToEnd());
  // Give the loop time to deliver anything that would still (wrongly) arrive.
  spinMainLoopUntil([] { return false; }, 200);
  EXPECT_EQ(recorder.events, std::vector<std::string>{"challenge"});
}

TEST(HttpConnectionTest, CancelledConnectionStaysSilent) {
  TestCatalogServer server;
  Recorder recorder;
  recorder.start(get(server.url("/catalog/root.xml")));
  recorder.connection->cancel();
  // A repeated cancel must do no harm. Both calls come before the loop has run, so not even the
  // response may be reported.
  recorder.connection->cancel();
  spinMainLoopUntil([] { return false; }, 200);
  EXPECT_TRUE(recorder.events.empty());
}

TEST(HttpConnectionTest, DestroyingTheConnectionInACallbackIsSafe) {
  TestCatalogServer server;
  server.addBook("big", std::string(512 * 1024, 'x'), false);
  Recorder recorder;
  recorder.dropOnData = true;
  recorder.start(get(server.bookUrl("big")));
  // The wait is for a chunk and not for ended, because a destroyed connection reports neither
  // finish nor failure. The spin after it would bring out a second chunk if one were still
  // delivered.
  ASSERT_TRUE(spinMainLoopUntil([&] { return recorder.chunks > 0; }));
  spinMainLoopUntil([] { return false; }, 200);
  EXPECT_EQ(recorder.chunks, 1);
  EXPECT_EQ(recorder.connection, nullptr);
}

TEST(HttpConnectionTest, WorkerServesItsOwnLoop) {
  TestCatalogServer server;
  struct Fetch : Operation {
    std::string url;
    Recorder recorder;
    std::thread::id callbackThread, workerThread;
    struct ThreadRecorder : Recorder {
      // Must be set before start(), since the callback writes through it.
      Fetch* owner;
      void connectionDidFinishLoading(HttpConnection& connection) override {
        owner->callbackThread = std::this_thread::get_id();
        Recorder::connectionDidFinishLoading(connection);
      }
    } threadRecorder;
    void main() override {
      workerThread = std::this_thread::get_id();
      // The loop is created on the worker thread before the connection starts, and the callbacks
      // are expected on that same thread.
      ConnectionLoop loop;
      threadRecorder.owner = this;
      threadRecorder.start(get(url));
      loop.runUntil([this] { return threadRecorder.ended.load(); });
      // The connection is destroyed here, while the loop still exists. Otherwise it would live on
      // until the Fetch object goes, which may happen on another thread.
      threadRecorder.connection.reset();
    }
  };
  auto fetch = std::make_shared<Fetch>();
  fetch->url = server.url("/catalog/page2.xml");
  OperationQueue queue;
  queue.addOperation(fetch);
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(fetch->threadRecorder.response.statusCode, 200);
  EXPECT_NE(fetch->threadRecorder.body.find("Pride and Prejudice"), std::string::npos);
  EXPECT_TRUE(fetch->callbackThread == fetch->workerThread);
  EXPECT_FALSE(fetch->workerThread == std::this_thread::get_id());
}

TEST(HttpConnectionTest, UnusableUrlFailsFromTheLoop) {
  for (const char* url : {"", "not a url", "ftp://127.0.0.1/x", "http://"}) {
    Recorder recorder;
    recorder.start(get(url));
    // Even a URL that can be rejected at once must not call back from within start(); the failure
    // waits for the loop.
    EXPECT_TRUE(recorder.events.empty()) << url;
    ASSERT_TRUE(recorder.runToEnd()) << url;
    EXPECT_EQ(recorder.error.code, HttpError::kBadUrl) << url;
  }
}

// The server lives only as long as this call, so its port is closed by the time the returned URL
// is used.
std::string closedPortUrl() {
  TestCatalogServer server;
  return server.url("/catalog/root.xml");
}

TEST(HttpConnectionTest, ClosedPortFailsToConnectOrIsOfflineWithoutNetwork) {
  std::string url = closedPortUrl();
  for (bool available : {true, false}) {
    gNetworkAvailable = available;
    Recorder recorder;
    recorder.start(get(url));
    ASSERT_TRUE(recorder.runToEnd());
    EXPECT_EQ(recorder.events, std::vector<std::string>{"fail"});
    // The same failed connection gets one of two codes, depending on what the network monitor
    // says.
    EXPECT_EQ(recorder.error.code, available ? HttpError::kCannotConnectToHost : HttpError::kNotConnectedToInternet);
    EXPECT_FALSE(recorder.error.description.empty());
  }
  // The flag is shared by the whole test program, so the tests that follow need it back at true.
  gNetworkAvailable = true;
}

TEST(HttpConnectionTest, AStalledServerTimesOut) {
  EXPECT_EQ(HttpRequest().timeoutSeconds, 60u);
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> events;
  };
  // The second reply announces 100000 bytes but carries 1000, so the response and one piece of
  // data arrive before the timeout strikes in the middle of the body.
  const Case cases[] = {
      {"no answer", "", {"fail"}},
      {"part of the body", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x'),
       {"response", "data", "fail"}},
  };
  for (const Case& c : cases) {
    RawHttpServer server(c.reply, true);
    Recorder recorder;
    HttpRequest request = get(server.url("1"));
    request.timeoutSeconds = 1;
    recorder.start(request);
    ASSERT_TRUE(recorder.runToEnd()) << c.name;
    EXPECT_EQ(recorder.events, c.events) << c.name;
    EXPECT_EQ(recorder.error.code, HttpError::kTimedOut) << c.name;
    // The connection goes while the server still exists, and the loop then gets a short turn for
    // whatever is pending.
    recorder.connection.reset();
    spinMainLoopUntil([] { return false; }, 50);
  }
}

TEST(HttpConnectionTest, ErrorCodes) {
  // GError codes are numbered separately in each domain, so a TLS code can equal an unrelated I/O
  // code and the mapping has to look at both. The general G_IO_ERROR_FAILED falls through to
  // kUnknown.
  struct Case {
    GQuark domain;
    int code;
    int expected;
  } cases[] = {
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, HttpError::kCancelled},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, HttpError::kTimedOut},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, HttpError::kNotConnectedToInternet},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, HttpError::kNetworkConnectionLost},
      {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, HttpError::kNetworkConnectionLost},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, HttpError::kSecureConnectionFailed},
      {G_IO_ERROR, G_IO_ERROR_FAILED, HttpError::kUnknown},
  };
  for (const Case& c : cases) {
    HttpError error = HttpError::fromGError(c.domain, c.code, "message");
    EXPECT_EQ(error.code, c.expected) << c.code;
    EXPECT_EQ(error.description, "message");
  }
}

TEST(HttpConnectionTest, FindHeaderIgnoresCase) {
  // Two names differ only in case, and the first in list order wins: X-TWO gives "b", not "c". A
  // missing header gives nullopt, which is distinct from an empty value.
  HttpHeaders headers = {{"Content-Type", "a"}, {"X-Two", "b"}, {"x-two", "c"}};
  EXPECT_EQ(findHttpHeader(headers, "content-type"), "a");
  EXPECT_EQ(findHttpHeader(headers, "X-TWO"), "b");
  EXPECT_EQ(findHttpHeader(headers, "Missing"), std::nullopt);
}

}  // namespace
