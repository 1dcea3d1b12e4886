// The database connections of one server store, kept for reuse: each call takes one (an idle
// one that is still usable, else a new one) for its length and gives it back, so that many
// threads work at once without opening a connection per request. Connection is a handle
// (sqlite3*, PGconn*); open, usable and close are the database's own calls.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

template <typename Connection>
class ConnectionPool {
 public:
  using Open = std::function<Connection(std::string* why)>;
  using Usable = std::function<bool(Connection)>;
  using Close = std::function<void(Connection)>;

  ConnectionPool(Open open, Usable usable, Close close)
      : open_(std::move(open)), usable_(std::move(usable)), close_(std::move(close)) {}
  ~ConnectionPool() {
    for (Connection connection : idle_) close_(connection);
  }
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Nothing (null), with why, when no connection could be opened.
  Connection take(std::string* why) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (!idle_.empty()) {
        Connection connection = idle_.back();
        idle_.pop_back();
        if (usable_(connection)) return connection;
        close_(connection);
      }
    }
    return open_(why);
  }
  void giveBack(Connection connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(connection);
  }

  // One connection for a scope; get() is null when none could be opened.
  class Lease {
   public:
    explicit Lease(ConnectionPool& pool) : pool_(pool), connection_(pool.take(nullptr)) {}
    ~Lease() {
      if (connection_) pool_.giveBack(connection_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection get() const { return connection_; }

   private:
    ConnectionPool& pool_;
    Connection connection_;
  };

 private:
  Open open_;
  Usable usable_;
  Close close_;
  std::mutex mutex_;
  std::vector<Connection> idle_;
};
