// SPDX-License-Identifier: GPL-3.0-or-later
// The scheduling files under contrib/ do what the documentation says: the crontab line and the
// systemd service with its environment file, taken as shipped with only the board's place and
// the binary's path changed, make a complete quiet run of a DOSBox-style sample board (DOS
// paths in CONFIG.RA, drive C through TALLYBOX_DRIVE_C); the crontab line logs every stream
// with a date; the service may write where the reports go; the timer starts it daily; and
// systemd-analyze finds nothing wrong with the units.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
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

// The command of the one crontab entry, with the board's place and the binary changed.
std::string CronCommand(const std::string& drive_c) {
  std::vector<std::string> entries;
  for (const std::string& line : Lines(Contrib("tallybox.cron")))
    if (!line.empty() && line[0] != '#') entries.push_back(line);
  EXPECT_EQ(entries.size(), 1u);
  if (entries.empty()) return "false";
  std::istringstream fields(entries[0]);
  std::string minute, hour, day, month, weekday;
  fields >> minute >> hour >> day >> month >> weekday;
  EXPECT_EQ(day + month + weekday, "***") << "runs every day";
  EXPECT_EQ(hour + ":" + minute, "23:55");
  std::string command;
  std::getline(fields, command);
  for (const char* name : {"RA=", "TALLYSYS=", "TALLYBOX_DRIVE_C="})
    EXPECT_NE(command.find(name), std::string::npos) << name;
  EXPECT_EQ(command.find('%'), std::string::npos) << "cron turns % into a line end";
  ReplaceAll(command, kShippedBoard, drive_c);
  ReplaceAll(command, kShippedBinary, TALLYBOX_BIN);
  return command;
}

// cron runs the command with /bin/sh, HOME and a short PATH, and no terminal; whatever the
// command writes would go to the sysop's mail.
RunResult RunAsCron(const std::string& command, const std::string& home) {
  return RunBinary("/bin/sh", {{"-c", command}, {{"HOME", home}, {"PATH", "/usr/bin:/bin"}}, ""});
}

// date -Iseconds: 2026-12-24T23:55:00+01:00
const std::regex kDateLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST(ContribTest, CronLineMakesAQuietRunOfTheBoardAndLogsItsConsole) {
  DosBoxBoard board;
  TempDir home;
  const std::string command = CronCommand(board.drive_c);
  for (int run_number = 1; run_number <= 2; ++run_number) {
    const RunResult run = RunAsCron(command, home.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_TRUE(board.ReportsWritten());
  // Each run: a date line, then its console.
  const std::string log = ReadFile(home / "tallybox.log");
  std::vector<std::string> starts;  // the line after each date line
  const std::vector<std::string> lines = Lines(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(lines[0], kDateLine)) << log;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (std::regex_match(lines[i], kDateLine)) starts.push_back(lines[i + 1]);
  EXPECT_EQ(starts, std::vector<std::string>(2, "")) << log;  // the console's empty first line
  EXPECT_EQ(Count(log, kQuietMarks), 2u) << log;
  EXPECT_EQ(Count(log, "\nDone! "), 2u) << log;
  EXPECT_EQ(Count(log, "exit code"), 0u) << log;
}

TEST(ContribTest, CronLineLogsARunTimeErrorAndTheExitCode) {
  DosBoxBoard board;
  std::filesystem::remove_all(board.drive_c + "/RA/TXT");  // the display-file directory
  TempDir home;
  const RunResult run = RunAsCron(CronCommand(board.drive_c), home.path());
  EXPECT_EQ(run.out, "") << "nothing for cron's mail";
  EXPECT_EQ(run.err, "");
  const std::string log = ReadFile(home / "tallybox.log");
  const std::vector<std::string> lines = Lines(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(lines[0], kDateLine)) << log;
  EXPECT_NE(log.find("Runtime error 003 at 0005:0010.\ntallybox: exit code 3\n"), std::string::npos)
      << log;
}

TEST(ContribTest, ServiceMakesAQuietRunOfTheBoardWithItsEnvironmentFile) {
  std::string exec_start, type, environment_file, protect_system;
  std::vector<std::string> writable;
  for (const auto& [key, value] : UnitSettings(Contrib("tallybox.service"))) {
    if (key == "ExecStart") exec_start = value;
    if (key == "Type") type = value;
    if (key == "EnvironmentFile") environment_file = value;
    if (key == "ProtectSystem") protect_system = value;
    if (key == "ReadWritePaths") writable.push_back(value);
  }
  EXPECT_EQ(type, "oneshot");
  EXPECT_EQ(environment_file, "/etc/default/tallybox") << "the place tallybox.default names";
  std::map<std::string, std::string> env;
  for (const auto& [name, value] : UnitSettings(Contrib("tallybox.default"))) env[name] = value;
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
  // Under ProtectSystem=strict the one writable directory is the one the reports go to.
  EXPECT_EQ(protect_system, "strict");
  for (std::string& path : writable) ReplaceAll(path, kShippedBoard, board.drive_c);
  EXPECT_EQ(writable, std::vector<std::string>{board.drive_c + "/RA/TXT"});
}

TEST(ContribTest, TimerStartsTheServiceEveryDay) {
  std::map<std::string, std::string> timer;
  for (const auto& [key, value] : UnitSettings(Contrib("tallybox.timer"))) timer[key] = value;
  EXPECT_EQ(timer["OnCalendar"], "*-*-* 23:55:00");
  EXPECT_EQ(timer["Unit"], "tallybox.service");
  EXPECT_EQ(timer["WantedBy"], "timers.target");
  EXPECT_FALSE(timer.contains("Persistent")) << "a catch-up run would count the wrong day";
}

TEST(ContribTest, SystemdAnalyzeVerifiesTheUnits) {
  const std::string analyze = "/usr/bin/systemd-analyze";
  if (!std::filesystem::exists(analyze)) GTEST_SKIP() << "systemd-analyze is not installed";
  // The units as installed next to this build's binary, with the manual page they name.
  TempDir dir;
  for (const char* name : {"tallybox.service", "tallybox.timer"}) {
    std::string text = Contrib(name);
    ReplaceAll(text, kShippedBinary, TALLYBOX_BIN);
    WriteFile(dir / name, text);
  }
  MakeDirs(dir / "man/man1");
  WriteFile(dir / "man/man1/tallybox.1",
            ReadFile(std::string(TALLYBOX_SOURCE_DIR) + "/docs/tallybox.1"));
  const RunResult run = RunBinary(
      analyze,
      {{"verify", dir / "tallybox.service", dir / "tallybox.timer"},
       {{"PATH", "/usr/bin:/bin"}, {"MANPATH", dir / "man"}, {"SYSTEMD_LOG_LEVEL", "notice"}},
       dir.path()});
  EXPECT_EQ(run.exit_code, 0) << run.err << run.out;
  EXPECT_EQ(run.err + run.out, "");
}

}  // namespace
}  // namespace tb::testing
