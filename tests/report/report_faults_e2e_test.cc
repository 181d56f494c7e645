// SPDX-License-Identifier: GPL-3.0-or-later
// The report files under faults, end to end on the real binary: a preloaded library makes one
// create, write, fsync, close or rename of either report file fail, a file-size limit plays a
// full disk, and the display directory is missing or read-only. Each run must end with the
// run-time error of that operation (number and place on standard output, the number as exit
// code), leave yesterday's TALLYBOX.ASC and TALLYBOX.ANS byte for byte as they were, and leave
// nothing else in the display directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/diagnostic_check.h"
#include "tests/support/mini_board.h"
#include "tests/support/report_fault.h"
#include "tests/support/run_binary.h"

namespace tb::testing {
namespace {

const std::string kYesterdayAsc = "yesterday's plain report\r\n";
const std::string kYesterdayAns = "\x1b[2Jyesterday's coloured report\r\n";

// One LASTCALL.BBS record of 118 bytes: line, name, city, baud, times, log-on and log-off.
std::string CallerRecord(int n) {
  std::string record(118, '\0');
  auto text = [&](std::size_t offset, const std::string& value) {
    record[offset] = static_cast<char>(value.size());
    record.replace(offset + 1, value.size(), value);
  };
  record[0] = 1;
  text(1, "Caller Number " + std::to_string(n));
  text(73, "Somewhere");
  record[99] = static_cast<char>(0x60);  // 9600
  record[100] = static_cast<char>(0x25);
  record[101] = static_cast<char>(n);
  text(105, "10:00");
  text(111, "10:30");
  return record;
}

struct Fixture {
  TempDir root;
  std::string display_dir = root / "TXT";
  RunOptions options;

  // A board with the given number of callers and yesterday's two report files.
  explicit Fixture(int callers = 0) {
    options.env = MiniBoard().WriteTo(root.path());
    std::string lastcall;
    for (int i = 0; i < callers; ++i) lastcall += CallerRecord(i);
    if (callers > 0) WriteFile(root / "RA/LASTCALL.BBS", lastcall);
    WriteFile(display_dir + "/TALLYBOX.ASC", kYesterdayAsc);
    WriteFile(display_dir + "/TALLYBOX.ANS", kYesterdayAns);
    options.args = {"quiet"};
  }

  void Preload(const std::string& call, const std::string& name, int nth, int error) {
    PreloadReportFault(options, {call, name, nth, error});
  }

  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(display_dir))
      names.insert(entry.path().filename().string());
    return names;
  }

  // The run ended with the error line and code, and yesterday's files are as they were.
  void ExpectFailedCleanly(const RunResult& result, int number, const std::string& line) const {
    EXPECT_EQ(result.out, line + "\n") << result.err;
    EXPECT_EQ(result.exit_code, number);
    ExpectDiagnosticLine(result);
    EXPECT_EQ(ReadFile(display_dir + "/TALLYBOX.ASC"), kYesterdayAsc);
    EXPECT_EQ(ReadFile(display_dir + "/TALLYBOX.ANS"), kYesterdayAns);
    EXPECT_EQ(Listing(), (std::set<std::string>{"TALLYBOX.ANS", "TALLYBOX.ASC"}));
  }
};

struct FaultCase {
  const char* call;
  const char* name;  // file-name prefix whose calls are counted
  int nth;
  int error;  // errno
  int number;
  const char* line;
};

