// leafwright-server: the catalog and synchronisation server for Leafwright libraries.
//   leafwright-server [OPTIONS]                      serve
//   leafwright-server user add|passwd|remove NAME    manage logins (the password is read from
//   leafwright-server user list                      standard input, asked twice on a terminal)
#include "Accounts.h"
#include "LeafwrightServer.h"
#include "ServerConfig.h"
#include "ServerStore.h"

#include <glib.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

// States the default address and database in words, so a change to those in ServerConfig has to be
// repeated here.
const char kHelp[] =
    "Usage: leafwright-server [OPTIONS]\n"
    "       leafwright-server [OPTIONS] user add|passwd|remove NAME\n"
    "       leafwright-server [OPTIONS] user list\n"
    "\n"
    "Serves the EPUB files of library folders as a catalog (the Leafwright feed dialect under\n"
    "/catalog, OPDS 1.2 under /opds) and keeps each user's reading positions, bookmarks and\n"
    "notes (/api/sync_reading_info.php). Every request needs the login of a user made with\n"
    "`user add`. Send logins over TLS only: give a certificate and key, or serve on 127.0.0.1\n"
    "behind a reverse proxy that terminates TLS.\n"
    "\n"
    "Options (each also a key of the [server] group of the --config file; options win):\n"
    "  --config FILE            an INI file with a [server] group\n"
    "  --listen HOST:PORT       address to listen on (default 127.0.0.1:8080; [::]:8080 for all)\n"
    "  --library FOLDER         a folder of EPUB files to serve (repeatable; \";\" between\n"
    "                           folders in the file)\n"
    "  --database DB            an SQLite file (default: ~/.local/share/leafwright-server/\n"
    "                           leafwright-server.sqlite) or a postgresql:// URL\n"
    "  --tls-certificate FILE   PEM certificate (chain); with --tls-key, serve HTTPS\n"
    "  --tls-key FILE           PEM private key of the certificate\n"
    "  --public-url URL         the address clients use, when a reverse proxy is in front\n"
    "  --threads N              worker threads for logins and synchronisation (0: one per core)\n"
    "  --help                   this text\n"
    "\n"
    "A password is read from standard input (one line); on a terminal it is asked twice,\n"
    "unshown. It never goes on the command line.\n";

// Status 2 stands for a bad command line or configuration; failures in the work itself return 1.
int usage(const std::string& problem) {
  fprintf(stderr, "leafwright-server: %s\nTry leafwright-server --help.\n", problem.c_str());
  return 2;
}

// Prompts and hides typing only when standard input is a terminal; piped input is read silently.
// The prompt goes to stderr, which keeps stdout for results. Gives nothing at the end of input,
// but an empty string for an empty line.
std::optional<std::string> readLine(bool hidden, const char* prompt) {
  termios saved{};
  const bool terminal = hidden && isatty(STDIN_FILENO);
  if (terminal) {
    fputs(prompt, stderr);
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Only the echo goes off; line editing, such as backspace, still works.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  bool read = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    // Restored before the result is looked at, or an end of input at the prompt would leave the
    // user's shell without echo.
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    fputs("\n", stderr);
  }
  if (!read) return std::nullopt;
  // getline drops only the line feed, so a line ending in CR LF would otherwise add a CR to the
  // password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> askPassword() {
  std::optional<std::string> password = readLine(true, "Password: ");
  // Piped input supplies a single line, so only a terminal is asked again.
  if (password && isatty(STDIN_FILENO)) {
    std::optional<std::string> again = readLine(true, "Again: ");
    // An end of input at the second prompt counts as a mismatch.
    if (!again || *again != *password) {
      fprintf(stderr, "leafwright-server: the passwords differ\n");
      return std::nullopt;
    }
  }
  if (!password || password->empty()) {
    fprintf(stderr, "leafwright-server: no password given\n");
    return std::nullopt;
  }
  return password;
}

