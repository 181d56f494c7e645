// SPDX-License-Identifier: GPL-3.0-or-later
// The scheduling files under contrib/ do what the documentation says: the crontab line and the
// systemd service with its environment file, taken as shipped with only the board's place and
// the binary's path changed, make a complete quiet run of a DOSBox-style sample board (DOS
// paths in CONFIG.RA, drive C through TALLYBOX_DRIVE_C); the crontab line, run as cron runs it,
// logs both streams with a date and the exit code and gives cron mail only for a failed run; the
// environment file reads the same through systemd's parser and a shell's; the service may write
// where the reports go, and bounds its start; the timer starts it daily and the path unit after
// each call; and systemd-analyze finds nothing wrong with the units.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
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

// cron runs the command with /bin/sh, HOME, LOGNAME, SHELL and a short PATH, and no terminal:
// `env -i` gives exactly that. Whatever the command writes is the mail cron sends.
struct CronRun {
  int exit_code = -1;
  std::string mail;
};
CronRun RunAsCron(const std::string& command, const std::string& home) {
  const RunResult run =
      RunBinary("/usr/bin/env", {{"-i", "HOME=" + home, "LOGNAME=bbs", "SHELL=/bin/sh",
                                  "PATH=/usr/bin:/bin", "/bin/sh", "-c", command},
                                 {},
                                 home});
  return {run.exit_code, run.out + run.err};
}

// date -Iseconds: 2026-12-24T23:55:00+01:00
const std::regex kDateLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");

// The log of runs, one after another: each a date line, the console's lines (the first empty),
// and an "exit code N" line. Checks that form, and returns each run's lines between the two.
std::vector<std::vector<std::string>> LoggedRuns(const std::string& log) {
  std::vector<std::vector<std::string>> runs;
  bool in_run = false;
  for (const std::string& line : Lines(log)) {
    if (!in_run) {
      EXPECT_TRUE(std::regex_match(line, kDateLine)) << "a run starts with its date\n" << log;
      runs.emplace_back();
      in_run = true;
    } else if (line.starts_with("exit code ")) {
      runs.back().push_back(line);
      in_run = false;
    } else {
      runs.back().push_back(line);
    }
  }
  EXPECT_FALSE(in_run) << "the last run has no exit code line\n" << log;
  EXPECT_TRUE(log.ends_with("\n")) << log;
  return runs;
}

TEST(ContribTest, CronLineLogsAGoodRunAndMailsNothing) {
  DosBoxBoard board;
  TempDir home;
  const std::string command = CronCommand(board.drive_c);
  for (int run_number = 1; run_number <= 2; ++run_number) {
    const CronRun run = RunAsCron(command, home.path());
    EXPECT_EQ(run.exit_code, 0) << run.mail;
    EXPECT_EQ(run.mail, "") << "a good run gives cron nothing to mail";
  }
  EXPECT_TRUE(board.ReportsWritten());
  const std::vector<std::vector<std::string>> runs = LoggedRuns(ReadFile(home / "tallybox.log"));
  ASSERT_EQ(runs.size(), 2u);
  for (const std::vector<std::string>& lines : runs) {
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "") << "the console's empty first line";
    EXPECT_EQ(lines[lines.size() - 3], "Processing \u25A0\u25A0\u25A0\u25A0\u25A0\u25A0\u25A0");
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("Done! ")) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "exit code 0");
  }
}

// A failed run: the log gets every line whole (the progress line ended before the run-time error
// line, the diagnostic line after it, the exit code), and cron mails the end of it.
TEST(ContribTest, CronLineLogsAFailedRunAndMailsItsDiagnostic) {
  DosBoxBoard board;
  std::filesystem::remove_all(board.drive_c + "/RA/TXT");  // the display-file directory
  TempDir home;
  const CronRun run = RunAsCron(CronCommand(board.drive_c), home.path());
  const std::vector<std::vector<std::string>> runs = LoggedRuns(ReadFile(home / "tallybox.log"));
  ASSERT_EQ(runs.size(), 1u);
  const std::vector<std::string>& lines = runs[0];
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 4], "Processing \u25A0\u25A0\u25A0\u25A0\u25A0");
  EXPECT_EQ(lines[lines.size() - 3], "Runtime error 003 at 0005:0010.");
  const std::string& diagnostic = lines[lines.size() - 2];
  EXPECT_TRUE(
      diagnostic.starts_with("tallybox: creating the temporary file of the new "
                             "TALLYBOX.ASC in the display-file directory failed: "))
      << diagnostic;
  EXPECT_NE(diagnostic.find(board.drive_c + "/RA/TXT"), std::string::npos) << diagnostic;
  EXPECT_EQ(lines.back(), "exit code 3");
  // The mail (cron mails what a job writes, whatever its exit code): the error line, the
  // diagnostic line and the exit code.
  EXPECT_EQ(run.mail, lines[lines.size() - 3] + "\n" + diagnostic + "\nexit code 3\n");
}

