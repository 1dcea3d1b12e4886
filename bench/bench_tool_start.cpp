// `leafwright-tool list` on an empty library against the sqlite3 command-line shell running
// the same select on the same database file, both as whole processes taking turns in this
// run: what a command costs to start. Prints the medians of several rounds. Goal: at most
// 3 x the shell.
#include "BenchUtil.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main() {
  char pattern[] = "/tmp/leafwright-bench-XXXXXX";
  std::string scratch = mkdtemp(pattern);
  setenv("LEAFWRIGHT_HOME", scratch.c_str(), 1);
  const std::vector<std::string> tool = {LW_TOOL_PATH, "list"};
  // The first run creates the library; the shell then reads that file.
  if (runSeconds(tool) < 0) {
    fprintf(stderr, "leafwright-tool list failed\n");
    return 1;
  }
  const std::vector<std::string> shell = {
      "sqlite3", scratch + "/Library/database/db",
      "select bookid,title,author,subject,descript,coverfile,addtime,lastreadingtime from books "
      "order by addtime desc"};

  std::vector<double> toolRuns, shellRuns;
  for (int round = 0; round < 31; ++round) {
    toolRuns.push_back(runSeconds(tool));
    shellRuns.push_back(runSeconds(shell));
  }
  std::filesystem::remove_all(scratch);
  double t = median(toolRuns) * 1000, s = median(shellRuns) * 1000;
  if (*std::min_element(toolRuns.begin(), toolRuns.end()) < 0 ||
      *std::min_element(shellRuns.begin(), shellRuns.end()) < 0) {
    fprintf(stderr, "a run failed (is the sqlite3 shell installed?)\n");
    return 1;
  }
  printf("medians of 31 rounds, whole processes, empty library\n");
  printf("sqlite3 shell, same select  %7.2f ms\n", s);
  printf("leafwright-tool list        %7.2f ms  = %.2f x the shell (goal <= 3)\n", t, t / s);
  return 0;
}
