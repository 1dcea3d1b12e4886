// A one-connection HTTP server on 127.0.0.1 for the cases a real server will not produce:
// it reads the request, writes the given reply bytes as they are (a body shorter than it
// announces, or nothing at all), then closes the connection or holds it open until the
// server is destroyed.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class RawHttpServer {
 public:
  RawHttpServer(std::string reply, bool holdOpen);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  // A book URL on this server.
  std::string url(const std::string& id) const;
  // True once the whole reply has been written.
  bool sentAll() const { return sentAll_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> sentAll_{false};
};
