// SPDX-License-Identifier: GPL-3.0-or-later
// The display folder as other people share it, end to end on the real binary: report names
// planted as links, an old report with set-id bits, runs killed at every step and the debris
// they leave, many runs at once on one board, a folder without hard links read by a board
// while runs replace its files, the folder's lock held or planted by other users (runuser,
// setpriv), a run stopped in its commit, every terminating signal at the renames, a link to the
// folder swapped, and an all-zero CONFIG.RA. A preloaded library (report_fault_shim.cc) stops a
// run at a chosen system call, makes link(2) fail everywhere or swaps a link mid-commit.
//
// Longer soaks: TB_SOAK_ROUNDS (rounds of 20 overlapping runs, 10 by default), TB_SOAK_KILLS
// (randomly killed runs, 20), TB_SOAK_NOLINK_RUNS (runs in the folder without hard links, 40),
// TB_SOAK_SWAP_ROUNDS (rounds of 4 runs beside a swapped link, 25); tools/soak_reports.sh runs
// them with the counts of the field reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/readers/record_builders.h"
#include "tests/support/fault_mount.h"
#include "tests/support/mini_board.h"
#include "tests/support/report_fault.h"
#include "tests/support/run_binary.h"
#include "tests/support/terminating_signals.h"

namespace tb::testing {
namespace {

const std::string kYesterdayAsc = "yesterday's plain report\r\n";
const std::string kYesterdayAns = "\x1b[2Jyesterday's coloured report\r\n";
// The folder's lock file, which stays once a run made its files there.
const std::string kLockName = "TALLYBOX.LCK";
// What a run leaves in the display folder: the two reports and the lock file.
const std::set<std::string> kLeftNames = {"TALLYBOX.ANS", "TALLYBOX.ASC", kLockName};

int SoakCount(const char* variable, int fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// A whole report of today: three pages, the last ending with its closing prompt.
bool IsCompleteReport(const std::string& bytes) {
  return bytes.size() > 4000 && bytes.ends_with(" To Continue:\x01\r\n");
}

struct Board {
  TempDir root;
  std::string txt = root / "TXT";
  RunOptions options;

  // A board of 50 callers with yesterday's two reports.
  Board() {
    options.env = MiniBoard().WriteTo(root.path());
    std::string lastcall;
    for (int i = 0; i < 50; ++i) {
      CallerFixture caller;
      caller.name = "Caller Number " + std::to_string(i);
      lastcall += CallerRecordBytes(caller).str();
    }
    WriteFile(root / "RA/LASTCALL.BBS", lastcall);
    WriteFile(txt + "/TALLYBOX.ASC", kYesterdayAsc);
    WriteFile(txt + "/TALLYBOX.ANS", kYesterdayAns);
    options.args = {"quiet"};
  }

  // `count` runs of the board as the nodes of a multi-node board run it, each under an RA
  // directory of its own whose CONFIG.RA names the display directory `display_dir` and the
  // board "Node 00", "Node 01" and so on.
  std::vector<RunOptions> NodeRuns(int count, const std::string& display_dir) const {
    std::vector<RunOptions> runs(static_cast<std::size_t>(count), options);
    for (int i = 0; i < count; ++i) {
      const std::string node = std::string(i < 10 ? "Node 0" : "Node ") + std::to_string(i);
      const std::string ra = root / ("RA" + std::to_string(i));
      MakeDirs(ra);
      WriteFile(ra + "/CONFIG.RA", ConfigRecord(display_dir, root / "RA", node, "Sysop", 0));
      runs[static_cast<std::size_t>(i)].env["RA"] = ra;
    }
    return runs;
  }

  void ExpectYesterdaysPairAlone() const {
    EXPECT_EQ(Listing(txt), kLeftNames);
    EXPECT_EQ(ReadFile(txt + "/TALLYBOX.ASC"), kYesterdayAsc);
    EXPECT_EQ(ReadFile(txt + "/TALLYBOX.ANS"), kYesterdayAns);
  }

  void ExpectTodaysPairAlone() const {
    EXPECT_EQ(Listing(txt), kLeftNames);
    EXPECT_TRUE(IsCompleteReport(ReadFile(txt + "/TALLYBOX.ASC")));
    EXPECT_TRUE(IsCompleteReport(ReadFile(txt + "/TALLYBOX.ANS")));
  }
};

struct FileState {
  std::string bytes;
  struct stat st {};
};

FileState StateOf(const std::string& path) {
  FileState state;
  state.bytes = ReadFile(path);
  ::lstat(path.c_str(), &state.st);
  return state;
}

void ExpectUntouched(const FileState& before, const std::string& path) {
  const FileState after = StateOf(path);
  EXPECT_EQ(after.bytes, before.bytes) << path;
  EXPECT_EQ(after.st.st_mode, before.st.st_mode) << path;
  EXPECT_EQ(after.st.st_nlink, before.st.st_nlink) << path;
  EXPECT_EQ(after.st.st_mtim.tv_sec, before.st.st_mtim.tv_sec) << path;
  EXPECT_EQ(after.st.st_mtim.tv_nsec, before.st.st_mtim.tv_nsec) << path;
  EXPECT_EQ(after.st.st_ctim.tv_sec, before.st.st_ctim.tv_sec) << path;
  EXPECT_EQ(after.st.st_ctim.tv_nsec, before.st.st_ctim.tv_nsec) << path;
}

// Report names planted as links to files elsewhere (as a local user with write access to the
// display folder could plant them to the password files): each name becomes a regular file in
// the display folder, the targets keep their bytes, modes, link counts and times, and nothing
// is made beside them. A failed run puts the links back as they were.
TEST(SharedFolderE2E, LinkedReportNamesAreReplacedAndTheirTargetsNeverTouched) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "the .ANS rename fails" : "a complete run");
    Board board;
    const std::string etc = board.root / "etc";
    MakeDirs(etc);
    WriteFile(etc + "/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    WriteFile(etc + "/shadow", "root:!:19000::::::\n");
    ::chmod((etc + "/shadow").c_str(), 0640);
    std::filesystem::remove(board.txt + "/TALLYBOX.ASC");
    std::filesystem::remove(board.txt + "/TALLYBOX.ANS");
    std::filesystem::create_symlink(etc + "/passwd", board.txt + "/TALLYBOX.ASC");
    std::filesystem::create_symlink("../etc/shadow", board.txt + "/tallybox.ans");
    const FileState passwd = StateOf(etc + "/passwd");
    const FileState shadow = StateOf(etc + "/shadow");
    if (failing) PreloadReportFault(board.options, {"rename", "TALLYBOX.ANS", 1, EIO});

    const RunResult result = RunBinary(TALLYBOX_BIN, board.options);
    ExpectUntouched(passwd, etc + "/passwd");
    ExpectUntouched(shadow, etc + "/shadow");
    EXPECT_EQ(Listing(etc), (std::set<std::string>{"passwd", "shadow"}));
    EXPECT_EQ(Listing(board.txt),
              (std::set<std::string>{"TALLYBOX.ASC", "tallybox.ans", kLockName}));
    if (failing) {
      EXPECT_EQ(result.exit_code, 5);
      EXPECT_EQ(std::filesystem::read_symlink(board.txt + "/TALLYBOX.ASC"), etc + "/passwd");
      EXPECT_EQ(std::filesystem::read_symlink(board.txt + "/tallybox.ans"), "../etc/shadow");
    } else {
      ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
      for (const char* name : {"/TALLYBOX.ASC", "/tallybox.ans"}) {
        EXPECT_TRUE(
            std::filesystem::is_regular_file(std::filesystem::symlink_status(board.txt + name)));
        EXPECT_TRUE(IsCompleteReport(ReadFile(board.txt + name)));
      }
    }
  }
}

// An old report of mode 06777 (and one with the sticky bit), owned by another user: the new
// files keep the permission bits only.
TEST(SharedFolderE2E, SetIdAndStickyBitsOfAnOldReportAreNotKept) {
  Board board;
  ASSERT_EQ(::chmod((board.txt + "/TALLYBOX.ASC").c_str(), 06777), 0);
  ASSERT_EQ(::chmod((board.txt + "/TALLYBOX.ANS").c_str(), 01640), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((board.txt + "/TALLYBOX.ASC").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod((board.txt + "/TALLYBOX.ASC").c_str(), 06777), 0);  // chown drops them
  }
  const RunResult result = RunBinary(TALLYBOX_BIN, board.options);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  board.ExpectTodaysPairAlone();
  struct stat asc {
  }, ans{};
  ASSERT_EQ(::lstat((board.txt + "/TALLYBOX.ASC").c_str(), &asc), 0);
  ASSERT_EQ(::lstat((board.txt + "/TALLYBOX.ANS").c_str(), &ans), 0);
  EXPECT_EQ(asc.st_mode & 07777, 0777u);
  EXPECT_EQ(ans.st_mode & 07777, 0640u);
  EXPECT_EQ(asc.st_uid, ::geteuid());
}

// SIGTERM right after a temporary was made, before the run could do anything else with it:
// the temporary is already registered, so it goes with the run.
TEST(SharedFolderE2E, TerminatedRightAfterATemporaryIsMade) {
  for (const char* name : {"TALLYBOX.ASC", "TALLYBOX.ANS"}) {
    SCOPED_TRACE(name);
    Board board;
    PreloadReportFault(board.options, {"open", name, 1, 0, SIGTERM, true});
    const RunResult result = RunBinary(TALLYBOX_BIN, board.options);
    EXPECT_EQ(result.exit_code, 128 + SIGTERM);
    board.ExpectYesterdaysPairAlone();
  }
}

// Debris: runs killed outright (SIGKILL, no cleanup possible) at every step from the first
// temporary to the middle of the commit leave temporaries and kept copies behind. The next run
// removes them as soon as it creates its own files, even when it is killed in turn; after the
// last, a complete run leaves nothing but the two reports.
TEST(SharedFolderE2E, DebrisOfKilledRunsIsRemovedByTheNextRun) {
  Board board;
  // The opens and closes of a run count those of the earlier runs' debris that it removes, so
  // they are chosen only where no debris of that name is there yet.
  const struct {
    const char* call;
    const char* name;
    int nth;
    std::size_t debris;  // what the run leaves
  } kills[] = {
      {"open", "TALLYBOX.ASC", 1, 1},   {"open", "TALLYBOX.ANS", 1, 2},
      {"write", "TALLYBOX.ANS", 2, 2},  {"fsync", "TALLYBOX.ASC", 1, 2},
      {"fsync", "TALLYBOX.ANS", 1, 2},  {"rename", "TALLYBOX.ASC", 1, 2},  // a temporary, a copy
      {"rename", "TALLYBOX.ANS", 1, 2},                                    // two kept copies
  };
  std::set<std::string> earlier;  // what the runs before left
  for (const auto& kill : kills) {
    SCOPED_TRACE(std::string(kill.call) + " " + kill.name);
    RunOptions options = board.options;
    PreloadReportFault(options, {kill.call, kill.name, kill.nth, 0, SIGKILL, true});
    EXPECT_EQ(RunBinary(TALLYBOX_BIN, options).exit_code, 128 + SIGKILL);
    // Only this run's debris is there: the earlier runs' went when this one started.
    std::set<std::string> debris;
    for (const std::string& name : Listing(board.txt)) {
      if (kLeftNames.count(name) != 0) continue;
      debris.insert(name);
      EXPECT_EQ(earlier.count(name), 0u) << name;
      EXPECT_TRUE(name.ends_with(".tmp") || name.ends_with(".old")) << name;
    }
    EXPECT_EQ(debris.size(), kill.debris);
    earlier = debris;
  }
  const RunResult result = RunBinary(TALLYBOX_BIN, board.options);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  board.ExpectTodaysPairAlone();
}

// Killed at random moments of their run (each run removing the leftovers of the ones before),
// then one run: nothing is left but the two reports.
TEST(SharedFolderE2E, RandomlyKilledRunsLeaveNothingBehind) {
  Board board;
  std::mt19937 random(12345);
  // How long a run takes here, to spread the kills over it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunBinary(TALLYBOX_BIN, board.options).exit_code, 0);
  const auto run_time = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
  // Runs until that many were killed before they ended (some end before their kill comes).
  // Leftovers never pile up: creating each file first removes what the runs before left of that
  // file, so what is there is of two runs at the most (a run killed between its two creates
  // leaves the other file's leftovers of an earlier one).
  const int kills = SoakCount("TB_SOAK_KILLS", 20);
  int killed = 0, runs = 0, left_something = 0;
  std::map<std::string, int> made_by;  // each name left, and the run after which it showed
  for (; killed < kills && runs < 10 * kills; ++runs) {
    RunOptions options = board.options;
    const long delay = std::uniform_int_distribution<long>(0, run_time)(random);
    options.on_start = [delay](int started) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      ::kill(started, SIGKILL);
    };
    killed += RunBinary(TALLYBOX_BIN, options).exit_code == 128 + SIGKILL;
    std::map<std::string, int> now;
    std::set<int> owners;  // the runs whose leftovers are there
    for (const std::string& name : Listing(board.txt)) {
      if (kLeftNames.count(name) != 0) continue;
      now[name] = made_by.count(name) != 0 ? made_by[name] : runs;
      owners.insert(now[name]);
    }
    made_by = now;
    EXPECT_LE(owners.size(), 2u);
    left_something += owners.count(runs) != 0 ? 1 : 0;
  }
  EXPECT_EQ(killed, kills);
  const RunResult result = RunBinary(TALLYBOX_BIN, board.options);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  board.ExpectTodaysPairAlone();
  std::cout << "[ kills    ] " << killed << " of " << runs << " runs killed, " << left_something
            << " of them leaving files, which later runs removed\n";
}

