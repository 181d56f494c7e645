// SPDX-License-Identifier: GPL-3.0-or-later
// The scheduling files under contrib/ do what the documentation says: the crontab line and the
// systemd service, taken as shipped with only the board's place and the binary's path changed,
// make a complete quiet run of a DOSBox-style sample board (DOS paths in CONFIG.RA, drive C
// through TALLYBOX_DRIVE_C), and the timer starts the service daily.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace tb::testing {
namespace {

const std::string kShippedBoard = "/srv/dosbox/c";
const std::string kShippedBinary = "/usr/local/bin/tallybox";
const std::string kQuietMarks = "Processing \u25A0\u25A0\u25A0\u25A0\u25A0\u25A0\u25A0\n";

std::string Contrib(const std::string& name) {
  return ReadFile(std::string(TALLYBOX_SOURCE_DIR) + "/contrib/" + name);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// A sample board as a DOSBox drive C: RA/CONFIG.RA holding C:\ paths, RA/LASTCALL.BBS, FD/.
struct DosBoxBoard {
  TempDir dir;
  std::string drive_c = dir / "c";
  DosBoxBoard() {
    const RunResult made =
        RunBinary(std::string(TALLYBOX_TOOLS_DIR) + "/make_board", {{drive_c}, {}, ""});
    EXPECT_EQ(made.exit_code, 0) << made.err;
  }
  bool ReportsWritten() const {
    return std::filesystem::is_regular_file(drive_c + "/RA/TXT/TALLYBOX.ASC") &&
           std::filesystem::is_regular_file(drive_c + "/RA/TXT/TALLYBOX.ANS");
  }
};

// key=value settings of a unit file, in order; a key may repeat (Environment=).
std::vector<std::pair<std::string, std::string>> UnitSettings(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> settings;
  for (const std::string& line : Lines(text)) {
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    settings.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return settings;
}

TEST(ContribTest, CronLineMakesAQuietRunOfTheBoardAndLogsItsConsole) {
  std::vector<std::string> entries;
  for (const std::string& line : Lines(Contrib("tallybox.cron")))
    if (!line.empty() && line[0] != '#') entries.push_back(line);
  ASSERT_EQ(entries.size(), 1u);
  std::istringstream fields(entries[0]);
  std::string minute, hour, day, month, weekday;
  fields >> minute >> hour >> day >> month >> weekday;
  EXPECT_EQ(day + month + weekday, "***") << "runs every day";
  EXPECT_EQ(hour + ":" + minute, "23:55");
  std::string command;
  std::getline(fields, command);
  for (const char* name : {"RA=", "TALLYSYS=", "TALLYBOX_DRIVE_C="})
    EXPECT_NE(command.find(name), std::string::npos) << name;

  DosBoxBoard board;
  TempDir home;
  ReplaceAll(command, kShippedBoard, board.drive_c);
  ReplaceAll(command, kShippedBinary, TALLYBOX_BIN);
  // cron runs the command with /bin/sh, HOME and a short PATH, and no terminal.
  const RunResult run = RunBinary(
      "/bin/sh", {{"-c", command}, {{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}}, ""});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(board.ReportsWritten());
  const std::string log = ReadFile(home / "tallybox.log");
  EXPECT_NE(log.find(kQuietMarks), std::string::npos) << log;
  EXPECT_NE(log.find("Done! "), std::string::npos) << log;
}

TEST(ContribTest, ServiceMakesAQuietRunOfTheBoardWithItsEnvironment) {
  std::map<std::string, std::string> env;
  std::string exec_start, type;
  for (const auto& [key, value] : UnitSettings(Contrib("tallybox.service"))) {
    if (key == "Environment") {
      const std::size_t equals = value.find('=');
      ASSERT_NE(equals, std::string::npos) << value;
      env[value.substr(0, equals)] = value.substr(equals + 1);
    } else if (key == "ExecStart") {
      exec_start = value;
    } else if (key == "Type") {
      type = value;
    }
  }
  EXPECT_EQ(type, "oneshot");
  for (const char* name : {"RA", "TALLYSYS", "TALLYBOX_DRIVE_C"})
    EXPECT_TRUE(env.contains(name)) << name;

  std::vector<std::string> words;
  std::istringstream split(exec_start);
  for (std::string word; split >> word;) words.push_back(word);
  ASSERT_EQ(words.size(), 2u) << exec_start;
  EXPECT_EQ(words[0], kShippedBinary);

  DosBoxBoard board;
  for (auto& [name, value] : env) ReplaceAll(value, kShippedBoard, board.drive_c);
  const RunResult run = RunBinary(TALLYBOX_BIN, {{words[1]}, env, board.dir.path()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(kQuietMarks), std::string::npos) << run.err;
  EXPECT_TRUE(board.ReportsWritten());
}

TEST(ContribTest, TimerStartsTheServiceEveryDay) {
  std::map<std::string, std::string> timer;
  for (const auto& [key, value] : UnitSettings(Contrib("tallybox.timer"))) timer[key] = value;
  EXPECT_EQ(timer["OnCalendar"], "*-*-* 23:55:00");
  EXPECT_EQ(timer["Unit"], "tallybox.service");
  EXPECT_EQ(timer["WantedBy"], "timers.target");
}

}  // namespace
}  // namespace tb::testing
