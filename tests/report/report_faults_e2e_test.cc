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

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <span>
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
const std::string kYesterdayHtml = "<!DOCTYPE html><title>yesterday</title>\n";
const std::string kYesterdayJson = "{\"yesterday\": true}\n";
// What a run leaves in the display directory once it made its files there: the two reports and
// the folder's lock file; and in the web directory, the two web files and its lock file.
const std::set<std::string> kLeft = {"TALLYBOX.ANS", "TALLYBOX.ASC", "TALLYBOX.LCK"};
const std::set<std::string> kWebLeft = {"TALLYBOX.LCK", "tallybox.html", "tallybox.json"};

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
  std::string web_dir = root / "www";
  bool web = false;
  RunOptions options;

  // A board with the given number of callers and yesterday's two report files; with `web`, a
  // web directory (TALLYBOX_WEB_DIR) with yesterday's two web files too.
  explicit Fixture(int callers = 0, bool with_web = false) : web(with_web) {
    options.env = MiniBoard().WriteTo(root.path());
    std::string lastcall;
    for (int i = 0; i < callers; ++i) lastcall += CallerRecord(i);
    if (callers > 0) WriteFile(root / "RA/LASTCALL.BBS", lastcall);
    WriteFile(display_dir + "/TALLYBOX.ASC", kYesterdayAsc);
    WriteFile(display_dir + "/TALLYBOX.ANS", kYesterdayAns);
    if (web) {
      MakeDirs(web_dir);
      WriteFile(web_dir + "/tallybox.html", kYesterdayHtml);
      WriteFile(web_dir + "/tallybox.json", kYesterdayJson);
      options.env["TALLYBOX_WEB_DIR"] = web_dir;
    }
    options.args = {"quiet"};
  }

  // The binary that runs the program as nobody, for whom permissions hold, when the test runs
  // as root (setpriv; every directory of the board then open to all, as `directories` says,
  // every file readable); the program itself otherwise. Empty when root cannot be left.
  std::string BinaryForPermissions(mode_t directories) {
    if (::geteuid() != 0) return TALLYBOX_BIN;
    if (::access("/usr/bin/setpriv", X_OK) != 0) return {};
    options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                    TALLYBOX_BIN,    "quiet"};
    ::chmod(root.path().c_str(), 0755);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path()))
      ::chmod(entry.path().c_str(), entry.is_directory() ? directories : 0644);
    return "/usr/bin/setpriv";
  }

  void Preload(const std::string& call, const std::string& name, int nth, int error) {
    PreloadReportFault(options, {call, name, nth, error});
  }

  std::set<std::string> Listing(const std::string& dir) const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      names.insert(entry.path().filename().string());
    return names;
  }
  std::set<std::string> Listing() const { return Listing(display_dir); }

  // The run ended with the error line and code, and yesterday's files are as they were, with
  // nothing beside them but the lock file (none where the directory cannot be written, or, in
  // the web directory, where the run did not get to it).
  void ExpectFailedCleanly(const RunResult& result, int number, const std::string& line,
                           bool writable = true, bool web_writable = true) const {
    EXPECT_EQ(result.out, line + "\n") << result.err;
    EXPECT_EQ(result.exit_code, number);
    ExpectDiagnosticLine(result);
    EXPECT_EQ(ReadFile(display_dir + "/TALLYBOX.ASC"), kYesterdayAsc);
    EXPECT_EQ(ReadFile(display_dir + "/TALLYBOX.ANS"), kYesterdayAns);
    const std::set<std::string> unwritable = {"TALLYBOX.ANS", "TALLYBOX.ASC"};
    EXPECT_EQ(Listing(), writable ? kLeft : unwritable);
    if (!web) return;
    EXPECT_EQ(ReadFile(web_dir + "/tallybox.html"), kYesterdayHtml);
    EXPECT_EQ(ReadFile(web_dir + "/tallybox.json"), kYesterdayJson);
    const std::set<std::string> web_unwritable = {"tallybox.html", "tallybox.json"};
    EXPECT_EQ(Listing(web_dir), writable && web_writable ? kWebLeft : web_unwritable);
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

// Each case on a fresh board of that many callers (with a web directory, `web`): the run ends
// with the case's error, and yesterday's files are as they were.
void ExpectEachFaultEndsCleanly(std::span<const FaultCase> cases, int callers, bool web) {
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + c.name + " #" + std::to_string(c.nth));
    Fixture board(callers, web);
    board.Preload(c.call, c.name, c.nth, c.error);
    board.ExpectFailedCleanly(RunBinary(TALLYBOX_BIN, board.options), c.number, c.line);
  }
}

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
  ExpectEachFaultEndsCleanly(cases, 0, false);
}