char ProcessState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

// A run that is still writing (here stopped in the middle) keeps its temporaries while another
// run completes and removes debris; resumed, it completes too.
TEST(SharedFolderE2E, ALiveRunsTemporariesAreNotDebris) {
  Board board;
  RunOptions stopped = board.options;
  PreloadReportFault(stopped, {"write", "TALLYBOX.ASC", 1, 0, SIGSTOP});
  std::atomic<int> stopped_pid{0};
  stopped.on_start = [&](int pid) { stopped_pid = pid; };
  RunResult stopped_result;
  std::thread first([&] { stopped_result = RunBinary(TALLYBOX_BIN, stopped); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((stopped_pid == 0 || ProcessState(stopped_pid) != 'T') &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(ProcessState(stopped_pid), 'T');
  std::set<std::string> its_temporaries = Listing(board.txt);
  for (const std::string& name : kLeftNames) its_temporaries.erase(name);
  EXPECT_EQ(its_temporaries.size(), 2u);

  const RunResult second = RunBinary(TALLYBOX_BIN, board.options);
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  std::set<std::string> want = kLeftNames;
  want.insert(its_temporaries.begin(), its_temporaries.end());
  EXPECT_EQ(Listing(board.txt), want);

  ::kill(stopped_pid, SIGCONT);
  first.join();
  EXPECT_EQ(stopped_result.exit_code, 0) << stopped_result.out << stopped_result.err;
  board.ExpectTodaysPairAlone();
}

// Both files are in one directory, which is synced once, after both renames.
TEST(SharedFolderE2E, TheDisplayFolderIsSyncedOnce) {
  Board board;
  const std::string log = board.root / "calls.log";
  PreloadReportFault(board.options, {"none", "TXT"});
  board.options.env["TB_FAULT_LOG"] = log;
  const RunResult result = RunBinary(TALLYBOX_BIN, board.options);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  std::size_t syncs = 0;
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) syncs += line == "fsync TXT";
  EXPECT_EQ(syncs, 1u) << ReadFile(log);
  board.ExpectTodaysPairAlone();
}

// The board's name in every title of a report file: all the same for a file of one run.
std::set<std::string> TitleNames(const std::string& file) {
  std::set<std::string> names;
  for (std::size_t at = 0; (at = file.find("Node ", at)) != std::string::npos; at += 5)
    if (at + 5 < file.size() && std::isdigit(static_cast<unsigned char>(file[at + 5])))
      names.insert(file.substr(at, 7));
  return names;
}

// Twenty runs at once on one board, each with its own CONFIG.RA whose board name tells the runs
// apart: every run completes, and after every round the pair on disk comes from one run and
// nothing else is beside it. Every other round the folder is a slow share, whose renames take
// up to 10 ms each to answer, so that the commits of the runs surely meet.
TEST(SharedFolderE2E, OverlappingRunsCommitWholePairs) {
  Board board;
  constexpr int kRuns = 20;
  std::vector<RunOptions> runs = board.NodeRuns(kRuns, board.txt);
  const int rounds = SoakCount("TB_SOAK_ROUNDS", 10);
  int mixed = 0, failed = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<RunResult> results(kRuns);
    std::vector<std::thread> threads;
    const bool slow = round % 2 == 1;
    for (int i = 0; i < kRuns; ++i) {
      RunOptions& run = runs[i];
      if (slow) {
        PreloadReportFault(run, {"none", "TALLYBOX."});
        run.env["TB_SLOW_RENAME"] = "10000";
      } else {
        run.env.erase("LD_PRELOAD");
      }
      threads.emplace_back([&results, &run, i] { results[i] = RunBinary(TALLYBOX_BIN, run); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const RunResult& result : results) {
      failed += result.exit_code != 0;
      EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(Listing(board.txt), kLeftNames) << "round " << round;
    const std::set<std::string> asc = TitleNames(ReadFile(board.txt + "/TALLYBOX.ASC"));
    const std::set<std::string> ans = TitleNames(ReadFile(board.txt + "/TALLYBOX.ANS"));
    EXPECT_EQ(asc.size(), 1u);
    mixed += asc != ans;
    EXPECT_EQ(asc, ans) << "round " << round;
  }
  std::cout << "[ overlap  ] " << rounds << " rounds of " << kRuns << " runs: " << mixed
            << " mixed pairs, " << failed << " failed runs\n";
}

// A folder without hard links (an SMB or FAT share): fault_fs mounted over the display folder
// with link(2) refused, or, where FUSE cannot mount, link(2) refused by the preloaded library.
// Each file is still replaced by one rename, so a board reading the folder never finds a name
// missing, and a run killed at any rename leaves both names in place.
enum class NoLinks { kPreloaded, kFuse };

class FolderWithoutHardLinks : public ::testing::TestWithParam<NoLinks> {
 protected:
  void SetUp() override {
    if (GetParam() == NoLinks::kFuse) {
      std::string why_not;
      if (!FaultFsUsable(&why_not)) GTEST_SKIP() << why_not;
    }
  }

  // The board's display folder made one without hard links, for as long as the test lives.
  void Prepare(Board& board) {
    if (GetParam() != NoLinks::kFuse) return;
    const std::string disk = board.root / "disk";
    std::filesystem::rename(board.txt, disk);
    MakeDirs(board.txt);
    mount_ = std::make_unique<FaultMount>(disk, board.txt, std::vector<std::string>{"--no-link"});
    board_root_ = board.root.path();
    ASSERT_TRUE(mount_->mounted()) << "fault_fs did not mount";
  }

  // A run in that folder; every link it tries is logged.
  void Refuse(RunOptions& options, const std::string& log) const {
    if (options.env.count("TB_FAULT_NAME") == 0) PreloadReportFault(options, {"none", "TALLYBOX."});
    options.env["TB_FAULT_LOG"] = log;
    if (GetParam() == NoLinks::kPreloaded) options.env["TB_NO_LINK"] = std::to_string(EPERM);
  }

  // The board's folder could not go while the mount stood in it: it goes once that has gone.
  void TearDown() override {
    mount_.reset();
    if (!board_root_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(board_root_, ignored);
    }
  }

  std::unique_ptr<FaultMount> mount_;
  std::string board_root_;
};

TEST_P(FolderWithoutHardLinks, ANameIsNeverMissingWhileRunsReplaceIt) {
  Board board;
  Prepare(board);
  const std::string log = board.root / "calls.log";
  std::atomic<bool> stop{false};
  std::atomic<long> opens{0}, missing{0};
  auto poll = [&](const std::string& path) {
    while (!stop) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        ::close(fd);
        ++opens;
      } else if (errno == ENOENT) {
        ++missing;
      }
    }
  };
  std::thread asc_reader(poll, board.txt + "/TALLYBOX.ASC");
  std::thread ans_reader(poll, board.txt + "/TALLYBOX.ANS");
  const int runs = SoakCount("TB_SOAK_NOLINK_RUNS", 40);
  RunOptions options = board.options;
  Refuse(options, log);
  for (int i = 0; i < runs; i += 2) {
    // Two at a time, so that the folder's lock and the copies meet too.
    RunResult results[2];
    std::thread other([&] { results[1] = RunBinary(TALLYBOX_BIN, options); });
    results[0] = RunBinary(TALLYBOX_BIN, options);
    other.join();
    for (const RunResult& result : results) EXPECT_EQ(result.exit_code, 0) << result.out;
  }
  stop = true;
  asc_reader.join();
  ans_reader.join();
  EXPECT_EQ(missing, 0) << "of " << opens << " opens";
  EXPECT_GT(opens, 0);
  // The runs did try to link, and went on without.
  EXPECT_NE(ReadFile(log).find("link TALLYBOX.ASC."), std::string::npos);
  board.ExpectTodaysPairAlone();
  std::cout << "[ no links ] " << runs << " runs, " << opens << " opens, " << missing
            << " names missing\n";
}

// Killed right after either rename: both names hold a whole report, and the next run clears
// what was left.
TEST_P(FolderWithoutHardLinks, KilledAtARenameBothNamesStay) {
  for (const int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    Board board;
    Prepare(board);
    RunOptions options = board.options;
    PreloadReportFault(options, {"rename", "TALLYBOX.", nth, 0, SIGKILL, true});
    Refuse(options, board.root / "calls.log");
    EXPECT_EQ(RunBinary(TALLYBOX_BIN, options).exit_code, 128 + SIGKILL);
    EXPECT_TRUE(IsCompleteReport(ReadFile(board.txt + "/TALLYBOX.ASC")));
    const std::string ans = ReadFile(board.txt + "/TALLYBOX.ANS");
    EXPECT_TRUE(nth == 2 ? IsCompleteReport(ans) : ans == kYesterdayAns);
    EXPECT_EQ(RunBinary(TALLYBOX_BIN, board.options).exit_code, 0);
    board.ExpectTodaysPairAlone();
    mount_.reset();
  }
}

// The .ANS rename fails: the .ASC file is put back from its copy, byte for byte and with its
// mode, and no copy is left.
TEST_P(FolderWithoutHardLinks, AFailedCommitPutsTheOldFileBackFromItsCopy) {
  Board board;
  ::chmod((board.txt + "/TALLYBOX.ASC").c_str(), 0604);
  Prepare(board);
  RunOptions options = board.options;
  PreloadReportFault(options, {"rename", "TALLYBOX.ANS", 1, EIO});
  Refuse(options, board.root / "calls.log");
  const RunResult result = RunBinary(TALLYBOX_BIN, options);
  EXPECT_EQ(result.out, "Runtime error 005 at 0005:0160.\n");
  board.ExpectYesterdaysPairAlone();
  struct stat st {};
  ::lstat((board.txt + "/TALLYBOX.ASC").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_NE(ReadFile(board.root / "calls.log").find("link TALLYBOX.ANS."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(SharedFolderE2E, FolderWithoutHardLinks,
                         ::testing::Values(NoLinks::kPreloaded, NoLinks::kFuse),
                         [](const ::testing::TestParamInfo<NoLinks>& param) {
                           return param.param == NoLinks::kFuse ? "FaultFs" : "Preloaded";
                         });

// ---- The folder's lock, the names beside the reports, signals and links (another user's
// shared lock on the folder, a run stopped in its commit, names planted by another user in a
// sticky folder, every terminating signal at the renames, a link swapped between them). ----

// A process the test starts (another user's lock, say) in a process group of its own, which
// the test ends, by that group's id, when it is done with it.
class Helper {
 public:
  explicit Helper(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    if (posix_spawn(&pid_, args[0], nullptr, &attributes, args.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
  }
  ~Helper() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

 private:
  pid_t pid_ = -1;
};

constexpr const char* kRunuser = "/usr/sbin/runuser";
constexpr const char* kSetpriv = "/usr/bin/setpriv";

// Runs a command as the user nobody; its exit code and what it said.
RunResult AsNobody(const std::vector<std::string>& command) {
  RunOptions options;
  options.env = {{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}};
  options.args = {"-u", "nobody", "--"};
  options.args.insert(options.args.end(), command.begin(), command.end());
  return RunBinary(kRunuser, options);
}

// Lets other users reach and read everything of the board.
void OpenToOthers(const std::string& root) {
  ::chmod(root.c_str(), 0755);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
}

// The board's run as another user (a uid without a name), through setpriv.
RunOptions AsUser(const Board& board, uid_t user) {
  RunOptions options = board.options;
  options.args = {"--reuid=" + std::to_string(user),
                  "--regid=" + std::to_string(user),
                  "--clear-groups",
                  "--",
                  TALLYBOX_BIN,
                  "quiet"};
  return options;
}

bool Holding(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// Waits (30 s at the most) until another process holds a lock on the file.
bool WaitUntilHeld(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Holding(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A user who may only read the display folder holds a shared lock on it for as long as the
// test lives, and cannot open the folder's lock file at all: runs go through at once.
TEST(SharedFolderE2E, AReaderOfTheFolderCannotHoldTheRuns) {
  if (::geteuid() != 0 || ::access(kRunuser, X_OK) != 0)
    GTEST_SKIP() << "needs root and runuser to act as another user";
  Board board;
  OpenToOthers(board.root.path());
  ASSERT_EQ(RunBinary(TALLYBOX_BIN, board.options).exit_code, 0);
  const std::string lock = board.txt + "/" + kLockName;
  const RunResult opened = AsNobody({"flock", "-n", "-s", lock, "true"});
  EXPECT_NE(opened.exit_code, 0);
  EXPECT_NE(opened.err.find("Permission denied"), std::string::npos) << opened.err;
  const Helper holder({kRunuser, "-u", "nobody", "--", "flock", "-s", board.txt, "sleep", "600"});
  ASSERT_TRUE(WaitUntilHeld(board.txt)) << "nobody's lock on the folder";
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const RunResult result = RunBinary(TALLYBOX_BIN, board.options);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  board.ExpectTodaysPairAlone();
  struct stat st {};
  ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

std::set<std::string> SideFiles(const std::string& txt) {
  std::set<std::string> names = Listing(txt);
  for (const std::string& name : kLeftNames) names.erase(name);
  return names;
}

// Starts a run in a thread of its own, stopped (SIGSTOP) by the fault library at a chosen
// call; returns once the run is stopped there.
struct StoppedRun {
  StoppedRun(const Board& board, const ReportFault& where) {
    RunOptions options = board.options;
    PreloadReportFault(options, where);
    options.on_start = [this](int started) { pid = started; };
    thread = std::thread([this, options] { result = RunBinary(TALLYBOX_BIN, options); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((pid == 0 || ProcessState(pid) != 'T') && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~StoppedRun() { Finish(); }
  void Finish() {
    if (!thread.joinable()) return;
    ::kill(pid, SIGCONT);
    thread.join();
  }

  std::atomic<int> pid{0};
  std::thread thread;
  RunResult result;
};

// A run stopped inside its commit holds the folder's lock. A run that comes to create its
// files meanwhile, and one that comes to its own commit, each wait the bound (30 s), then end
// with the sharing violation at their place and leave nothing; continued, the stopped one
// completes.
TEST(SharedFolderE2E, ARunStoppedInItsCommitDelaysTheOthersAtMostTheBound) {
  Board board;
  StoppedRun writing(board, {"write", "TALLYBOX.ASC", 1, 0, SIGSTOP});  // its files made
  ASSERT_EQ(ProcessState(writing.pid), 'T');
  const std::set<std::string> writings = SideFiles(board.txt);
  StoppedRun committing(board, {"rename", "TALLYBOX.ASC", 1, 0, SIGSTOP});
  ASSERT_EQ(ProcessState(committing.pid), 'T');
  std::set<std::string> committings = SideFiles(board.txt);
  for (const std::string& name : writings) committings.erase(name);
  EXPECT_EQ(committings.size(), 3u);  // its two temporaries and yesterday's .ASC kept aside

  const auto start = std::chrono::steady_clock::now();
  RunResult creating;
  std::thread late([&] { creating = RunBinary(TALLYBOX_BIN, board.options); });
  ::kill(writing.pid, SIGCONT);
  writing.thread.join();
  late.join();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(29));
  EXPECT_LE(waited, std::chrono::seconds(50));
  EXPECT_EQ(creating.exit_code, 32);
  EXPECT_EQ(creating.out, "Runtime error 032 at 0005:0010.\n") << creating.err;
  EXPECT_EQ(writing.result.exit_code, 32);
  EXPECT_EQ(writing.result.out, "Runtime error 032 at 0005:0060.\n") << writing.result.err;
  EXPECT_EQ(SideFiles(board.txt), committings);  // only the stopped run's
  EXPECT_EQ(ReadFile(board.txt + "/TALLYBOX.ASC"), kYesterdayAsc);
  EXPECT_EQ(ReadFile(board.txt + "/TALLYBOX.ANS"), kYesterdayAns);

  committing.Finish();
  EXPECT_EQ(committing.result.exit_code, 0) << committing.result.out << committing.result.err;
  board.ExpectTodaysPairAlone();
}

// A display folder anyone may write (sticky, like /tmp): another user has planted every name
// of the way earlier versions named the files beside a report, for the next thousands of
// process ids, and a lock file that anyone can open, which that user holds. Every run of the
// board's user goes through. In a folder of the board's user, the planted lock file is replaced
// by one the other user cannot open, and the planted names go as debris; in a folder of
// root's, where the board's user may remove neither, the runs go ahead without the lock and
// never touch them.
TEST(SharedFolderE2E, NamesPlantedByAnotherUserInAStickyFolder) {
  if (::geteuid() != 0 || ::access(kRunuser, X_OK) != 0 || ::access(kSetpriv, X_OK) != 0)
    GTEST_SKIP() << "needs root, runuser and setpriv to act as two other users";
  constexpr uid_t kBoardUser = 60001;  // a user of its own, without a name
  for (const uid_t folder_owner : {kBoardUser, uid_t{0}}) {
    SCOPED_TRACE(folder_owner == 0 ? "root's folder" : "the board user's folder");
    Board board;
    OpenToOthers(board.root.path());
    ASSERT_EQ(::chown(board.txt.c_str(), folder_owner, folder_owner), 0);
    ASSERT_EQ(::chmod(board.txt.c_str(), 01777), 0);
    for (const char* name : {"/TALLYBOX.ASC", "/TALLYBOX.ANS"})
      ASSERT_EQ(::chown((board.txt + name).c_str(), kBoardUser, kBoardUser), 0);
    long last_pid = 0;
    std::ifstream(std::string("/proc/sys/kernel/ns_last_pid")) >> last_pid;
    const std::string plant =
        "cd \"$0\" && for p in $(seq $1 $2); do for f in TALLYBOX.ASC TALLYBOX.ANS; do "
        ": >$f.$p.tmp; : >$f.$p.old; done; done; : >TALLYBOX.LCK; chmod 666 TALLYBOX.LCK";
    const RunResult planted = AsNobody({"sh", "-c", plant, board.txt, std::to_string(last_pid + 1),
                                        std::to_string(last_pid + 2000)});
    ASSERT_EQ(planted.exit_code, 0) << planted.err;
    const std::set<std::string> theirs = SideFiles(board.txt);
    ASSERT_EQ(theirs.size(), 8000u);
    const std::string lock = board.txt + "/" + kLockName;
    const Helper holder({kRunuser, "-u", "nobody", "--", "flock", "-s", lock, "sleep", "600"});
    ASSERT_TRUE(WaitUntilHeld(lock));

    const RunOptions options = AsUser(board, kBoardUser);
    for (int run = 0; run < 20; ++run) {
      const auto start = std::chrono::steady_clock::now();
      const RunResult result = RunBinary(kSetpriv, options);
      ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    EXPECT_TRUE(IsCompleteReport(ReadFile(board.txt + "/TALLYBOX.ASC")));
    EXPECT_TRUE(IsCompleteReport(ReadFile(board.txt + "/TALLYBOX.ANS")));
    struct stat st {};
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    if (folder_owner == kBoardUser) {
      EXPECT_EQ(Listing(board.txt), kLeftNames);  // the planted names went as debris
      EXPECT_EQ(st.st_uid, kBoardUser);
      EXPECT_EQ(st.st_mode & 07777, 0660u);  // the folder's group may write the folder
      EXPECT_NE(AsNobody({"flock", "-n", "-s", lock, "true"}).exit_code, 0);
    } else {
      EXPECT_EQ(SideFiles(board.txt), theirs);  // nothing of the runs' own is left
      EXPECT_EQ(st.st_uid, 65534u);
    }
  }
}

// What stands at the lock file's name before a run: each is replaced by a lock file of the
// folder's owner, for the folder's owner alone, and a link's target is never opened or changed.
TEST(SharedFolderE2E, ALockFileThatOthersCouldUseIsReplaced) {
  using Plant = std::function<void(const std::string& lock, const std::string& elsewhere)>;
  const auto file_of_mode = [](mode_t mode) -> Plant {
    return [mode](const std::string& lock, const std::string&) {
      WriteFile(lock, "");
      ::chmod(lock.c_str(), mode);
    };
  };
  const struct {
    const char* what;
    Plant plant;
  } cases[] = {
      {"mode 0666", file_of_mode(0666)},
      {"mode 0604", file_of_mode(0604)},
      {"a group lock in a folder whose group may not write", file_of_mode(0660)},
      {"a second name of a file elsewhere",
       [](const std::string& lock, const std::string& elsewhere) {
         WriteFile(elsewhere, "someone's file");
         ::chmod(elsewhere.c_str(), 0600);
         EXPECT_EQ(::link(elsewhere.c_str(), lock.c_str()), 0);
       }},
      {"a link to a file elsewhere",
       [](const std::string& lock, const std::string& elsewhere) {
         WriteFile(elsewhere, "someone's file");
         EXPECT_EQ(::symlink(elsewhere.c_str(), lock.c_str()), 0);
       }},
      {"a fifo", [](const std::string& lock, const std::string&) { ::mkfifo(lock.c_str(), 0600); }},
      {"an empty directory",
       [](const std::string& lock, const std::string&) { ::mkdir(lock.c_str(), 0700); }},
      {"nobody's, in a folder anyone may write",
       [](const std::string& lock, const std::string&) {
         WriteFile(lock, "");
         ::chmod(lock.c_str(), 0600);
         // Only root can give it away; another user's run plants a file of its own.
         if (::geteuid() == 0) {
           EXPECT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
         }
         ::chmod(std::filesystem::path(lock).parent_path().c_str(), 01757);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    const std::string lock = board.txt + "/" + kLockName;
    const std::string elsewhere = board.root / "elsewhere";
    c.plant(lock, elsewhere);
    const bool symlinked = std::filesystem::is_symlink(std::filesystem::symlink_status(lock));
    const FileState before = std::filesystem::exists(elsewhere) ? StateOf(elsewhere) : FileState{};
    const RunResult result = RunBinary(TALLYBOX_BIN, board.options);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    board.ExpectTodaysPairAlone();
    struct stat st {
    }, folder{};
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    ASSERT_EQ(::stat(board.txt.c_str(), &folder), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, folder.st_uid);
    if (symlinked) {
      ExpectUntouched(before, elsewhere);
    } else if (std::filesystem::exists(elsewhere)) {
      // The file keeps its bytes and its mode; only its second name is gone.
      EXPECT_EQ(ReadFile(elsewhere), "someone's file");
      EXPECT_EQ(StateOf(elsewhere).st.st_mode, before.st.st_mode);
      EXPECT_EQ(StateOf(elsewhere).st.st_nlink, 1u);
    }
  }
}

// Root's runs and the board user's share the one lock file: made by either, the other uses it.
TEST(SharedFolderE2E, RootAndTheBoardsUserShareTheLock) {
  if (::geteuid() != 0 || ::access(kSetpriv, X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to run as the board's user";
  constexpr uid_t kBoardUser = 60001;
  for (const bool root_first : {true, false}) {
    SCOPED_TRACE(root_first ? "root's run first" : "the board user's run first");
    Board board;
    OpenToOthers(board.root.path());
    ASSERT_EQ(::chown(board.txt.c_str(), kBoardUser, kBoardUser), 0);
    for (const char* name : {"/TALLYBOX.ASC", "/TALLYBOX.ANS"})
      ASSERT_EQ(::chown((board.txt + name).c_str(), kBoardUser, kBoardUser), 0);
    const RunOptions as_board = AsUser(board, kBoardUser);
    std::vector<ino_t> locks;
    for (int run = 0; run < 2; ++run) {
      const bool as_root = (run == 0) == root_first;
      const RunResult result =
          as_root ? RunBinary(TALLYBOX_BIN, board.options) : RunBinary(kSetpriv, as_board);
      EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
      struct stat st {};
      ASSERT_EQ(::lstat((board.txt + "/" + kLockName).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, kBoardUser);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      locks.push_back(st.st_ino);
    }
    EXPECT_EQ(locks[0], locks[1]);  // the second run used the first one's
    board.ExpectTodaysPairAlone();
  }
}

// Each of them, at the first rename, is held off until both files have their names, then ends
// the run; while the run writes, it ends the run at once: yesterday's pair and nothing else.
// Either way no temporary or kept copy stays. (Without core files, which SIGXCPU would make.)
TEST(SharedFolderE2E, EachTerminatingSignalEndsARunAsSigtermDoes) {
  for (const int signal : TerminatingSignals()) {
    for (const bool at_rename : {true, false}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + (at_rename ? " at the rename" : " writing"));
      Board board;
      RunOptions options = board.options;
      options.args = {"-c", "ulimit -c 0 && exec \"$0\" \"$@\"", TALLYBOX_BIN, "quiet"};
      PreloadReportFault(options, at_rename ? ReportFault{"rename", "TALLYBOX.ASC", 1, 0, signal}
                                            : ReportFault{"write", "TALLYBOX.ANS", 2, 0, signal});
      EXPECT_EQ(RunBinary("/bin/sh", options).exit_code, 128 + signal);
      if (at_rename) {
        board.ExpectTodaysPairAlone();
      } else {
        board.ExpectYesterdaysPairAlone();
      }
    }
  }
}

// The display folder is reached through a link that is swapped to another folder right after
// the first rename: the second file still goes to the folder the run opened, and when it fails
// there, the first is put back there; the other folder is never touched.
TEST(SharedFolderE2E, ALinkSwappedBetweenTheRenamesNeverTakesTheRunElsewhere) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "the .ANS rename fails" : "a complete run");
    Board board;
    const std::string shown = board.root / "SHOWN";
    const std::string other = board.root / "OTHER";
    std::filesystem::create_symlink(board.txt, shown);
    MakeDirs(other);
    WriteFile(other + "/TALLYBOX.ASC", "another folder's plain file");
    WriteFile(other + "/TALLYBOX.ANS", "another folder's coloured file");
    const FileState other_asc = StateOf(other + "/TALLYBOX.ASC");
    const FileState other_ans = StateOf(other + "/TALLYBOX.ANS");
    WriteFile(board.root / "RA/CONFIG.RA",
              ConfigRecord(shown, board.root / "RA", "The Example BBS", "Sysop", 0));
    RunOptions options = board.options;
    PreloadReportFault(options, failing ? ReportFault{"rename", "TALLYBOX.ANS", 1, EIO}
                                        : ReportFault{"none", "TALLYBOX."});
    options.env["TB_SWAP_LINK"] = shown;
    options.env["TB_SWAP_TARGET"] = other;
    options.env["TB_SWAP_AFTER"] = "TALLYBOX.ASC";
    const RunResult result = RunBinary(TALLYBOX_BIN, options);
    EXPECT_EQ(std::filesystem::read_symlink(shown), other);  // the swap was made
    EXPECT_EQ(result.exit_code, failing ? 5 : 0) << result.out << result.err;
    if (failing) {
      EXPECT_EQ(result.out, "Runtime error 005 at 0005:0160.\n");
      board.ExpectYesterdaysPairAlone();
    } else {
      board.ExpectTodaysPairAlone();
    }
    EXPECT_EQ(Listing(other), (std::set<std::string>{"TALLYBOX.ANS", "TALLYBOX.ASC"}));
    ExpectUntouched(other_asc, other + "/TALLYBOX.ASC");
    ExpectUntouched(other_ans, other + "/TALLYBOX.ANS");
  }
}

// The race of the two above, in a loop: while pairs of runs go, a second process swaps the
// link of the display folder between two folders as fast as it can, and before every round a
// lock file that may not be used is planted. Every run completes, each folder's pair always
// comes from one run, and nothing but the pair and the lock file is left in either.
TEST(SharedFolderE2E, RunsBesideALinkSwappedAllTheTime) {
  Board board;
  const std::string shown = board.root / "SHOWN";
  const std::string other = board.root / "OTHER";
  std::filesystem::create_symlink(board.txt, shown);
  MakeDirs(other);
  constexpr int kNodes = 4;
  std::vector<RunOptions> runs = board.NodeRuns(kNodes, shown);
  for (RunOptions& run : runs) {
    PreloadReportFault(run, {"none", "TALLYBOX."});
    run.env["TB_SLOW_RENAME"] = "2000";
  }
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    for (bool to_other = true; !stop; to_other = !to_other) {
      std::error_code ignored;
      std::filesystem::remove(shown + ".new", ignored);
      std::filesystem::create_symlink(to_other ? other : board.txt, shown + ".new", ignored);
      std::filesystem::rename(shown + ".new", shown, ignored);
      ++swaps;
    }
  });
  const int rounds = SoakCount("TB_SOAK_SWAP_ROUNDS", 25);
  int failed = 0, mixed = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const std::string& folder : {board.txt, other}) {
      std::filesystem::remove(folder + "/" + kLockName);
      WriteFile(folder + "/" + kLockName, "");
      ::chmod((folder + "/" + kLockName).c_str(), 0666);
    }
    std::vector<RunResult> results(kNodes);
    std::vector<std::thread> threads;
    for (int i = 0; i < kNodes; ++i)
      threads.emplace_back([&results, &runs, i] { results[i] = RunBinary(TALLYBOX_BIN, runs[i]); });
    for (std::thread& thread : threads) thread.join();
    for (const RunResult& result : results) {
      failed += result.exit_code != 0;
      EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    }
    for (const std::string& folder : {board.txt, other}) {
      const std::set<std::string> names = Listing(folder);
      if (names.count("TALLYBOX.ASC") == 0 && folder == other) continue;  // none landed yet
      EXPECT_EQ(names, kLeftNames) << folder << ", round " << round;
      const std::set<std::string> asc = TitleNames(ReadFile(folder + "/TALLYBOX.ASC"));
      const std::set<std::string> ans = TitleNames(ReadFile(folder + "/TALLYBOX.ANS"));
      mixed += asc.size() != 1 || asc != ans;
      EXPECT_EQ(asc, ans) << folder << ", round " << round;
    }
  }
  stop = true;
  swapper.join();
  std::cout << "[ swapped  ] " << rounds << " rounds of " << kNodes << " runs beside " << swaps
            << " swaps: " << mixed << " mixed pairs, " << failed << " failed runs\n";
}

// An all-zero CONFIG.RA, run as root: its empty display and LASTCALL.BBS directories are the
// current directory, as on DOS, never the host's root.
TEST(SharedFolderE2E, EmptyDirectoryFieldsAreTheCurrentDirectory) {
  Board board;
  const std::string here = board.root / "HERE";
  MakeDirs(here);
  WriteFile(board.root / "RA/CONFIG.RA", std::string(6331, '\0'));
  CallerFixture caller;
  caller.name = "Calling From Here";
  WriteFile(here + "/LASTCALL.BBS", CallerRecordBytes(caller).str());
  std::map<std::string, FileState> root_before;  // what the root holds of those names
  for (const char* name : {"/TALLYBOX.ASC", "/TALLYBOX.ANS", "/TALLYBOX.LCK"})
    if (std::filesystem::exists(std::filesystem::symlink_status(name)))
      root_before[name] = StateOf(name);
  RunOptions options = board.options;
  options.cwd = here;
  const RunResult result = RunBinary(TALLYBOX_BIN, options);
  for (const char* name : {"/TALLYBOX.ASC", "/TALLYBOX.ANS", "/TALLYBOX.LCK"}) {
    if (root_before.count(name) != 0) {
      ExpectUntouched(root_before[name], name);
    } else if (std::filesystem::exists(std::filesystem::symlink_status(name))) {
      ADD_FAILURE() << name << " was made in the root";
      std::filesystem::remove(name);
    }
  }
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(Listing(here),
            (std::set<std::string>{"LASTCALL.BBS", "TALLYBOX.ANS", "TALLYBOX.ASC", kLockName}));
  const std::string asc = ReadFile(here + "/TALLYBOX.ASC");
  EXPECT_TRUE(asc.ends_with(" To Continue:\x01\r\n"));
  EXPECT_NE(asc.find("Calling From Here"), std::string::npos) << asc;
  EXPECT_NE(asc.find("Total of 1 call(s) today."), std::string::npos) << asc;
}

}  // namespace
}  // namespace tb::testing
