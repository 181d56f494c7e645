// SPDX-License-Identifier: GPL-3.0-or-later
// The readers in the real binary, on boards written by the sample-board tool: true counts,
// input files held by another program (for the whole run, or only until the first attempt),
// partial records and a short CONFIG.RA. Only the exit code, standard output and the console
// are looked at here; the report files belong to the report writer's tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_binary.h"

namespace tb {
namespace {

using testing::RunBinary;
using testing::RunResult;
using testing::TempDir;

const std::string kMakeBoard = std::string(TALLYBOX_TOOLS_DIR) + "/make_board";

std::string TodayUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

// A board in dir (RA/, FD/, RA/TXT/) dated today, and the environment of a quiet run on it.
struct Board {
  explicit Board(const TempDir& dir, std::vector<std::string> extra = {}) : root(dir.path()) {
    std::vector<std::string> args = {"--date", TodayUtc()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(root);
    testing::RunOptions make;
    make.args = args;
    const RunResult made = RunBinary(kMakeBoard, make);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    env = {{"RA", "C:\\RA\\"}, {"TALLYSYS", "C:\\FD\\"}, {"TALLYBOX_DRIVE_C", root}, {"TZ", "UTC"}};
  }
  std::string Path(const std::string& name) const { return root + "/" + name; }

  struct Timed {
    RunResult result;
    double seconds;
  };
  Timed Run() const {
    testing::RunOptions run;
    run.args = {"quiet"};
    run.env = env;
    run.cwd = root;
    const auto start = std::chrono::steady_clock::now();
    Timed timed{RunBinary(TALLYBOX_BIN, run), 0};
    timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return timed;
  }

  std::string root;
  std::map<std::string, std::string> env;
};

void Append(const std::string& path, const std::string& bytes) {
  testing::WriteFile(path, testing::ReadFile(path) + bytes);
}

// Another program holding a file: an exclusive flock, or a POSIX write lock over a few bytes.
class Holder {
 public:
  enum Kind { kFlock, kRecordLock };
  Holder(const std::string& path, Kind kind) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    if (kind == kFlock) {
      EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    } else {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 10;
      lock.l_len = 20;
      EXPECT_EQ(::fcntl(fd_, F_SETLK, &lock), 0);
    }
  }
  ~Holder() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST(ReadersEndToEnd, CountsAreTrueBeyond255AndHiddenCallersAreLeftOut) {
  TempDir dir;
  // 300 callers: the sysop's 2 calls (ExcludeSysop 1) and 5 hidden callers are left out.
  Board board(dir, {"--callers", "300", "--hidden", "5", "--exclude-sysop", "1", "--today", "300",
                    "--history", "1000"});
  const auto run = board.Run();
  EXPECT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
  EXPECT_EQ(run.result.out, "");
  EXPECT_NE(run.result.err.find("Processing ■■■■■■■\n"), std::string::npos) << run.result.err;
  EXPECT_NE(run.result.err.find(" 293 caller(s), 300 inbound and 300 outbound "), std::string::npos)
      << run.result.err;
}

TEST(ReadersEndToEnd, PartialLastRecordIsRuntimeError100AtTheReadersPlace) {
  struct Case {
    const char* file;
    std::size_t extra;
    const char* line;
  };
  const Case cases[] = {
      {"RA/LASTCALL.BBS", 50, "Runtime error 100 at 0003:0010.\n"},
      {"FD/INBOUND.HIS", 1, "Runtime error 100 at 0004:0010.\n"},
      {"FD/OUTBOUND.HIS", 101, "Runtime error 100 at 0004:0110.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    Board board(dir);
    Append(board.Path(c.file), std::string(c.extra, '\x01'));
    const auto run = board.Run();
    EXPECT_EQ(run.result.exit_code, 100) << run.result.err;
    EXPECT_EQ(run.result.out, c.line);
  }
}

TEST(ReadersEndToEnd, ShortConfigIs244) {
  for (const std::size_t size : {std::size_t{6330}, std::size_t{0}}) {
    SCOPED_TRACE(size);
    TempDir dir;
    Board board(dir);
    std::filesystem::resize_file(board.Path("RA/CONFIG.RA"), size);
    const auto run = board.Run();
    EXPECT_EQ(run.result.exit_code, 244);
    EXPECT_EQ(run.result.out, "");
    EXPECT_NE(run.result.err.find("Initialising ...\nPANIC! Problem trying to access "
                                  "configuration file CONFIG.RA\n\nAborting! (244)\n"),
              std::string::npos)
        << run.result.err;
  }
}

// Held for the whole run: three attempts, each followed by its pause, then the fatal code.
TEST(ReadersEndToEnd, FileHeldForTheWholeRunEndsTheRunAfterThreePauses) {
  struct Case {
    const char* file;
    Holder::Kind kind;
    int code;
    double min_seconds;
  };
  const Case cases[] = {
      {"RA/CONFIG.RA", Holder::kFlock, 244, 0.75},
      {"RA/LASTCALL.BBS", Holder::kFlock, 250, 0.15},
      {"FD/INBOUND.HIS", Holder::kRecordLock, 250, 0.15},
      {"FD/OUTBOUND.HIS", Holder::kFlock, 250, 0.15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    Board board(dir);
    const std::string before = testing::ReadFile(board.Path(c.file));
    Holder holder(board.Path(c.file), c.kind);
    const auto run = board.Run();
    EXPECT_EQ(run.result.exit_code, c.code) << run.result.err;
    EXPECT_EQ(run.result.out, "");
    EXPECT_NE(run.result.err.find("Aborting! (" + std::to_string(c.code) + ")"), std::string::npos)
        << run.result.err;
    EXPECT_GE(run.seconds, c.min_seconds);
    EXPECT_EQ(testing::ReadFile(board.Path(c.file)), before);  // never written
  }
}

// Held until the program's first open attempt has failed (seen through inotify: the program
// closes the file it could not have), then released at once: the second attempt, one pause
// later, reads the file and the run completes.
TEST(ReadersEndToEnd, FileReleasedAfterTheFirstAttemptIsReadAfterOnePause) {
  struct Case {
    const char* file;
    double min_seconds;
  };
  const Case cases[] = {
      {"RA/CONFIG.RA", 0.25},
      {"RA/LASTCALL.BBS", 0.05},
      {"FD/OUTBOUND.HIS", 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    Board board(dir);
    Holder holder(board.Path(c.file), Holder::kFlock);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, board.Path(c.file).c_str(), IN_CLOSE_NOWRITE), 0);
    bool saw_attempt = false;
    std::thread releaser([&] {
      struct pollfd p = {watch, POLLIN, 0};
      if (::poll(&p, 1, 20000) == 1) {
        saw_attempt = true;
        holder.Release();
      }
    });
    const auto run = board.Run();
    releaser.join();
    ::close(watch);
    EXPECT_TRUE(saw_attempt);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
    EXPECT_EQ(run.result.out, "");
    EXPECT_NE(run.result.err.find("Processing ■■■■■■■\n"), std::string::npos) << run.result.err;
    EXPECT_GE(run.seconds, c.min_seconds);
  }
}

}  // namespace
}  // namespace tb
