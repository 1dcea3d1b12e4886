/*
 * Gives tests a controlled environment and the means to observe it: temporary homes, generated
 * files and images, child processes, a private D-Bus session bus, captured logs and damaged
 * databases. The classes hold process-wide state for their lifetime: TempHome and SessionBus swap
 * an environment variable and put the old value back, LogCapture installs the log sink, and
 * ChildProcess owns one child. Nested objects of the same kind that swap a variable must therefore
 * end in reverse order. The server starters go through ChildProcess and take the address from the
 * first line the child prints. The keyring helpers replace or delete a keyring only when the bus
 * address is not under /run/user.
 */
#include "TestSupport.h"

#include "platform/Log.h"
#include "platform/OperationQueue.h"
#include "platform/PasswordStore.h"
#include "storage/DbUtils.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <sqlite3.h>
#include <libsecret/secret.h>
#include <minizip/zip.h>
#include <sys/resource.h>
#include <zlib.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

TempHome::TempHome() {
  // mkdtemp() writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/leafwright-test-XXXXXX";
  path_ = mkdtemp(pattern);
  const char* previous = getenv("LEAFWRIGHT_HOME");
  // Kept apart from previous_ because a variable set to an empty string must come back empty, not
  // unset.
  hadPrevious_ = previous != nullptr;
  if (previous) previous_ = previous;
  setenv("LEAFWRIGHT_HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
  if (hadPrevious_) {
    setenv("LEAFWRIGHT_HOME", previous_.c_str(), 1);
  } else {
    unsetenv("LEAFWRIGHT_HOME");
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  fs::remove_all(path_, error);
}

std::string corpusPath(const std::string& relative) { return std::string(LW_FIXTURES_DIR) + "/" + relative; }

// A file that can't be opened reads as an empty string. webProcesses() relies on this for
// processes that end between being listed and being read.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Collects the parent of every listed process first, since /proc may list a child before its
// parent, then climbs from each web process towards pid 1 and keeps those that pass through this
// process. The climb is needed because a launcher can stand in between.
std::set<int> webProcesses() {
  std::map<int, int> parentOf;
  std::set<int> web;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = readFile(entry.path().string() + "/stat");
    // The name in /proc/PID/stat is in parentheses and may contain some itself, hence the first
    // "(" and the last ")". In "42 (sh) S 7 ..." the text after ")" is " S 7", so the parent's id
    // starts at close + 4.
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    int pid = std::stoi(name);
    parentOf[pid] = atoi(stat.c_str() + close + 4);
    // The kernel keeps only 15 characters of a process name, so "WebKitWebProcess" appears without
    // its last letter.
    if (stat.compare(open + 1, close - open - 1, "WebKitWebProces") == 0) web.insert(pid);
  }
  std::set<int> mine;
  for (int pid : web) {
    // A parent that was not listed is read from the map as 0, which ends the climb.
    for (int up = parentOf[pid]; up > 1; up = parentOf[up]) {
      if (up == getpid()) {
        mine.insert(pid);
        break;
      }
    }
  }
  return mine;
}

std::string pngBytes(int width, int height, unsigned rgba) {
  // The pixbuf has no alpha channel, so the last byte of rgba has no effect: 0x3366ccff fills with
  // red 0x33, green 0x66 and blue 0xcc.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  std::string bytes(buffer ? buffer : "", size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

namespace {

// Appends one PNG chunk: length, four-letter type, data, checksum. The length counts the data
// alone, while the CRC covers type and data together. Numbers go high byte first, so a length of
// 300 is written 00 00 01 2c.
void appendChunk(std::string& png, const char* type, const std::string& data) {
  auto be32 = [&png](uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((value >> shift) & 0xff);
  };
  be32(static_cast<uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  png += typed;
  be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

}  // namespace

std::string declaredHugePng(int width, int height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  for (uint32_t value : {static_cast<uint32_t>(width), static_cast<uint32_t>(height)})
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((value >> shift) & 0xff);
  // The explicit length is needed because the zero bytes would otherwise end the string after its
  // first byte.
  header += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit grey, deflate, no filter, no interlace
  appendChunk(png, "IHDR", header);
  // Rows of a filter byte and zero bits, deflated row by row so the whole is never held.
  z_stream stream{};
  deflateInit(&stream, 9);
  // Eight pixels share a byte, rounded up, after the filter byte: a width of 20 gives 1 + 27 / 8 =
  // 4 bytes.
  std::string row(1 + (width + 7) / 8, '\0');
  std::string deflated;
  char out[64 * 1024];
  // Runs one turn more than there are rows. With height 2, turns 0 and 1 feed a row each, and turn
  // 2 feeds nothing and finishes the stream.
  for (int y = 0; y <= height; ++y) {
    bool last = y == height;
    stream.next_in = reinterpret_cast<Bytef*>(row.data());
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    // A completely filled buffer may mean that deflate has more to hand out, so it is called again
    // until it leaves room.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      deflated.append(out, sizeof out - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  appendChunk(png, "IDAT", deflated);
  appendChunk(png, "IEND", "");
  return png;
}

long peakMemoryKb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::error_code error;
  // An error here is not reported by itself: without the folder the file can't be opened, and the
  // result is false.
  fs::create_directories(fs::path(path).parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool writeZip(const std::string& path, const ZipEntries& entries) {
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  for (const auto& [name, bytes] : entries) {
    zip_fileinfo info{};
    // A name ending in "/" is a folder entry and is stored without compression; other entries are
    // deflated.
    bool isFolder = !name.empty() && name.back() == '/';
    if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              isFolder ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) != ZIP_OK) {
      ok = false;
      break;
    }
    // A failed write is remembered, but the entry and the archive are still closed and the later
    // entries still tried. Empty entries need no write.
    if (!bytes.empty() && zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) != ZIP_OK)
      ok = false;
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  return ok;
}

ToolResult runTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {LW_TOOL_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv);
}

void expectUsageErrors(const std::vector<std::vector<std::string>>& commandLines, const std::string& usage) {
  for (const auto& args : commandLines) {
    std::string line;
    // Joined only to show in a failure message which command line went wrong. The EXPECT checks
    // don't stop the loop, so one run reports all the bad ones.
    for (const std::string& arg : args) line += arg + " ";
    ToolResult result = runTool(args);
    EXPECT_EQ(result.status, 2) << line << result.err;
    EXPECT_NE(result.err.find("usage: leafwright-tool " + usage), std::string::npos) << line << result.err;
    EXPECT_TRUE(result.out.empty()) << line;
  }
}

ToolResult runProgram(const std::vector<std::string>& args) {
  std::vector<gchar*> argv;
  for (const std::string& arg : args) argv.push_back(g_strdup(arg.c_str()));
  argv.push_back(nullptr);
  ToolResult result;
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  if (g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &wait, &error)) {
    // Exit code 0 gives 0, exit code 2 gives 2, and an end by signal gives -1. A program that
    // could not be started also keeps the initial -1, with the reason in err.
    result.status = g_spawn_check_wait_status(wait, nullptr) ? 0 : (WIFEXITED(wait) ? WEXITSTATUS(wait) : -1);
    result.out = out ? out : "";
    result.err = err ? err : "";
  } else {
    result.err = error ? error->message : "spawn failed";
    g_clear_error(&error);
  }
  g_free(out);
  g_free(err);
  for (gchar* arg : argv) g_free(arg);
  return result;
}

// Lives on the heap so that the sink can hold a plain pointer to it. The mutex guards lines, as
// logging may happen on another thread than the one reading.
struct LogCapture::State {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

LogCapture::LogCapture() : state_(new State) {
  State* state = state_;
  setLogSink([state](const std::string& line) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->lines.push_back(line);
  });
}

LogCapture::~LogCapture() {
  // The sink goes first, because it writes into the state deleted next.
  setLogSink({});
  delete state_;
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->lines;
}

bool LogCapture::contains(const std::string& fragment) const {
  // lines() returns a copy, so the search runs without the lock and logging isn't held up.
  for (const std::string& line : lines())
    if (line.find(fragment) != std::string::npos) return true;
  return false;
}

bool spinMainLoopUntil(const std::function<bool()>& done, int timeoutMs) { return runMainLoopUntil(done, timeoutMs); }

bool dropDefaultKeyring() {
  const char* bus = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || strstr(bus, "/run/user/")) return false;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  if (!service) return false;
  // The default collection is found through its alias, whatever its name, and goes with all its
  // items. Without one the pointer is null and the result is false.
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  bool dropped = collection && secret_collection_delete_sync(collection, nullptr, nullptr);
  if (collection) g_object_unref(collection);
  g_object_unref(service);
  return dropped;
}

bool passwordStoreWorks() {
  if (PasswordStore::setPassword("catalogPassword", "probe")) return true;
  const char* bus = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  gchar* daemon = g_find_program_in_path("gnome-keyring-daemon");
  bool privateBus = bus && !strstr(bus, "/run/user/");
  g_free(daemon);
  if (!privateBus || !daemon) return false;
  const char* argv[] = {"/bin/sh", "-c",
                        "printf leafwright-tests | gnome-keyring-daemon --replace --unlock --components=secrets "
                        "--daemonize >/dev/null 2>&1",
                        nullptr};
  // The outcome of the command isn't looked at; storing the probe once more below decides whether
  // the store works.
  g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr,
               nullptr, nullptr);
  // The service connection this process already holds belongs to the replaced daemon.
  secret_service_disconnect();
  return PasswordStore::setPassword("catalogPassword", "probe");
}

