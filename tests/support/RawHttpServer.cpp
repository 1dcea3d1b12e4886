/*
 * Serves one scripted reply from a background thread: the constructor opens the port and starts
 * the thread, the destructor ends it and waits.
 */
#include "RawHttpServer.h"
#include "TestSupport.h"

#include <sys/socket.h>
#include <unistd.h>

RawHttpServer::RawHttpServer(std::string reply, bool holdOpen) {
  listener_ = listenOnLoopback(1, port_);
  thread_ = std::thread([this, reply = std::move(reply), holdOpen] {
    int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    char request[4096];
    if (read(client, request, sizeof request) > 0 && write(client, reply.data(), reply.size()) >= 0) {
      sentAll_ = true;
      while (holdOpen && !stop_) usleep(10000);
    }
    close(client);
  });
}

RawHttpServer::~RawHttpServer() {
  stop_ = true;
  // On Linux this wakes a thread still blocked in accept, whose negative result makes it return,
  // so the join below can finish.
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  thread_.join();
}

std::string RawHttpServer::url(const std::string& id) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/books/get.php?id=" + id;
}
