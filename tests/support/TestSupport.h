// Shared helpers for Leafwright's tests: a fresh LEAFWRIGHT_HOME per test, the third-party
// corpus files kept in tests/fixtures, running leafwright-tool, and small ZIP packages built on the fly.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// Points LEAFWRIGHT_HOME at a new temporary folder for its lifetime and removes it after.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// A file of tests/fixtures (third-party files listed in its SOURCES.md), by relative path.
std::string corpusPath(const std::string& relative);
std::string readFile(const std::string& path);
// The process ids of the web engine's page processes below this process (they run inside a
// sandbox launcher).
std::set<int> webProcesses();
// A PNG of width x height in one colour (RGBA).
std::string pngBytes(int width, int height, unsigned rgba = 0x3366ccff);
// A valid PNG of a few kilobytes that declares width x height pixels (1-bit grey, all black):
// a decompression bomb when decoded whole.
std::string declaredHugePng(int width, int height);
// The most memory this process has held so far (its peak resident size), in KB.
long peakMemoryKb();
// Under AddressSanitizer freed blocks wait in its quarantine before they are reused, so a
// buffer that grows by doubling keeps every size it grew through: peaks of such work are
// not the program's own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
bool writeFile(const std::string& path, const std::string& bytes);
// A TCP socket listening on 127.0.0.1 at a free port (set in port) with backlog.
int listenOnLoopback(int backlog, int& port);

// Entries of a ZIP archive to write, in order: name to bytes.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;
bool writeZip(const std::string& path, const ZipEntries& entries);

struct ToolResult {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs leafwright-tool with args under the current environment.
ToolResult runTool(const std::vector<std::string>& args);
// Runs leafwright-tool with each command line and expects the refusal of a bad one: status
// 2, a usage line starting with "usage: leafwright-tool " + usage on stderr, nothing on stdout.
void expectUsageErrors(const std::vector<std::vector<std::string>>& commandLines, const std::string& usage = "");
// text quoted for a POSIX shell's command line.
std::string shellQuoted(const std::string& text);
// Runs a program (looked up in PATH) with its arguments under the current environment.
ToolResult runProgram(const std::vector<std::string>& argv);

// A child process that the test starts and ends itself (SIGTERM, then it is waited for).
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();
  // Starts argv (searched in PATH) with env (nullptr: this process's); input and output,
  // when given, receive its standard input and output pipes.
  bool start(const std::vector<std::string>& argv, char** env, int* input, int* output);
  // Starts argv as start() does and reads the first line it writes (a server's address),
  // without its newline; empty when it did not start or wrote none.
  std::string startForLine(const std::vector<std::string>& argv, char** env = nullptr);
  // Waits for the process to end by itself: its exit status, -1 when a signal ended it or
  // none was started.
  int wait();

 private:
  int pid_ = 0;
};

// A session bus of the test's own (a dbus-daemon it starts), for the real processes it runs:
// the environment names it while it lives, so that two instances of the application meet
// each other and nothing of another test.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  bool started() const { return started_; }

 private:
  ChildProcess daemon_;
  std::string previous_;
  bool hadPrevious_ = false;
  bool started_ = false;
};

// The leafwright-tool binary of this build.
std::string toolPath();

// Starts leafwright-tool serve-catalog over folder on a free port as process; the home URL
// it prints, empty when it did not start.
std::string startServeCatalog(ChildProcess& process, const std::string& folder);

// Starts leafwright-server of this build as process, on a free port of 127.0.0.1, over the
// SQLite file database and the EPUB folder library, with the users given (name, password);
// its base URL ("http://127.0.0.1:PORT"), empty when it did not start.
std::string startLeafwrightServer(ChildProcess& process, const std::string& database, const std::string& library,
                                  const std::vector<std::pair<std::string, std::string>>& users);

// Collects log lines while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  bool contains(const std::string& fragment) const;

 private:
  struct State;
  State* state_;
};

// Starts GTK (and gtkmm) on the test display once per process; false when there is none.
bool startGtk();

// The first column of the first row of sql on the current library's database (DbUtils),
// as text; empty when there is none.
std::string libraryScalar(const std::string& sql);

// Breakages of a library database file that a test makes in place, each with (a part of)
// SQLite's reason for it: cut short, and overwritten with garbage. Each applies to a closed
// file, whose write-ahead log has gone into it.
struct DatabaseDamage {
  std::string name;
  std::function<void(const std::string& file)> apply;
  std::string reason;
};
std::vector<DatabaseDamage> databaseDamages();
// Writes 4 KB of garbage over the root page of the named index (its sqlite_master rootpage)
// of the closed database file; false when the file has no such index.
bool damageIndexPage(const std::string& file, const std::string& index);

// Iterates the default main context until done() or timeoutMs passes; true when done.
bool spinMainLoopUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Stores a probe password under "catalogPassword". Inside a private test session bus (never
// a desktop's own, which lives under /run/user) where the Secret Service has no unlocked
// keyring, it first puts an unlocked keyring daemon in place. False when no store can be had.
bool passwordStoreWorks();
// Deletes the Secret Service's default collection (a desktop without a "login" keyring);
// only inside a private test session bus. passwordStoreWorks() puts one in place again.
bool dropDefaultKeyring();
