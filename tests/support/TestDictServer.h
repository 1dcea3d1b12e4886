// A DICT server for tests: the real dictd on a free 127.0.0.1 port, serving one tiny
// database that dictfmt builds in a temporary folder from the given headwords and
// definitions. The server is stopped and its folder removed when the object goes.
#pragma once

#include <map>
#include <string>

class TestDictServer {
 public:
  // headword -> definition (its lines separated by "\n").
  explicit TestDictServer(const std::map<std::string, std::string>& words);
  ~TestDictServer();
  TestDictServer(const TestDictServer&) = delete;
  TestDictServer& operator=(const TestDictServer&) = delete;

  // True once dictd accepts connections.
  bool running() const { return running_; }
  // "127.0.0.1:PORT".
  std::string address() const;

  static constexpr const char* kDatabase = "leafwright";
  static constexpr const char* kDatabaseName = "Leafwright test words";

 private:
  std::string folder_;
  int port_ = 0;
  int pid_ = 0;
  bool running_ = false;
};

// A loopback port that nothing listens on at the time of the call.
int freeLoopbackPort();

// A server that hangs: connections to it on 127.0.0.1 succeed and are never answered.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string address() const;

 private:
  struct State;
  State* state_;
};