// Waits without a time limit after SIGTERM, so a child that ignores the signal holds up the test
// here.
ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  g_spawn_close_pid(pid_);
}

// Blocks until the child writes a newline or closes its output. The pipe is closed after that line
// while the child runs on, so this suits programs that print their address and then need standard
// output no more.
std::string ChildProcess::startForLine(const std::vector<std::string>& argv, char** env) {
  int output = -1;
  if (!start(argv, env, nullptr, &output)) return "";
  std::string line;
  char c = 0;
  while (read(output, &c, 1) == 1 && c != '\n') line += c;
  close(output);
  return line;
}

bool ChildProcess::start(const std::vector<std::string>& argv, char** env, int* input, int* output) {
  std::vector<gchar*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<gchar*>(arg.c_str()));
  args.push_back(nullptr);
  // DO_NOT_REAP_CHILD leaves the exit status for the waitpid() calls in wait() and the destructor.
  // Output that nobody asked for is discarded, so it can't fill a pipe.
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH |
                                        (output ? 0 : G_SPAWN_STDOUT_TO_DEV_NULL));
  GPid pid = 0;
  bool started = g_spawn_async_with_pipes(nullptr, args.data(), env, flags, nullptr, nullptr, &pid, input, output,
                                          nullptr, nullptr);
  pid_ = started ? pid : 0;
  return started;
}