// The values of an environment file as systemd's own parser reads them: systemd's
// environment.d generator reads its files with the parser of EnvironmentFile= and prints what
// it read, escaped. (It also expands $NAME, which EnvironmentFile= does not: the files given
// here hold no "$".)
std::optional<std::map<std::string, std::string>> SystemdReads(const std::string& text) {
  const std::string generator =
      "/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator";
  if (!std::filesystem::exists(generator)) return std::nullopt;
  EXPECT_EQ(text.find('$'), std::string::npos) << "the generator would expand it";
  TempDir dir;
  MakeDirs(dir / "config/environment.d");
  WriteFile(dir / "config/environment.d/tallybox.conf", text);
  const RunResult run =
      RunBinary(generator, {{}, {{"HOME", dir.path()}, {"XDG_CONFIG_HOME", dir / "config"}}, ""});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "") << "systemd found fault with a line";
  std::map<std::string, std::string> values;
  for (const std::string& line : Lines(run.out)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      std::string unescaped;
      for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        unescaped += value[i];
      }
      value = unescaped;
    }
    values[line.substr(0, equals)] = value;
  }
  return values;
}

// The values of an environment file as a shell reads it (". FILE" with every name exported).
std::map<std::string, std::string> ShellReads(const std::string& text,
                                              const std::vector<std::string>& names) {
  TempDir dir;
  WriteFile(dir / "env", text);
  std::string script = "set -a; . ./env";
  for (const std::string& name : names) script += "; printf '%s\\0' \"$" + name + "\"";
  const RunResult run =
      RunBinary("/bin/sh", {{"-c", script}, {{"PATH", "/usr/bin:/bin"}}, dir.path()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::map<std::string, std::string> values;
  std::size_t start = 0;
  for (const std::string& name : names) {
    const std::size_t end = run.out.find('\0', start);
    if (end == std::string::npos) break;
    values[name] = run.out.substr(start, end - start);
    start = end + 1;
  }
  return values;
}

// The shipped defaults file and its DOS-path example, uncommented, through systemd's rules and a
// shell's: both read the values the comments intend, with every backslash kept.
TEST(ContribTest, DefaultsFileReadsTheSameInSystemdAndAShell) {
  const std::string shipped = Contrib("tallybox.default");
  // The DOS-path example: its commented RA and TALLYSYS lines in place of the host-path ones.
  std::string dos;
  for (const std::string& line : Lines(shipped)) {
    if (line.starts_with("RA=") || line.starts_with("TALLYSYS=")) continue;
    dos +=
        (line.starts_with("#RA=") || line.starts_with("#TALLYSYS=") ? line.substr(1) : line) + "\n";
  }
  const struct {
    const char* name;
    const std::string& text;
    std::map<std::string, std::string> intended;
  } files[] = {
      {"as shipped",
       shipped,
       {{"RA", "/srv/dosbox/c/RA"},
        {"TALLYSYS", "/srv/dosbox/c/FD"},
        {"TALLYBOX_DRIVE_C", "/srv/dosbox/c"}}},
      {"with DOS paths",
       dos,
       {{"RA", "C:\\RA\\"}, {"TALLYSYS", "C:\\FD\\"}, {"TALLYBOX_DRIVE_C", "/srv/dosbox/c"}}},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    // Every value of the file is quoted.
    for (const auto& [name, value] : UnitSettings(file.text))
      EXPECT_TRUE(value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
          << name << "=" << value;
    std::vector<std::string> names;
    for (const auto& [name, value] : file.intended) names.push_back(name);
    EXPECT_EQ(ShellReads(file.text, names), file.intended);
    const auto systemd = SystemdReads(file.text);
    if (!systemd) GTEST_SKIP() << "systemd's environment.d generator is not installed";
    for (const auto& [name, value] : file.intended) {
      ASSERT_TRUE(systemd->contains(name)) << name;
      EXPECT_EQ(systemd->at(name), value) << name;
    }
  }
}

// make_board's export lines, taken as an environment file without the "export ": their values
// read the same in a shell and in systemd, also with a backslash, a quote and a dollar sign.
TEST(ContribTest, MakeBoardExportValuesReadTheSameInSystemdAndAShell) {
  TempDir dir;
  const std::string folder = dir / "it's a \\board";
  const RunResult made =
      RunBinary(std::string(TALLYBOX_TOOLS_DIR) + "/make_board", {{"--export", folder}, {}, ""});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::string file;
  std::vector<std::string> names;
  for (std::string line : Lines(made.out)) {
    ASSERT_TRUE(line.starts_with("export ")) << line;
    line.erase(0, 7);
    names.push_back(line.substr(0, line.find('=')));
    file += line + "\n";
  }
  const std::map<std::string, std::string> intended = {
      {"RA", "C:\\RA\\"}, {"TALLYSYS", "C:\\FD\\"}, {"TALLYBOX_DRIVE_C", folder}};
  EXPECT_EQ(ShellReads(file, names), intended);
  const auto systemd = SystemdReads(file);
  if (!systemd) GTEST_SKIP() << "systemd's environment.d generator is not installed";
  for (const auto& [name, value] : intended) {
    ASSERT_TRUE(systemd->contains(name)) << name;
    EXPECT_EQ(systemd->at(name), value) << name;
  }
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
  std::map<std::string, std::string> env =
      ShellReads(Contrib("tallybox.default"), {"RA", "TALLYSYS", "TALLYBOX_DRIVE_C"});
  for (const char* name : {"RA", "TALLYSYS", "TALLYBOX_DRIVE_C"})
    EXPECT_FALSE(env[name].empty()) << name;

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

// The start timeout allows for a commit that waits out another run's (about 30 seconds) and a
// slow board, and the run a path unit asks for waits for the writes of one call to be in.
TEST(ContribTest, ServiceBoundsItsStartAndGathersTheWritesOfOneCall) {
  std::map<std::string, std::string> service;
  for (const auto& [key, value] : UnitSettings(Contrib("tallybox.service"))) service[key] = value;
  EXPECT_EQ(service["TimeoutStartSec"], "5min");
  EXPECT_EQ(service["ExecStartPre"], "/bin/sleep 10");
}

// tallybox.path watches the three files the board and the mailer write, where the shipped
// defaults file and the board's CONFIG.RA place them, and starts the service.
TEST(ContribTest, PathUnitWatchesTheCallersAndHistoryFiles) {
  std::vector<std::string> watched;
  std::map<std::string, std::string> path;
  for (const auto& [key, value] : UnitSettings(Contrib("tallybox.path"))) {
    if (key == "PathChanged") watched.push_back(value);
    path[key] = value;
  }
  EXPECT_EQ(path["Unit"], "tallybox.service");
  EXPECT_EQ(path["WantedBy"], "paths.target");
  // The sample board's files, as the host spells them.
  DosBoxBoard board;
  std::vector<std::string> expected;
  for (const char* file : {"RA/LASTCALL.BBS", "FD/INBOUND.HIS", "FD/OUTBOUND.HIS"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(board.drive_c + "/" + file)) << file;
    expected.push_back(kShippedBoard + "/" + file);
  }
  EXPECT_EQ(watched, expected);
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
  for (const char* name : {"tallybox.service", "tallybox.timer", "tallybox.path"}) {
    std::string text = Contrib(name);
    ReplaceAll(text, kShippedBinary, TALLYBOX_BIN);
    WriteFile(dir / name, text);
  }
  MakeDirs(dir / "man/man1");
  WriteFile(dir / "man/man1/tallybox.1",
            ReadFile(std::string(TALLYBOX_SOURCE_DIR) + "/docs/tallybox.1"));
  const RunResult run = RunBinary(
      analyze,
      {{"verify", dir / "tallybox.service", dir / "tallybox.timer", dir / "tallybox.path"},
       {{"PATH", "/usr/bin:/bin"}, {"MANPATH", dir / "man"}, {"SYSTEMD_LOG_LEVEL", "notice"}},
       dir.path()});
  EXPECT_EQ(run.exit_code, 0) << run.err << run.out;
  EXPECT_EQ(run.err + run.out, "");
}

}  // namespace
}  // namespace tb::testing
