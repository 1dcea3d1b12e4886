/*
 * Builds a small database with dictfmt, writes a dictd configuration beside it, starts dictd and
 * polls its port until a connection succeeds. If the folder, the database or the process can't be
 * made, the constructor returns early with running() false, and the destructor still clears up
 * whatever exists. Both servers get their port from one helper that binds a socket: dictd is given
 * the number after that socket is closed, while SilentServer keeps its socket open and listening.
 */
#include "TestDictServer.h"

#include "TestSupport.h"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// A socket bound to a free loopback port; -1 when none could be had.
int boundLoopbackSocket(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address holds port 0, so bind() lets the kernel pick a free one and getsockname() has to
  // read it back. port is set only on success.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Falls back to /usr/sbin, which is often missing from an ordinary user's PATH. The fallback path
// isn't checked, so an absent program shows only when it is run.
std::string findProgram(const char* name) {
  gchar* found = g_find_program_in_path(name);
  std::string path = found ? found : std::string("/usr/sbin/") + name;
  g_free(found);
  return path;
}

}  // namespace

int freeLoopbackPort() {
  int port = 0;
  int fd = boundLoopbackSocket(port);
  if (fd >= 0) close(fd);
  return port;
}

TestDictServer::TestDictServer(const std::map<std::string, std::string>& words) {
  gchar* folder = g_dir_make_tmp("leafwright-dict-XXXXXX", nullptr);
  if (!folder) return;
  folder_ = folder;
  g_free(folder);
  // dictd started as root serves as its own user, which must read the database.
  chmod(folder_.c_str(), 0755);

  std::string source;
  // The form dictfmt reads with -c5: five underscores and a blank line announce a headword, and
  // its definition runs to the next such mark. "cat" with "A pet" becomes "_____\n\ncat\nA pet\n".
  for (const auto& [headword, definition] : words) source += "_____\n\n" + headword + "\n" + definition + "\n";
  writeFile(folder_ + "/words.txt", source);
  const std::string base = folder_ + "/" + kDatabase;
  const std::string format = shellQuoted(findProgram("dictfmt")) + " -c5 --utf8 --quiet -s " + shellQuoted(kDatabaseName) +
                             " " + shellQuoted(base) + " < " + shellQuoted(folder_ + "/words.txt");
  int status = -1;
  const char* formatArgv[] = {"/bin/sh", "-c", format.c_str(), nullptr};
  if (!g_spawn_sync(nullptr, const_cast<char**>(formatArgv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                    nullptr, &status, nullptr) ||
      status != 0)
    return;
  chmod((base + ".dict").c_str(), 0644);
  chmod((base + ".index").c_str(), 0644);

  port_ = freeLoopbackPort();
  writeFile(folder_ + "/dictd.conf", "global { listen_to 127.0.0.1 port " + std::to_string(port_) +
                                         " pid_file \"" + folder_ + "/dictd.pid\" }\n"
                                         "access { allow * }\n"
                                         "database " + kDatabase + " { data \"" + base + ".dict\" index \"" + base +
                                         ".index\" }\n");
  const std::string dictd = findProgram("dictd");
  const std::string config = folder_ + "/dictd.conf";
  // nodetach keeps dictd a direct child, so pid_ is the server itself and the destructor can
  // signal and reap it.
  const char* argv[] = {dictd.c_str(), "-c", config.c_str(), "-d", "nodetach", "--locale", "C.UTF-8", nullptr};
  GPid pid = 0;
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                     GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &pid, nullptr))
    return;
  pid_ = pid;
  // At most 100 tries with 50 ms after each failure, about 5 seconds; a server that is up at the
  // third try costs 100 ms.
  for (int i = 0; i < 100 && !running_; ++i) {
    running_ = accepts(port_);
    if (!running_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TestDictServer::~TestDictServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waiting first means dictd has gone before its database and pid file are removed.
    waitpid(pid_, nullptr, 0);
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string TestDictServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

struct SilentServer::State {
  int fd = -1;
  int port = 0;
};

SilentServer::SilentServer() : state_(new State) {
  // The kernel completes the handshake for a listening socket, so clients connect, send,
  // and wait for an answer that never comes.
  state_->fd = boundLoopbackSocket(state_->port);
  // Nothing accepts these connections, so they stay in the backlog; a test should hold only a few
  // at once.
  if (state_->fd >= 0) listen(state_->fd, 8);
}

SilentServer::~SilentServer() {
  if (state_->fd >= 0) close(state_->fd);
  delete state_;
}

std::string SilentServer::address() const { return "127.0.0.1:" + std::to_string(state_->port); }
