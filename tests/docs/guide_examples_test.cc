// SPDX-License-Identifier: GPL-3.0-or-later
// The guide's examples of the diagnostic line (docs/usage.md, "The diagnostic line") are what
// the real binary says in those cases, on a sample DOSBox board in place of /srv/dosbox/c: a DOS
// path on a drive without its variable, LASTCALL.BBS held by another program, and binkd's history
// files read without TALLYBOX_HISTORY.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace tb::testing {
namespace {

const std::string kGuideBoard = "/srv/dosbox/c";

// The lines of the code block under the guide's "### The diagnostic line".
std::vector<std::string> GuideExamples() {
  std::istringstream guide(ReadFile(std::string(TALLYBOX_SOURCE_DIR) + "/docs/usage.md"));
  std::vector<std::string> examples;
  bool in_section = false, in_block = false;
  for (std::string line; std::getline(guide, line);) {
    if (line.starts_with("#")) in_section = line == "### The diagnostic line";
    if (!in_section) continue;
    if (line == "```") {
      if (in_block) break;
      in_block = true;
    } else if (in_block) {
      examples.push_back(line);
    }
  }
  return examples;
}

struct Board {
  TempDir dir;
  std::string drive_c = dir / "c";
  explicit Board(std::vector<std::string> options = {}) {
    options.push_back(drive_c);
    const RunResult made =
        RunBinary(std::string(TALLYBOX_TOOLS_DIR) + "/make_board", {options, {}, ""});
    EXPECT_EQ(made.exit_code, 0) << made.err;
  }
  RunResult Run(std::map<std::string, std::string> env) const {
    env["PATH"] = "/usr/bin:/bin";
    return RunBinary(TALLYBOX_BIN, {{"quiet"}, env, dir.path()});
  }
};

TEST(GuideExamples, DiagnosticLinesAreWhatTheRunsSay) {
  const std::vector<std::string> examples = GuideExamples();
  ASSERT_EQ(examples.size(), 3u);
  // Each example's run: its board, and the diagnostic line it ended with.
  std::vector<std::pair<std::string, std::string>> runs;
  {
    // The worked example's variables, without TALLYBOX_DRIVE_C.
    Board board;
    const RunResult run = board.Run({{"RA", "C:\\RA"}, {"TALLYSYS", board.drive_c + "/FD"}});
    EXPECT_EQ(run.exit_code, 247);
    runs.emplace_back(board.drive_c, DiagnosticOf(run.err));
  }
  {
    Board board;
    const int fd = open((board.drive_c + "/RA/LASTCALL.BBS").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const RunResult run = board.Run({{"TALLYBOX_DRIVE_C", board.drive_c},
                                     {"RA", board.drive_c + "/RA"},
                                     {"TALLYSYS", board.drive_c + "/FD"}});
    close(fd);
    EXPECT_EQ(run.exit_code, 250);
    runs.emplace_back(board.drive_c, DiagnosticOf(run.err));
  }
  {
    Board board({"--binkd"});
    const RunResult run = board.Run({{"TALLYBOX_DRIVE_C", board.drive_c},
                                     {"RA", board.drive_c + "/RA"},
                                     {"TALLYSYS", board.drive_c + "/FD"}});
    EXPECT_EQ(run.exit_code, 100);
    runs.emplace_back(board.drive_c, DiagnosticOf(run.err));
  }
  for (std::size_t i = 0; i < examples.size(); ++i) {
    std::string expected = examples[i];
    ReplaceAll(expected, kGuideBoard, runs[i].first);
    EXPECT_EQ(runs[i].second, expected);
  }
}

}  // namespace
}  // namespace tb::testing
