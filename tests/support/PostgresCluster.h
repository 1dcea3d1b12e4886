// A throw-away PostgreSQL cluster for tests and benchmarks: initdb and pg_ctl of Debian's
// postgresql package in a temporary folder, reached on a Unix socket there only (no TCP),
// stopped and removed at the end (or by the next cluster, when its test process was killed).
// The server refuses to run as root, so under root the cluster belongs to the "postgres"
// system user.
#pragma once

#include <string>

class PostgresCluster {
 public:
  PostgresCluster();
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  // Whether the cluster runs; why() says what failed when not.
  bool running() const { return running_; }
  const std::string& why() const { return why_; }
  // libpq's URL of the cluster's "postgres" database.
  std::string url() const;
  // A new empty database's URL (each test its own rows); empty when it could not be made.
  std::string newDatabase();

 private:
  bool run(const std::string& command);
  void stopAbandoned();
  std::string folder_;
  std::string bin_;
  std::string asUser_;
  std::string why_;
  bool running_ = false;
  int databases_ = 0;
};
