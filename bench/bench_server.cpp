// leafwright-server under load, on SQLite and on PostgreSQL: synchronisations per second for
// 1, 10 and 100 clients at once, each its own user with 1,000 books x 20 rows, and the p99
// latency of a no-change exchange (the whole library posted again, nothing new); then the
// catalog home page against a file of the same server (the static-file floor), on one core.
// Goals: PostgreSQL holds 100 clients with no error and a p99 under 200 ms; SQLite holds 10;
// the home page at 1,000 requests/s or more.
#include "Accounts.h"
#include "BenchUtil.h"
#include "EpubFixture.h"
#include "PostgresCluster.h"
#include "ServerStore.h"
#include "TestSupport.h"
#include "storage/MiscUtils.h"

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

// Each request body therefore carries 1,000 x 20 = 20,000 rows, and this size, not the number of
// requests, makes up the load of a synchronisation.
constexpr int kBooks = 1000, kRowsPerBook = 20;

// Builds the JSON by book id and then by row id, with each value a string. Row 0 of a book gets
// bookmarktype 0 and rows 1 to 19 get type 1. Nothing in it depends on the clock, so the same user
// number gives the same bytes, which lets a second post count as an exchange with nothing new.
std::string libraryBody(int user) {
  nlohmann::json body = nlohmann::json::object();
  for (int b = 0; b < kBooks; ++b) {
    const std::string book = "book" + std::to_string(b);
    nlohmann::json& rows = body[book];
    for (int r = 0; r < kRowsPerBook; ++r)
      rows[std::to_string(r)] = {{"bookmarktype", r == 0 ? "0" : "1"}, {"bookid", book},
                                 {"chapterindex", "3"}, {"chapterpageindex", "1"}, {"totalpercent", "0.250000"},
                                 {"chapterpercent", "0.500000"}, {"chaptertitle", "Chapter"},
                                 {"bookmarktext", "a marked line of user " + std::to_string(user)},
                                 {"notetext", ""}, {"addtime", std::to_string(1700000000 + r)},
                                 {"status", "0"}, {"updatetime", std::to_string(1700000000 + r)}};
  }
  return body.dump();
}

// One simulated user agent, made inside the thread that uses it, so no session is shared between
// threads. It owns the session and must not be copied, because both copies would release it.
struct Client {
  SoupSession* session = soup_session_new_with_options("max-conns", 4, nullptr);
  std::string authorization;
  ~Client() { g_object_unref(session); }
  // The status of one request.
  int send(const std::string& method, const std::string& url, const std::string& body = "") {
    SoupMessage* message = soup_message_new(method.c_str(), url.c_str());
    soup_message_headers_replace(soup_message_get_request_headers(message), "Authorization", authorization.c_str());
    if (!body.empty()) {
      // The bytes are wrapped without a copy, so body has to live until the request is over. It
      // does, because the send below blocks.
      GBytes* bytes = g_bytes_new_static(body.data(), body.size());
      soup_message_set_request_body_from_bytes(message, "application/x-www-form-urlencoded", bytes);
      g_bytes_unref(bytes);
    }
    // Reads the whole answer, so a caller's timing covers the transfer as well. When no response
    // arrives the status stays 0, which callers count as a failure like any other value than 200.
    GBytes* answer = soup_session_send_and_read(session, message, nullptr, nullptr);
    int status = static_cast<int>(soup_message_get_status(message));
    if (answer) g_bytes_unref(answer);
    g_object_unref(message);
    return status;
  }
};

// Joins name and password with a colon before encoding. The first colon ends the name, so a user
// name must not contain one.
std::string basic(const std::string& user, const std::string& password) {
  std::string pair = user + ":" + password;
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size());
  std::string header = std::string("Basic ") + encoded;
  g_free(encoded);
  return header;
}

// Starts the server on database (cpus: taskset's list, empty for all); its base URL.
std::string startServer(ChildProcess& process, const std::string& database, const std::string& library,
                        const std::string& cpus) {
  std::vector<std::string> argv;
  // taskset has to come first, since it runs the rest of the list as its command on the given
  // cores.
  if (!cpus.empty()) argv = {"taskset", "-c", cpus};
  for (const std::string& part : {std::string(LW_BUILD_DIR "/leafwright-server"), std::string("--database"), database,
                                  std::string("--library"), library, std::string("--listen"), std::string("127.0.0.1:0")})
    argv.push_back(part);
  // A pinned server also gets a single worker thread, so that the one-core figure is not blurred
  // by threads competing for that core.
  if (!cpus.empty()) argv.insert(argv.end(), {"--threads", "1"});
  const std::string line = process.startForLine(argv);
  // Port 0 lets the system choose a free port, so the address is known only from the line the
  // server prints. The 8 characters of "/catalog" are cut off to leave the base; any other line
  // gives an empty string, which callers take as a failed start.
  return line.ends_with("/catalog") ? line.substr(0, line.size() - 8) : "";
}