// With a web directory the four files are one set: a failing call on any of them, or on a
// display file, ends the run at its place and leaves all four of yesterday's files. The page's
// first buffer fills on its first page (its head and style sheet), so its first write is that
// of a full buffer.
TEST(ReportFaultsE2E, TheFourFilesAreOneSet) {
  const FaultCase cases[] = {
      {"open", "tallybox.html", 1, EACCES, 5, "Runtime error 005 at 0005:0210."},
      {"open", "tallybox.json", 1, EMFILE, 4, "Runtime error 004 at 0005:0310."},
      {"write", "tallybox.html", 1, EIO, 29, "Runtime error 029 at 0005:0220."},
      {"write", "tallybox.html", 3, ENOSPC, 101, "Runtime error 101 at 0005:0230."},
      {"write", "tallybox.json", 2, EDQUOT, 101, "Runtime error 101 at 0005:0330."},
      {"fsync", "tallybox.html", 1, EIO, 29, "Runtime error 029 at 0005:0240."},
      {"fsync", "tallybox.json", 1, ENOSPC, 101, "Runtime error 101 at 0005:0340."},
      {"close", "tallybox.html", 1, EIO, 29, "Runtime error 029 at 0005:0250."},
      {"close", "tallybox.json", 1, EDQUOT, 101, "Runtime error 101 at 0005:0350."},
      // Both display files have their new names when the page's rename fails: put back.
      {"rename", "tallybox.html", 1, EBUSY, 5, "Runtime error 005 at 0005:0260."},
      // The last of the four: the other three put back.
      {"rename", "tallybox.json", 1, EPERM, 5, "Runtime error 005 at 0005:0360."},
      // A display file fails: the web files are never replaced.
      {"write", "TALLYBOX.ANS", 1, EIO, 29, "Runtime error 029 at 0005:0130."},
      {"rename", "TALLYBOX.ASC", 1, EACCES, 5, "Runtime error 005 at 0005:0060."},
  };
  ExpectEachFaultEndsCleanly(cases, 0, true);
}

// The web directory missing or read-only ends the run as the display directory does, with the
// diagnostic line that names it and where it came from; nothing is made or replaced anywhere.
TEST(ReportFaultsE2E, MissingOrReadOnlyWebDirectory) {
  {
    Fixture board(0, true);
    const std::string missing = board.root / "www/bbs";
    board.options.env["TALLYBOX_WEB_DIR"] = missing;
    const RunResult result = RunBinary(TALLYBOX_BIN, board.options);
    board.ExpectFailedCleanly(result, 3, "Runtime error 003 at 0005:0210.", true, false);
    EXPECT_NE(result.err.find(missing + " (from TALLYBOX_WEB_DIR)"), std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
  {
    Fixture board(0, true);
    const std::string binary = board.BinaryForPermissions(0755);
    if (binary.empty()) GTEST_SKIP() << "no setpriv to leave root";
    // The display directory the run's own, as a board's is.
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(board.display_dir.c_str(), 65534, 65534), 0);
    }
    ::chmod(board.web_dir.c_str(), 0555);
    const RunResult result = RunBinary(binary, board.options);
    ::chmod(board.web_dir.c_str(), 0755);
    board.ExpectFailedCleanly(result, 5, "Runtime error 005 at 0005:0210.", true, false);
  }
}

