// The two stores the server tests run on, and the one PostgreSQL cluster of a test process.
#pragma once

#include "PostgresCluster.h"

#include <gtest/gtest.h>

#include <string>

enum class Backend { Sqlite, Postgres };

inline std::string nameOf(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// Started at the first use, stopped when the process ends: starting one takes a second or
// two, and the cases of a process share it with a database each.
inline PostgresCluster& cluster() {
  static PostgresCluster instance;
  return instance;
}
