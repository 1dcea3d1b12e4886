// DictClient: looks a word up on a DICT server (RFC 2229, e.g. dictd) over a GIO socket,
// in every database the server has, and reports the definitions once.
//
// A lookup runs on the main loop and always ends: the whole exchange has a deadline, and
// at most maxAnswerBytes of the server's answer are read (the definitions read by then are
// reported, marked truncated). The word is sent as one quoted argument; line breaks and
// other control characters in it become spaces, so a word can never add a command.
//
// After cancel(), or once the client is destroyed, the callback is not called. Main
// thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct DictDefinition {
  std::string word;          // the headword as the database writes it
  std::string database;      // the database's short name
  std::string databaseName;  // its description
  std::string text;          // the definition, lines joined with "\n"
};

struct DictAnswer {
  enum class Status {
    Found,      // at least one definition
    NotFound,   // the server answered that no database knows the word
    NoServer,   // nothing accepted the connection
    TimedOut,   // the exchange did not end before the deadline
    Failed,     // the server refused the request or answered something unreadable
  };
  Status status = Status::Failed;
  std::vector<DictDefinition> definitions;
  bool truncated = false;  // the answer was longer than the bound and was cut
};

class DictClient {
 public:
  static constexpr uint16_t kDefaultPort = 2628;
  static constexpr std::chrono::milliseconds kDefaultTimeout{5000};
  static constexpr size_t kDefaultMaxAnswerBytes = 256 * 1024;

  // server: "host" or "host:port" ("[::1]:2628" for an IPv6 address); the port defaults
  // to 2628.
  explicit DictClient(std::string server, std::chrono::milliseconds timeout = kDefaultTimeout,
                      size_t maxAnswerBytes = kDefaultMaxAnswerBytes);
  ~DictClient();
  DictClient(const DictClient&) = delete;
  DictClient& operator=(const DictClient&) = delete;

  // Starts a lookup of word; a lookup still running is cancelled first. done is called
  // once, from the main loop, never from inside define.
  void define(const std::string& word, std::function<void(const DictAnswer&)> done);
  void cancel();

  // The command line for word: DEFINE in all databases with the word quoted, CRLF ended.
  static std::string defineCommand(std::string_view word);
  // Reads a server transcript (banner, DEFINE answer, optionally the QUIT answer). complete
  // is false when the transcript was cut at the bound; a cut transcript reports the
  // definitions it holds in full or in part.
  static DictAnswer parseAnswer(std::string_view transcript, bool complete);

 private:
  struct Lookup;

  std::string server_;
  std::chrono::milliseconds timeout_;
  size_t maxAnswerBytes_;
  std::shared_ptr<Lookup> lookup_;
};