// On a small board every page fits the buffer: each file gets one write per page (its flush).
TEST(ReportFaultsE2E, EachFailingCallEndsTheRunAndKeepsYesterdaysFiles) {
  const FaultCase cases[] = {
      {"open", "TALLYBOX.ASC", 1, EACCES, 5, "Runtime error 005 at 0005:0010."},
      {"open", "TALLYBOX.ASC", 1, EROFS, 5, "Runtime error 005 at 0005:0010."},
      {"open", "TALLYBOX.ANS", 1, EMFILE, 4, "Runtime error 004 at 0005:0110."},
      {"write", "TALLYBOX.ASC", 1, EIO, 29, "Runtime error 029 at 0005:0030."},
      {"write", "TALLYBOX.ASC", 2, ENOSPC, 101, "Runtime error 101 at 0005:0030."},
      {"write", "TALLYBOX.ANS", 3, EDQUOT, 101, "Runtime error 101 at 0005:0130."},
      {"write", "TALLYBOX.ANS", 1, EFBIG, 101, "Runtime error 101 at 0005:0130."},
      {"fsync", "TALLYBOX.ASC", 1, EIO, 29, "Runtime error 029 at 0005:0040."},
      {"fsync", "TALLYBOX.ANS", 1, ENOSPC, 101, "Runtime error 101 at 0005:0140."},
      {"close", "TALLYBOX.ASC", 1, EIO, 29, "Runtime error 029 at 0005:0050."},
      {"close", "TALLYBOX.ANS", 1, EDQUOT, 101, "Runtime error 101 at 0005:0150."},
      {"rename", "TALLYBOX.ASC", 1, EACCES, 5, "Runtime error 005 at 0005:0060."},
      // The .ASC file already has its new name when the .ANS rename fails: it is put back.
      {"rename", "TALLYBOX.ANS", 1, EBUSY, 5, "Runtime error 005 at 0005:0160."},
      {"rename", "TALLYBOX.", 2, EPERM, 5, "Runtime error 005 at 0005:0160."},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + c.name + " #" + std::to_string(c.nth));
    Fixture board;
    board.Preload(c.call, c.name, c.nth, c.error);
    board.ExpectFailedCleanly(RunBinary(TALLYBOX_BIN, board.options), c.number, c.line);
  }
}

// A callers page of 100 rows fills the 4096-byte buffer: the write of a full buffer has its
// own place.
TEST(ReportFaultsE2E, FullBufferWriteFails) {
  const FaultCase cases[] = {
      {"write", "TALLYBOX.ASC", 1, EIO, 29, "Runtime error 029 at 0005:0020."},
      {"write", "TALLYBOX.ANS", 2, ENOSPC, 101, "Runtime error 101 at 0005:0120."},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + c.name + " #" + std::to_string(c.nth));
    Fixture board(100);
    board.Preload(c.call, c.name, c.nth, c.error);
    board.ExpectFailedCleanly(RunBinary(TALLYBOX_BIN, board.options), c.number, c.line);
  }
}

// A full disk for real: the file-size limit of the run makes the first full buffer a short
// write and the rest of it EFBIG (SIGXFSZ ignored by the program). The .ANS rows are the longer
// ones, so the .ANS buffer is the first to fill.
TEST(ReportFaultsE2E, FileSizeLimitIsAFullDisk) {
  Fixture board(100);
  RunOptions options = board.options;
  options.args = {"-c", "ulimit -f 2 && exec \"$0\" \"$@\"", TALLYBOX_BIN, "quiet"};
  board.ExpectFailedCleanly(RunBinary("/bin/sh", options), 101, "Runtime error 101 at 0005:0120.");
}

TEST(ReportFaultsE2E, MissingDisplayDirectory) {
  Fixture board;
  const std::string missing = board.root / "NOWHERE";
  WriteFile(board.root / "RA/CONFIG.RA",
            ConfigRecord(missing + "/", board.root / "RA", "The Example BBS", "Sysop", 0));
  const RunResult result = RunBinary(TALLYBOX_BIN, board.options);
  EXPECT_EQ(result.out, "Runtime error 003 at 0005:0010.\n") << result.err;
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_FALSE(std::filesystem::exists(missing));
  // The report's three marks: only the first, before anything was created.
  EXPECT_NE(result.err.find("Processing ■■■■■"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("Processing ■■■■■■"), std::string::npos) << result.err;
}

// The directory cannot be written: the create of the .ASC temporary fails. Run as root, the
// program is started as nobody (setpriv), for whom the permissions hold.
TEST(ReportFaultsE2E, ReadOnlyDisplayDirectory) {
  Fixture board;
  std::string binary = TALLYBOX_BIN;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to leave root";
    binary = "/usr/bin/setpriv";
    board.options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                          TALLYBOX_BIN,    "quiet"};
    ::chmod(board.root.path().c_str(), 0755);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(board.root.path()))
      ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  ::chmod(board.display_dir.c_str(), 0555);
  const RunResult result = RunBinary(binary, board.options);
  ::chmod(board.display_dir.c_str(), 0755);
  board.ExpectFailedCleanly(result, 5, "Runtime error 005 at 0005:0010.");
}