int ChildProcess::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t ended = waitpid(pid_, &status, 0);
  g_spawn_close_pid(pid_);
  // Once reaped, the id may be given to another process; clearing it keeps the destructor from
  // signalling that one.
  pid_ = 0;
  return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SessionBus::SessionBus() {
  if (const char* previous = g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
    previous_ = previous;
    hadPrevious_ = true;
  }
  // --nofork keeps the daemon a direct child that daemon_ can end, and --print-address=1 sends the
  // address to the standard output read here. On failure the environment is left as it was.
  std::string address = daemon_.startForLine({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
  if (address.empty()) return;
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
  started_ = true;
}

SessionBus::~SessionBus() {
  // Members are destroyed after this body, so the variable stops naming the bus before daemon_
  // ends it.
  if (hadPrevious_)
    g_setenv("DBUS_SESSION_BUS_ADDRESS", previous_.c_str(), TRUE);
  else
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

std::string toolPath() { return LW_TOOL_PATH; }

// Makes text a single shell word, quotes included: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  gchar* quoted = g_shell_quote(text.c_str());
  std::string result = quoted;
  g_free(quoted);
  return result;
}

std::string startServeCatalog(ChildProcess& process, const std::string& folder) {
  return process.startForLine({toolPath(), "serve-catalog", folder, "--port", "0"});
}

std::string startLeafwrightServer(ChildProcess& process, const std::string& database, const std::string& library,
                                  const std::vector<std::pair<std::string, std::string>>& users) {
  const std::string server = LW_BUILD_DIR "/leafwright-server";
  // Users are added to the database before the server starts on it, each password going through
  // standard input. The first failure returns an empty string and starts no server.
  for (const auto& [name, password] : users)
    if (runProgram({"sh", "-c", "printf '%s\\n' " + shellQuoted(password) + " | " + shellQuoted(server) + " --database " +
                                    shellQuoted(database) + " user add " + shellQuoted(name)})
            .status != 0)
      return "";
  const std::string line =
      process.startForLine({server, "--database", database, "--library", library, "--listen", "127.0.0.1:0"});
  return line.ends_with("/catalog") ? line.substr(0, line.size() - 8) : "";
}

bool startGtk() {
  // The static runs the start once, and its result holds for later calls, a failure too.
  static const bool started = [] {
    if (!gtk_init_check()) return false;
    Gtk::init_gtkmm_internals();
    return true;
  }();
  return started;
}

namespace {

// Repeatable noise from a linear congruential generator: the same seed gives the same bytes, so a
// damaged file is damaged alike in each run. Each byte is bits 16 to 23 of the state; seed 7
// starts with 0x6c.
std::string garbage(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 16);
  }
  return bytes;
}

}  // namespace

