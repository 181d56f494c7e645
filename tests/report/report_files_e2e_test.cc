// SPDX-License-Identifier: GPL-3.0-or-later
// Complete runs of the real binaries on a sample board (tools/make_board) whose CONFIG.RA holds
// DOS paths: DisplayDir C:\RA\TXT\ ends in a backslash, so the file names carry two separators
// in a row. Yesterday's files, spelled in lower case and longer than today's, are replaced
// under their own spelling; both builds and both modes write the same pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tests/support/run_binary.h"

namespace tb::testing {
namespace {

std::map<std::string, std::string> MakeBoard(const std::string& root, int callers) {
  RunOptions options;
  options.env = {{"PATH", "/usr/bin:/bin"}};
  options.args = {"--callers", std::to_string(callers), "--today", "3", root};
  const RunResult made = RunBinary(std::string(TALLYBOX_TOOLS_DIR) + "/make_board", options);
  EXPECT_EQ(made.exit_code, 0) << made.err;
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
  std::istringstream lines(made.out);
  for (std::string line; std::getline(lines, line);)
    if (const std::size_t eq = line.find('='); eq != std::string::npos)
      env[line.substr(0, eq)] = line.substr(eq + 1);
  return env;
}

std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

TEST(ReportFilesE2E, CompleteRunsOnASampleBoard) {
  TempDir root;
  const std::map<std::string, std::string> env = MakeBoard(root.path(), 300);
  ASSERT_EQ(env.count("TALLYBOX_DRIVE_C"), 1u);
  const std::string txt = root / "RA/TXT";
  const std::string yesterday(20000, 'y');

  struct Run {
    const char* binary;
    std::vector<std::string> args;
    std::string asc;
    std::string ans;
  } runs[] = {{TALLYBOX_BIN, {"quiet"}, "", ""},
              {TALLYBOX_BIN, {}, "", ""},
              {TALLYBOX_286_BIN, {"quiet"}, "", ""}};
  for (Run& run : runs) {
    SCOPED_TRACE(std::string(run.binary) + (run.args.empty() ? "" : " quiet"));
    WriteFile(txt + "/tallybox.asc", yesterday);
    WriteFile(txt + "/TALLYBOX.ANS", yesterday);
    RunOptions options;
    options.env = env;
    options.args = run.args;
    const RunResult result = RunBinary(run.binary, options);
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    if (!run.args.empty()) {
      EXPECT_NE(result.err.find("Processing ■■■■■■■\n"), std::string::npos);
    }
    EXPECT_EQ(Listing(txt),
              (std::set<std::string>{"TALLYBOX.ANS", "TALLYBOX.LCK", "tallybox.asc"}));
    run.asc = ReadFile(txt + "/tallybox.asc");
    run.ans = ReadFile(txt + "/TALLYBOX.ANS");
    EXPECT_TRUE(run.asc.ends_with("\r\n\r\nPress [ENTER] To Continue:\x01\r\n"));
    EXPECT_TRUE(run.ans.ends_with(" To Continue:\x01\r\n"));
    EXPECT_EQ(run.asc.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.asc.find("yyyy"), std::string::npos);  // nothing of yesterday's is left
  }
  EXPECT_EQ(runs[0].asc, runs[1].asc);
  EXPECT_EQ(runs[0].ans, runs[1].ans);

  // The callers page lists every row, more than 255, and counts them all.
  const std::string& asc = runs[0].asc;
  const std::string rule = std::string(79, '-') + "\r\n";
  const std::size_t rows_start = asc.find(rule) + rule.size();
  const std::size_t rows_end = asc.find("\r\n\r\nTotal of ", rows_start);
  ASSERT_NE(rows_end, std::string::npos);
  std::size_t rows = 0;
  for (std::size_t at = rows_start; at < rows_end + 2; at = asc.find("\r\n", at) + 2) ++rows;
  EXPECT_GT(rows, 255u);
  const std::string count_line = "\r\n\r\nTotal of " + std::to_string(rows) + " call(s) today.\r\n";
  EXPECT_EQ(asc.substr(rows_end, count_line.size()), count_line);

  // The 80286 build differs in its headings only.
  const std::string heading(
      TB_CP437("        Tallybox Bulletin Board & Mail Callers Summary! ∙ Version 0.06ß"));
  const std::string heading286(
      TB_CP437("     Tallybox Bulletin Board & Mail Callers Summary! (286) ∙ Version 0.06ß"));
  std::string swapped = runs[0].asc;
  for (std::size_t at; (at = swapped.find(heading)) != std::string::npos;)
    swapped.replace(at, heading.size(), heading286);
  EXPECT_EQ(swapped, runs[2].asc);
}

}  // namespace
}  // namespace tb::testing
