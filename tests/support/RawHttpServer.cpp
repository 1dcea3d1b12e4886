/*
 * Serves one scripted reply from a background thread: the constructor binds a loopback port and
 * starts the thread, which accepts a single client, and the destructor ends and joins it.
 */
#include "RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

RawHttpServer::RawHttpServer(std::string reply, bool holdOpen) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Port 0 lets the system pick a free port, which getsockname reads back for url().
  listen(listener_, 1);
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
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

// stop_ ends the hold-open loop and shutdown wakes a thread still waiting in accept; both must
// precede join, which would otherwise wait forever.
RawHttpServer::~RawHttpServer() {
  stop_ = true;
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  thread_.join();
}

std::string RawHttpServer::url(const std::string& id) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/books/get.php?id=" + id;
}
