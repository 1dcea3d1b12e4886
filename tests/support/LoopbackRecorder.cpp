/*
 * Runs one thread that accepts connections one at a time, notes the first line of each and
 * replies. The list is shared with the test's thread under mutex_.
 */
#include "LoopbackRecorder.h"
#include "TestSupport.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackRecorder::LoopbackRecorder() {
  listener_ = listenOnLoopback(64, port_);
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      // The 50 ms limit lets the loop notice stop_ when nobody connects.
      if (poll(&waiting, 1, 50) <= 0) continue;
      int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      std::string first;
      pollfd readable{client, POLLIN, 0};
      char buffer[4096];
      // A silent client holds the loop for at most 500 ms and is recorded as "".
      ssize_t got = poll(&readable, 1, 500) > 0 ? read(client, buffer, sizeof buffer) : 0;
      if (got > 0) first.assign(buffer, static_cast<size_t>(got));
      first = first.substr(0, first.find_first_of("\r\n"));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before replying, so a client that has its answer is already listed.
        connections_.push_back(first);
      }
      static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      if (write(client, kReply, sizeof kReply - 1) < 0) {
        // The client went away first; it was recorded all the same.
      }
      close(client);
    }
  });
}

LoopbackRecorder::~LoopbackRecorder() {
  stop_ = true;
  // The thread must end before its listener is closed.
  thread_.join();
  close(listener_);
}

std::string LoopbackRecorder::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackRecorder::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}
