// Small helpers shared by the benchmark programs.
#pragma once

#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

using BenchClock = std::chrono::steady_clock;

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

inline double secondsSince(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

struct ProcessRun {
  double seconds = -1;     // from start to exit; -1 when it could not start or failed
  long maxResidentKb = 0;  // its peak resident memory
};

// Runs argv as a whole process, standard input from input and standard output to
// /dev/null (and standard error too when quiet), under this process's environment; fails
// unless it exits with status 0.
inline ProcessRun runProcess(const std::vector<std::string>& argv, const std::string& input = "/dev/null",
                             bool quiet = false) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  BenchClock::time_point start = BenchClock::now();
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage {};
  ProcessRun run;
  if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return run;
  run.seconds = secondsSince(start);
  run.maxResidentKb = usage.ru_maxrss;
  return run;
}

// runProcess's seconds alone.
inline double runSeconds(const std::vector<std::string>& argv, const std::string& input = "/dev/null") {
  return runProcess(argv, input).seconds;
}

// Runs this program again with args, as a process of its own that measures something and
// prints its seconds on standard output; those seconds, or -1 when it could not run or
// failed.
inline double secondsPrintedByChild(const std::vector<std::string>& args) {
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  std::string program = self ? self : "";
  g_free(self);
  std::vector<char*> argv{program.data()};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                    &status, nullptr))
    return -1;
  double seconds = out ? atof(out) : -1;
  g_free(out);
  return g_spawn_check_wait_status(status, nullptr) ? seconds : -1;
}