// Carries out one user command and returns the exit status. main has already checked that words[0]
// is "user"; a bare "user" has size 1 and gets the usage message, because the size test comes
// before words[1] is read.
int manageUsers(ServerStore& store, const std::vector<std::string>& words) {
  if (words.size() == 2 && words[1] == "list") {
    for (const std::string& name : store.userNames()) printf("%s\n", name.c_str());
    return 0;
  }
  if (words.size() != 3 || (words[1] != "add" && words[1] != "passwd" && words[1] != "remove"))
    return usage("user add|passwd|remove NAME, or user list");
  const std::string& name = words[2];
  // Checked before the password is asked for, and for remove and passwd as well as add.
  if (name.empty() || name.find(':') != std::string::npos || !g_utf8_validate(name.c_str(), -1, nullptr))
    return usage("a user name is UTF-8 text without \":\"");
  ServerStore::UserChange change;
  if (words[1] == "remove") {
    change = store.removeUser(name);
  } else {
    std::optional<std::string> password = askPassword();
    if (!password) return 1;
    std::optional<std::string> hash = Accounts::hashPassword(*password);
    // Wipes this copy of the password as soon as the hash is made, ahead of the failure return.
    // Unlike a plain memset, sodium_memzero is not optimized away.
    sodium_memzero(password->data(), password->size());
    if (!hash) {
      fprintf(stderr, "leafwright-server: the password could not be hashed\n");
      return 1;
    }
    // Only passwd replaces, so add cannot overwrite the password of an existing user.
    change = store.putUser(name, *hash, words[1] == "passwd");
  }
  // Exists can come only from add, Missing only from passwd or remove. Failed leaves the switch
  // for the message below it.
  switch (change) {
    case ServerStore::UserChange::Done: return 0;
    case ServerStore::UserChange::Exists: fprintf(stderr, "leafwright-server: %s exists\n", name.c_str()); return 1;
    case ServerStore::UserChange::Missing: fprintf(stderr, "leafwright-server: no user %s\n", name.c_str()); return 1;
    case ServerStore::UserChange::Failed: break;
  }
  fprintf(stderr, "leafwright-server: the database refused the change\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  ServerConfig config;
  std::vector<std::string> words;
  // Held back until the whole line is read, so that options win over the file even when they stand
  // before --config.
  std::vector<std::pair<std::string, std::string>> options;
  std::string configFile;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      fputs(kHelp, stdout);
      return 0;
    }
    // A single dash does not make an option: "-x" becomes a word and is refused later as a
    // command.
    if (argument.rfind("--", 0) != 0) {
      words.push_back(argument);
      continue;
    }
    std::string name = argument.substr(2), value;
    // Both "--name=value" and "--name value" work. The first "=" splits, so "--database=a=b" gives
    // database the value "a=b". In the second form the next argument is taken whatever it looks
    // like.
    size_t equals = name.find('=');
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return usage("--" + name + " needs a value");
    }
    if (name == "config") {
      configFile = value;
    } else {
      options.emplace_back(name, value);
    }
  }
  std::string why;
  if (!configFile.empty() && !config.load(configFile, &why)) return usage(why);
  for (const auto& [name, value] : options)
    if (!config.set(name, value, &why)) return usage(why);
  // Filled in only after the file and the options have both left it empty.
  if (config.database.empty()) config.database = ServerConfig::defaultDatabase();
  // libsodium must be started before its other functions are used. It returns 1 when already
  // started, so only a negative result is a failure.
  if (sodium_init() < 0) {
    fprintf(stderr, "leafwright-server: libsodium cannot start\n");
    return 1;
  }
  // Refused before the store is opened, since opening it can create the database file.
  if (!words.empty() && words[0] != "user") return usage("unknown command: " + words[0]);

  std::unique_ptr<ServerStore> store = ServerStore::open(config.database, &why);
  if (!store) {
    fprintf(stderr, "leafwright-server: %s\n", why.c_str());
    return 1;
  }
  // User commands end here, without reading the library folders or opening a port.
  if (!words.empty()) return manageUsers(*store, words);

  std::vector<std::string> failures, skipped;
  std::vector<FolderBook> books = FolderBook::readFolders(config.libraries, &failures, &skipped);
  for (const std::string& failure : failures) fprintf(stderr, "leafwright-server: cannot read %s\n", failure.c_str());
  // One unreadable folder or file stops the start, after all failures have been printed; skipped
  // files are only reported.
  if (!failures.empty()) return 1;
  for (const std::string& path : skipped) fprintf(stderr, "leafwright-server: %s left out (no EPUB file, or a second file of its name)\n", path.c_str());
  // Taken now because books is moved into the server on the next line.
  size_t count = books.size();
  // Declared after store and so destroyed before it, as the server is given a reference to the
  // store.
  LeafwrightServer server(config, *store, std::move(books));
  if (!server.listen(&why)) {
    fprintf(stderr, "leafwright-server: %s\n", why.c_str());
    return 1;
  }
  printf("%s/catalog\n", server.base().c_str());
  // Output to a pipe is buffered, so without the flush a program waiting for the address might not
  // see it while the server runs.
  fflush(stdout);
  fprintf(stderr, "leafwright-server: serving %zu books to %zu users at %s (OPDS 1.2: %s/opds)\n", count,
          store->userNames().size(), server.base().c_str(), server.base().c_str());
  if (store->userNames().empty())
    fprintf(stderr, "leafwright-server: no users yet: add one with `leafwright-server user add NAME`\n");
  server.run();
  return 0;
}
