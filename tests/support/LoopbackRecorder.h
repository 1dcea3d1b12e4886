// A listener on 127.0.0.1 (a free port) that records every connection made to it and the
// first line of what each sends (an HTTP request line, a WebSocket upgrade), answering
// each with an empty 200 response. Tests that must prove nothing reaches the network point
// hostile content at it and expect it to have seen nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackRecorder {
 public:
  LoopbackRecorder();
  ~LoopbackRecorder();
  LoopbackRecorder(const LoopbackRecorder&) = delete;
  LoopbackRecorder& operator=(const LoopbackRecorder&) = delete;

  // "http://127.0.0.1:PORT" + path.
  std::string url(const std::string& path) const;
  int port() const { return port_; }
  // Every connection so far, as the first line it sent ("" for one that sent nothing).
  std::vector<std::string> connections() const;

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> connections_;
};