// Creates the users straight in the database, starts a server on it, stores every library once and
// then times repeated posts. A database that cannot be opened or a server that does not start
// prints its reason and returns, so the other runs still take place.
void syncLoad(const char* name, const std::string& database, const std::string& library) {
  std::string why;
  std::unique_ptr<ServerStore> store = ServerStore::open(database, &why);
  if (!store) {
    printf("%s: %s\n", name, why.c_str());
    return;
  }
  const std::string hash = Accounts::hashPassword("pw").value_or("");
  // As many users as the largest run has clients, all with the one password, so a single hash
  // serves them all.
  for (int u = 0; u < 100; ++u) store->putUser("user" + std::to_string(u), hash, false);
  ChildProcess process;
  const std::string base = startServer(process, database, library, "");
  if (base.empty()) {
    printf("%s: the server did not start\n", name);
    return;
  }
  const std::string url = base + "/api/sync_reading_info.php";
  // Built ahead, so that composing JSON is not part of any measured time.
  std::vector<std::string> bodies;
  for (int u = 0; u < 100; ++u) bodies.push_back(libraryBody(u));
  // Every library stored once before the timing: what follows are the no-change exchanges.
  {
    std::vector<std::thread> loaders;
    std::atomic<int> failed{0};
    for (int t = 0; t < 10; ++t)
      loaders.emplace_back([&, t] {
        Client client;
        // Steps of 10 split the users among the ten threads without overlap: thread 3 posts for
        // users 3, 13 and so on up to 93.
        for (int u = t; u < 100; u += 10) {
          client.authorization = basic("user" + std::to_string(u), "pw");
          if (client.send("POST", url, bodies[u]) != 200) ++failed;
        }
      });
    for (std::thread& loader : loaders) loader.join();
    if (failed) printf("%s: %d libraries not stored\n", name, failed.load());
  }
  printf("%s (%d books x %d rows a client):\n", name, kBooks, kRowsPerBook);
  for (int clients : {1, 10, 100}) {
    // Fewer exchanges each as the clients grow keep the run short: 12, 60 and 300 exchanges in
    // all.
    const int perClient = clients == 100 ? 3 : clients == 10 ? 6 : 12;
    std::vector<double> latencies;
    std::mutex latencyMutex;
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    BenchClock::time_point start = BenchClock::now();
    for (int c = 0; c < clients; ++c)
      threads.emplace_back([&, c] {
        // A new client has no open connection, so the first of its exchanges includes connecting.
        Client client;
        client.authorization = basic("user" + std::to_string(c), "pw");
        for (int i = 0; i < perClient; ++i) {
          BenchClock::time_point sent = BenchClock::now();
          if (client.send("POST", url, bodies[c]) != 200) ++errors;
          // All client threads append to the same vector, hence the lock. After the joins below it
          // is read without one.
          std::lock_guard<std::mutex> lock(latencyMutex);
          latencies.push_back(secondsSince(sent) * 1000);
        }
      });
    for (std::thread& thread : threads) thread.join();
    const double seconds = secondsSince(start);
    std::sort(latencies.begin(), latencies.end());
    // The index is rounded down: 12 samples give 11 and 60 give 59, in both cases the slowest
    // exchange, while 300 give 297, the third slowest. Failed exchanges are among the samples too,
    // and so count in the rate.
    const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    printf("  %3d clients: %6.1f syncs/s, p50 %7.1f ms, p99 %7.1f ms, %d errors\n", clients,
           latencies.size() / seconds, latencies[latencies.size() / 2], p99, errors.load());
  }
}

void catalogLoad(const std::string& library) {
  TempHome home;
  const std::string database = home.path() + "/catalog.sqlite";
  std::string why;
  std::unique_ptr<ServerStore> store = ServerStore::open(database, &why);
  store->putUser("reader", Accounts::hashPassword("pw").value_or(""), false);
  ChildProcess process;
  const std::string base = startServer(process, database, library, "0");
  if (base.empty()) return;
  // Eight threads request the path without pause while this thread reads their shared counter
  // twice. 4,000 more answers over 2 seconds would give 2,000 per second.
  auto rate = [&](const std::string& path) {
    std::atomic<long> done{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        Client client;
        client.authorization = basic("reader", "pw");
        while (!stop) {
          if (client.send("GET", base + path) == 200) ++done;
        }
      });
    // The first 300 ms let the clients connect and the server settle; what they complete is
    // subtracted as before.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long before = done;
    BenchClock::time_point start = BenchClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double perSecond = (done - before) / secondsSince(start);
    // Set after the rate is computed, so requests still under way when the window closes do not
    // count. Each thread finishes its current request and then leaves its loop.
    stop = true;
    for (std::thread& thread : threads) thread.join();
    return perSecond;
  };
  const double home_ = rate("/catalog");
  const double opds = rate("/opds");
  // The id is derived from the file name, so it must match a book that main writes; book00.epub is
  // the one for i = 0.
  const double file = rate("/books/get.php?id=" + MiscUtils::MD5_16("book00.epub"));
  printf("catalog on one core: home %.0f requests/s, OPDS home %.0f, a book file %.0f (goal: home >= 1000)\n", home_,
         opds, file);
}

}  // namespace

int main() {
  TempHome home;
  const std::string library = home.path() + "/books";
  std::filesystem::create_directories(library);
  for (int i = 0; i < 20; ++i) {
    EpubFixture book;
    // The remainder by 5 spreads the 20 books over five authors, four books each.
    book.metadata = "<dc:title>Book " + std::to_string(i) + "</dc:title><dc:creator>Author " + std::to_string(i % 5) +
                    "</dc:creator>";
    book.chapter("c1", "one.xhtml", "<p>Text.</p>");
    char name[32];
    snprintf(name, sizeof name, "/book%02d.epub", i);
    book.write(library + name);
  }
  syncLoad("SQLite", home.path() + "/server.sqlite", library);
  PostgresCluster cluster;
  // Without a running cluster the PostgreSQL part is skipped with its reason, and the exit code is
  // still 0.
  if (cluster.running()) {
    syncLoad("PostgreSQL", cluster.url(), library);
  } else {
    printf("PostgreSQL: %s\n", cluster.why().c_str());
  }
  catalogLoad(library);
  printf("goals: PostgreSQL 100 clients with no error and p99 < 200 ms; SQLite 10 clients with no error\n");
  return 0;
}
