// `leafwright-tool list --json` on libraries of 1,000, 10,000 and 100,000 books against the
// sqlite3 command-line shell writing the same rows (each book with its reading position, in
// the list's order) as JSON from the same database file, both as whole processes taking
// turns in this run. Prints the medians of several rounds and each side's peak memory.
// Goal: at most 2 x the shell at every size, the tool's memory flat in the number of books.
#include "BenchLibrary.h"
#include "BenchUtil.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main() {
  char pattern[] = "/tmp/leafwright-bench-XXXXXX";
  std::string scratch = mkdtemp(pattern);
  const char* const kShellSelect =
      "select b.bookid,b.title,b.author,b.subject,b.descript,b.coverfile,b.addtime,p.chapterindex,"
      "p.chapterpageindex,p.totalpercent,p.chapterpercent,p.chaptertitle from books b left join bookmarks p on "
      "p.id=(select min(id) from bookmarks where bookid=b.bookid and bookmarktype=0) order by b.addtime desc,b.id";
  bool haveShell = runSeconds({"sqlite3", "-version"}) >= 0;
  if (!haveShell) printf("no sqlite3 shell (bash scripts/install-deps.sh installs it): the tool's figures alone\n");
  printf("%8s %12s %12s %7s %12s %12s\n", "books", "shell ms", "tool ms", "ratio", "shell MB", "tool MB");
  for (int books : {1000, 10000, 100000}) {
    std::string home = scratch + "/" + std::to_string(books);
    setenv("LEAFWRIGHT_HOME", home.c_str(), 1);
    {
      DbUtils db;
      db.initDb();
      fillLibrary(db, books);
    }
    const std::vector<std::string> tool = {LW_TOOL_PATH, "list", "--json"};
    const std::vector<std::string> shell = {"sqlite3", "-json", home + "/Library/database/db", kShellSelect};
    const int rounds = books >= 100000 ? 5 : 11;
    std::vector<double> toolRuns, shellRuns;
    long toolKb = 0, shellKb = 0;
    for (int round = 0; round < rounds; ++round) {
      ProcessRun t = runProcess(tool);
      if (t.seconds < 0) {
        fprintf(stderr, "leafwright-tool list --json failed on %d books\n", books);
        return 1;
      }
      toolRuns.push_back(t.seconds);
      toolKb = std::max(toolKb, t.maxResidentKb);
      if (!haveShell) continue;
      ProcessRun s = runProcess(shell);
      shellRuns.push_back(s.seconds);
      shellKb = std::max(shellKb, s.maxResidentKb);
    }
    double t = median(toolRuns) * 1000;
    if (haveShell) {
      double s = median(shellRuns) * 1000;
      printf("%8d %12.1f %12.1f %6.2fx %12.1f %12.1f\n", books, s, t, t / s, shellKb / 1024.0, toolKb / 1024.0);
    } else {
      printf("%8d %12s %12.1f %7s %12s %12.1f\n", books, "-", t, "-", "-", toolKb / 1024.0);
    }
    std::filesystem::remove_all(home);
  }
  printf("goal: tool at most 2 x the shell at every size, tool memory flat in the number of books\n");
  std::filesystem::remove_all(scratch);
  return 0;
}