// A callers page of 100 rows fills the 4096-byte buffer: the write of a full buffer has its
// own place.
TEST(ReportFaultsE2E, FullBufferWriteFails) {
  const FaultCase cases[] = {
      {"write", "TALLYBOX.ASC", 1, EIO, 29, "Runtime error 029 at 0005:0020."},
      {"write", "TALLYBOX.ANS", 2, ENOSPC, 101, "Runtime error 101 at 0005:0120."},
  };
  ExpectEachFaultEndsCleanly(cases, 100, false);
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
  const std::string binary = board.BinaryForPermissions(0755);
  if (binary.empty()) GTEST_SKIP() << "no setpriv to leave root";
  ::chmod(board.display_dir.c_str(), 0555);
  const RunResult result = RunBinary(binary, board.options);
  ::chmod(board.display_dir.c_str(), 0755);
  board.ExpectFailedCleanly(result, 5, "Runtime error 005 at 0005:0010.", false);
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
    EXPECT_EQ(board.Listing(), kLeft);
  }
  {
    Fixture board;
    board.Preload("rename", "TALLYBOX.ASC", 1, 0);
    board.options.env["TB_FAULT_SIGNAL"] = std::to_string(SIGTERM);
    const RunResult result = RunBinary(TALLYBOX_BIN, board.options);
    EXPECT_EQ(result.exit_code, 128 + SIGTERM);
    EXPECT_TRUE(ReadFile(board.display_dir + "/TALLYBOX.ASC").ends_with("Continue:\x01\r\n"));
    EXPECT_TRUE(ReadFile(board.display_dir + "/TALLYBOX.ANS").ends_with("Continue:\x01\r\n"));
    EXPECT_EQ(board.Listing(), kLeft);
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Without a fault, the calls on the report files: one write per page and file while a page
// fits the buffer, whole buffers otherwise, never a write per line; all files flushed, on disk
// and closed before any takes its name, then each takes it in the order of the formats. With a
// web directory the web files are two more of the same set.
TEST(ReportFaultsE2E, SystemCallsOfACompleteRun) {
  for (const bool web : {false, true}) {
    for (const int callers : {0, 100}) {
      SCOPED_TRACE(std::to_string(callers) + (web ? " callers, web files" : " callers"));
      Fixture board(callers, web);
      board.Preload("none", "TALLYBOX.", 0, 0);
      const std::string log = board.root / "calls.log";
      board.options.env["TB_FAULT_LOG"] = log;
      const RunResult result = RunBinary(TALLYBOX_BIN, board.options);
      ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
      EXPECT_EQ(board.Listing(), kLeft);
      // Each file by the three letters after "TALLYBOX." (any case), with its final name.
      std::vector<std::pair<std::string, std::string>> files = {
          {"ASC", board.display_dir + "/TALLYBOX.ASC"},
          {"ANS", board.display_dir + "/TALLYBOX.ANS"}};
      if (web) {
        EXPECT_EQ(board.Listing(board.web_dir), kWebLeft);
        files.push_back({"htm", board.web_dir + "/tallybox.html"});
        files.push_back({"jso", board.web_dir + "/tallybox.json"});
      }

      std::vector<std::string> kinds;
      std::map<std::string, std::vector<std::size_t>> writes;  // by file
      std::string asc_temp;
      for (const std::string& line : Lines(ReadFile(log))) {
        std::istringstream fields(line);
        std::string kind, name;
        std::size_t bytes = 0;
        fields >> kind >> name >> bytes;
        const std::string which = name.substr(9, 3);
        ASSERT_TRUE(name == "TALLYBOX.LCK" ||
                    std::any_of(files.begin(), files.end(),
                                [&](const auto& file) { return file.first == which; }))
            << line;
        if (kind == "open" && which == "ASC") asc_temp = name;
        if (kind == "write") {
          writes[which].push_back(bytes);
          continue;
        }
        kinds.push_back(kind + " " + which + (kind == "rename" ? " " + name : ""));
      }
      EXPECT_NE(asc_temp, "TALLYBOX.ASC");  // written under another name
      // Each folder's lock file is opened once, before the first temporary in it, and closed
      // after the last rename; each old file is kept aside by a hard link before its name
      // takes the new one.
      std::vector<std::string> expected = {"open LCK", "open ASC", "open ANS"};
      if (web) expected.insert(expected.end(), {"open LCK", "open htm", "open jso"});
      const std::size_t opens = expected.size();
      for (const char* kind : {"fsync", "close"})
        for (const auto& file : files) expected.push_back(std::string(kind) + " " + file.first);
      for (const auto& file : files) {
        expected.push_back("link " + file.first);
        expected.push_back("rename " + file.first + " " +
                           std::filesystem::path(file.second).filename().string());
      }
      expected.push_back("close LCK");
      if (web) expected.push_back("close LCK");
      // The files are synced at once, so their fsyncs come in any order.
      const auto fsyncs = kinds.begin() + static_cast<std::ptrdiff_t>(opens);
      if (kinds.size() >= opens + files.size())
        std::sort(fsyncs, fsyncs + static_cast<std::ptrdiff_t>(files.size()),
                  [&](const std::string& a, const std::string& b) {
                    auto order = [&](const std::string& k) {
                      for (std::size_t i = 0; i < files.size(); ++i)
                        if (k == "fsync " + files[i].first) return i;
                      return files.size();
                    };
                    return order(a) < order(b);
                  });
      EXPECT_EQ(kinds, expected);
      for (const auto& [which, final_path] : files) {
        const std::vector<std::size_t>& sizes = writes[which];
        const std::string bytes = ReadFile(final_path);
        std::size_t total = 0;
        for (std::size_t size : sizes) {
          EXPECT_LE(size, 4096u);
          total += size;
        }
        EXPECT_EQ(total, bytes.size());
        const std::size_t pages_in_buffers = (bytes.size() + 4095) / 4096;
        if (callers == 0 && which.front() == 'A') {
          EXPECT_EQ(sizes.size(), 3u) << which;  // one flush per page
        } else {
          EXPECT_GE(sizes.size(), pages_in_buffers) << which;
          EXPECT_LE(sizes.size(), pages_in_buffers + 3) << which;
        }
      }
      EXPECT_EQ(writes.size(), files.size());
    }
  }
}

}  // namespace
}  // namespace tb::testing
