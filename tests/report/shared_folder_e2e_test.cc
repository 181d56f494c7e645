// SPDX-License-Identifier: GPL-3.0-or-later
// The display folder as other people share it, end to end on the real binary: report names
// planted as links, an old report with set-id bits, runs killed at every step and the debris
// they leave, many runs at once on one board, and a folder without hard links read by a board
// while runs replace its files. A preloaded library (report_fault_shim.cc) stops a run at a
// chosen system call or makes link(2) fail everywhere.
//
// Longer soaks: TB_SOAK_ROUNDS (rounds of 20 overlapping runs, 10 by default), TB_SOAK_KILLS
// (randomly killed runs, 20), TB_SOAK_NOLINK_RUNS (runs in the folder without hard links, 40);
// tools/soak_reports.sh runs them with the counts of the field reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  std::vector<RunOptions> runs(kRuns, board.options);
  for (int i = 0; i < kRuns; ++i) {
    const std::string node = std::string(i < 10 ? "Node 0" : "Node ") + std::to_string(i);
    const std::string ra = board.root / ("RA" + std::to_string(i));
    MakeDirs(ra);
    WriteFile(ra + "/CONFIG.RA", ConfigRecord(board.txt, board.root / "RA", node, "Sysop", 0));
    runs[i].env["RA"] = ra;
  }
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
    ASSERT_TRUE(mount_->mounted()) << "fault_fs did not mount";
  }

  // A run in that folder; every link it tries is logged.
  void Refuse(RunOptions& options, const std::string& log) const {
    if (options.env.count("TB_FAULT_NAME") == 0) PreloadReportFault(options, {"none", "TALLYBOX."});
    options.env["TB_FAULT_LOG"] = log;
    if (GetParam() == NoLinks::kPreloaded) options.env["TB_NO_LINK"] = std::to_string(EPERM);
  }

  void TearDown() override { mount_.reset(); }

  std::unique_ptr<FaultMount> mount_;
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

}  // namespace
}  // namespace tb::testing
