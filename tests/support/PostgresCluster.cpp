/*
 * Creates a temporary database cluster, starts its server and hands out connection URLs for it.
 * Shell commands go through run(), which switches to the postgres user when the process is root.
 * The constructor stops at the first failing step and leaves the reason in why_, and the
 * destructor stops a running server before it removes the folder.
 */
#include "PostgresCluster.h"

#include "TestSupport.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The newest installed server's programs folder.
std::string serverPrograms() {
  std::string newest;
  std::error_code error;
  for (fs::directory_iterator it("/usr/lib/postgresql", error), end; !error && it != end; it.increment(error))
    if (fs::exists(it->path() / "bin" / "initdb") && it->path().string() > newest) newest = it->path().string();
  return newest.empty() ? "" : newest + "/bin";
}

}  // namespace

PostgresCluster::PostgresCluster() {
  bin_ = serverPrograms();
  if (bin_.empty()) {
    why_ = "no PostgreSQL server is installed (/usr/lib/postgresql/*/bin/initdb)";
    return;
  }
  // Under /tmp, not the test's home: the postgres user must reach the folder.
  char pattern[] = "/tmp/leafwright-pg-XXXXXX";
  if (!mkdtemp(pattern)) {
    why_ = "no temporary folder";
    return;
  }
  folder_ = pattern;
  // The process id lets a later cluster tell whether this folder still has a living owner.
  writeFile(folder_ + "/owner", std::to_string(getpid()));
  if (geteuid() == 0) {
    asUser_ = "postgres";
    if (!run("chown postgres " + shellQuoted(folder_))) {
      why_ = "the folder cannot be handed to the postgres user";
      return;
    }
  }
  // Has to follow the choice of asUser_, because run() uses it to stop the other servers.
  stopAbandoned();
  const std::string data = folder_ + "/data";
  if (!run(shellQuoted(bin_ + "/initdb") + " -D " + shellQuoted(data) + " -A trust -U leafwright --no-sync -E UTF8 > " +
           shellQuoted(folder_ + "/initdb.log") + " 2>&1")) {
    why_ = "initdb failed (see " + folder_ + "/initdb.log)";
    return;
  }
  // The empty listen_addresses turns TCP off, and -k puts the socket in the folder. Giving up
  // durability is fine for data that is thrown away.
  const std::string options = "-k " + folder_ + " -c listen_addresses= -c fsync=off -c synchronous_commit=off " +
                              "-c max_connections=300";
  running_ = run(shellQuoted(bin_ + "/pg_ctl") + " -D " + shellQuoted(data) + " -o " + shellQuoted(options) + " -w -t 60 -l " +
                 shellQuoted(folder_ + "/server.log") + " start > /dev/null 2>&1");
  if (!running_) why_ = "pg_ctl start failed (see " + folder_ + "/server.log)";
}

PostgresCluster::~PostgresCluster() {
  // Immediate mode skips the orderly shutdown, which is pointless for a folder about to be
  // deleted.
  if (running_) run(shellQuoted(bin_ + "/pg_ctl") + " -D " + shellQuoted(folder_ + "/data") + " -m immediate -w stop > /dev/null 2>&1");
  if (!folder_.empty()) {
    std::error_code error;
    fs::remove_all(folder_, error);
  }
}

std::string PostgresCluster::url() const {
  // The slashes of the socket folder are escaped too, so "/tmp/x" becomes "%2Ftmp%2Fx" in the
  // query.
  gchar* host = g_uri_escape_string(folder_.c_str(), nullptr, FALSE);
  std::string url = std::string("postgresql:///postgres?host=") + host + "&user=leafwright";
  g_free(host);
  return url;
}

std::string PostgresCluster::newDatabase() {
  // The counter advances even when createdb fails, so a name is not tried twice.
  const std::string name = "test" + std::to_string(++databases_);
  if (!running_ || !run(shellQuoted(bin_ + "/createdb") + " -h " + shellQuoted(folder_) + " -U leafwright " + name))
    return "";
  std::string database = url();
  database.replace(database.find("/postgres?"), 10, "/" + name + "?");
  return database;
}

bool PostgresCluster::run(const std::string& command) {
  // chown needs root and so keeps the current user. Other commands are quoted once more, to reach
  // the inner shell as a single argument with their redirections intact.
  const std::string line = asUser_.empty() || command.rfind("chown", 0) == 0
                               ? command
                               : "runuser -u " + asUser_ + " -- sh -c " + shellQuoted(command);
  // Spawned with every descriptor above 2 closed: the server pg_ctl leaves running must not
  // hold what the test was given (a lock file a landing script holds, a pipe a runner waits on).
  const gchar* argv[] = {"sh", "-c", line.c_str(), nullptr};
  gint status = 0;
  // Succeeds only if the shell could be started and also exited with status 0.
  return g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                      nullptr, &status, nullptr) &&
         g_spawn_check_wait_status(status, nullptr);
}

void PostgresCluster::stopAbandoned() {
  // A test process that was killed (a timeout, a crash) leaves its cluster running: the next
  // cluster stops those whose owner is gone.
  std::error_code error;
  for (fs::directory_iterator it("/tmp", error), end; !error && it != end; it.increment(error)) {
    const std::string folder = it->path().string();
    if (it->path().filename().string().rfind("leafwright-pg-", 0) != 0 || folder == folder_) continue;
    long owner = atol(readFile(folder + "/owner").c_str());
    // Signal 0 only tests whether the process exists. ESRCH alone proves that it is gone; EPERM
    // means it lives under another user. Text without a number reads as 0 and is skipped, as kill
    // would take 0 for the caller's own process group.
    if (owner <= 0 || kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
    run(shellQuoted(bin_ + "/pg_ctl") + " -D " + shellQuoted(folder + "/data") + " -m immediate -w stop > /dev/null 2>&1");
    fs::remove_all(folder, error);
    // The loop also ends on this error, so a failed removal must not stop the scan.
    error.clear();
  }
}