// A run stopped from outside (SIGTERM) while it writes leaves no temporary and yesterday's
// files; stopped while the files take their names, it finishes that first: both are today's.
TEST(ReportFaultsE2E, TerminatedRun) {
  {
    Fixture board;
    board.Preload("write", "TALLYBOX.ASC", 2, 0);
    board.options.env["TB_FAULT_SIGNAL"] = std::to_string(SIGTERM);
    const RunResult result = RunBinary(TALLYBOX_BIN, board.options);
    EXPECT_EQ(result.exit_code, 128 + SIGTERM);
    EXPECT_EQ(ReadFile(board.display_dir + "/TALLYBOX.ASC"), kYesterdayAsc);
    EXPECT_EQ(ReadFile(board.display_dir + "/TALLYBOX.ANS"), kYesterdayAns);
    EXPECT_EQ(board.Listing(), (std::set<std::string>{"TALLYBOX.ANS", "TALLYBOX.ASC"}));
  }
  {
    Fixture board;
    board.Preload("rename", "TALLYBOX.ASC", 1, 0);
    board.options.env["TB_FAULT_SIGNAL"] = std::to_string(SIGTERM);
    const RunResult result = RunBinary(TALLYBOX_BIN, board.options);
    EXPECT_EQ(result.exit_code, 128 + SIGTERM);
    EXPECT_TRUE(ReadFile(board.display_dir + "/TALLYBOX.ASC").ends_with("Continue:\x01\r\n"));
    EXPECT_TRUE(ReadFile(board.display_dir + "/TALLYBOX.ANS").ends_with("Continue:\x01\r\n"));
    EXPECT_EQ(board.Listing(), (std::set<std::string>{"TALLYBOX.ANS", "TALLYBOX.ASC"}));
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Without a fault, the calls on the report files: one write per page and file while a page
// fits the buffer, whole buffers otherwise, never a write per line; both files flushed, on
// disk and closed before either takes its name.
TEST(ReportFaultsE2E, SystemCallsOfACompleteRun) {
  for (const int callers : {0, 100}) {
    SCOPED_TRACE(callers);
    Fixture board(callers);
    board.Preload("none", "TALLYBOX.", 0, 0);
    const std::string log = board.root / "calls.log";
    board.options.env["TB_FAULT_LOG"] = log;
    const RunResult result = RunBinary(TALLYBOX_BIN, board.options);
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(board.Listing(), (std::set<std::string>{"TALLYBOX.ANS", "TALLYBOX.ASC"}));
    const std::string asc = ReadFile(board.display_dir + "/TALLYBOX.ASC");
    const std::string ans = ReadFile(board.display_dir + "/TALLYBOX.ANS");

    std::vector<std::string> kinds;
    std::map<std::string, std::vector<std::size_t>> writes;  // by file extension
    std::string asc_temp;
    for (const std::string& line : Lines(ReadFile(log))) {
      std::istringstream fields(line);
      std::string kind, name;
      std::size_t bytes = 0;
      fields >> kind >> name >> bytes;
      ASSERT_TRUE(name.starts_with("TALLYBOX.ASC") || name.starts_with("TALLYBOX.ANS")) << line;
      const std::string which = name.substr(9, 3);
      if (kind == "open" && which == "ASC") asc_temp = name;
      if (kind == "write") {
        writes[which].push_back(bytes);
        continue;
      }
      kinds.push_back(kind + " " + which + (kind == "rename" ? " " + name : ""));
    }
    EXPECT_NE(asc_temp, "TALLYBOX.ASC");  // written under another name
    // The two files are synced at once, so their fsyncs come in either order.
    if (kinds.size() > 3 && kinds[2] == "fsync ANS" && kinds[3] == "fsync ASC")
      std::swap(kinds[2], kinds[3]);
    // Each old file is kept aside by a hard link before its name takes the new one.
    EXPECT_EQ(kinds,
              (std::vector<std::string>{
                  "open ASC", "open ANS", "fsync ASC", "fsync ANS", "close ASC", "close ANS",
                  "link ASC", "rename ASC TALLYBOX.ASC", "link ANS", "rename ANS TALLYBOX.ANS"}));
    for (const auto& [which, sizes] : writes) {
      const std::string& bytes = which == "ASC" ? asc : ans;
      std::size_t total = 0;
      for (std::size_t size : sizes) {
        EXPECT_LE(size, 4096u);
        total += size;
      }
      EXPECT_EQ(total, bytes.size());
      const std::size_t pages_in_buffers = (bytes.size() + 4095) / 4096;
      if (callers == 0) {
        EXPECT_EQ(sizes.size(), 3u) << which;  // one flush per page
      } else {
        EXPECT_GE(sizes.size(), pages_in_buffers) << which;
        EXPECT_LE(sizes.size(), pages_in_buffers + 3) << which;
      }
    }
    EXPECT_EQ(writes.size(), 2u);
  }
}

}  // namespace
}  // namespace tb::testing