std::vector<DatabaseDamage> databaseDamages() {
  // The cut needs a file of more than 20000 bytes, as resizing would lengthen a shorter one. With
  // 4096-byte pages it leaves four whole pages and part of a fifth. The garbage replaces the whole
  // file, so SQLite's header string is lost too.
  return {
      {"truncated", [](const std::string& file) { fs::resize_file(file, 20000); }, "database disk image is malformed"},
      {"garbage", [](const std::string& file) { writeFile(file, garbage(8192, 7)); }, "file is not a database"},
  };
}

bool damageIndexPage(const std::string& file, const std::string& index) {
  sqlite3* db = nullptr;
  int64_t root = 0, pageSize = 0;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "select rootpage, (select page_size from pragma_page_size) from sqlite_master "
                            "where type='index' and name=?";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(statement, 1, index.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      root = sqlite3_column_int64(statement, 0);
      pageSize = sqlite3_column_int64(statement, 1);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  // Both stay 0 when the file can't be opened or the index isn't found, so nothing is written
  // then.
  if (root <= 0 || pageSize <= 0) return false;
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  // SQLite numbers pages from 1: root page 5 with 4096-byte pages starts at byte 16384. Opening
  // for both reading and writing keeps the rest of the file.
  out.seekp((root - 1) * pageSize);
  const std::string bytes = garbage(4096, 11);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Only the first statement in sql is run. A NULL in the column, an SQL error and a result without
// rows all come back as an empty string.
std::string libraryScalar(const std::string& sql) {
  DbUtils db;
  sqlite3_stmt* statement = nullptr;
  std::string value;
  if (sqlite3_prepare_v2(db.connection(), sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
    value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  sqlite3_finalize(statement);
  return value;
}

// Binds to port 0, so the kernel chooses the port, and reads the number back with getsockname().
// The caller owns the returned descriptor and closes it.
int listenOnLoopback(int backlog, int& port) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, backlog);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}
