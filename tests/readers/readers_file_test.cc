// SPDX-License-Identifier: GPL-3.0-or-later
// The three readers on real files in a temporary board: what they list, the sums, missing,
// empty, short and partial files, files held by another program (with the pauses counted
// through an injected clock), and the progress marks. The ends of the run come through a test
// run that throws them, so the error paths are ordinary tests; the end-to-end tests show the
// real exit codes.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/run_end.h"
#include "readers/callers_reader.h"
#include "readers/config_reader.h"
#include "readers/history_reader.h"
#include "report/row_columns.h"
#include "tests/readers/record_builders.h"
#include "tests/support/fault_mount.h"
#include "tests/support/run_binary.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/test_run.h"

namespace tb {
namespace {

using testing::CallerFixture;
using testing::CallFixture;
using testing::TempDir;
using testing::WriteFile;

using testing::EndOf;
using testing::TestRun;

constexpr DosDate kToday{1994, 5, 17};

// The real open attempt, with every pause kept in `pauses` instead of slept.
OpenHooks CountedPauses(std::vector<unsigned>& pauses) {
  OpenHooks hooks;
  hooks.pause = [&pauses](unsigned ms) { pauses.push_back(ms); };
  return hooks;
}

// Another program holding the file with an exclusive flock for as long as this lives.
class ExclusiveHolder {
 public:
  explicit ExclusiveHolder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~ExclusiveHolder() { ::close(fd_); }

 private:
  int fd_;
};

std::string Callers(const std::vector<CallerFixture>& callers) {
  std::string bytes;
  for (const auto& c : callers) bytes += testing::CallerRecordBytes(c).str();
  return bytes;
}

std::string History(const std::vector<CallFixture>& calls) {
  std::string bytes;
  for (const auto& c : calls) bytes += testing::HistoryRecordBytes(c).str();
  return bytes;
}

std::string BinkdHistory(const std::vector<testing::BinkdCallFixture>& calls) {
  std::string bytes;
  for (const auto& c : calls) bytes += testing::BinkdRecordBytes(c).str();
  return bytes;
}

testing::BinkdCallFixture BinkdCallAt(std::int64_t time_start, std::uint32_t received,
                                      std::uint32_t sent, std::uint32_t cost,
                                      const std::string& name) {
  testing::BinkdCallFixture c;
  c.time_start = static_cast<std::uint32_t>(time_start);
  c.received = received;
  c.sent = sent;
  c.cost = cost;
  c.name = name;
  return c;
}

// In Asia/Kolkata (UTC+05:30) 1994-05-17 runs from 1994-05-16 18:30 UTC to 1994-05-17 18:30 UTC.
const std::int64_t kKolkataMidnight = testing::UtcSeconds(1994, 5, 16, 18, 30);

// binkd's ways of counting its times, each with the TimeStart it writes at the start of
// 1994-05-17 in Asia/Kolkata: its wall clock (tzoff left out), Unix time (tzoff 0), and Unix
// time plus 3 hours (tzoff 3h).
struct BinkdClock {
  const char* what;
  BinkdTimes times;
  std::int64_t midnight;
};
const BinkdClock kBinkdClocks[] = {
    {"binkd's wall clock", BinkdTimes::WallClock(), testing::UtcSeconds(1994, 5, 17)},
    {"tzoff 0", BinkdTimes::Tzoff(0), kKolkataMidnight},
    {"tzoff 3h", BinkdTimes::Tzoff(3 * 3600), kKolkataMidnight + 3 * 3600},
};

CallFixture CallOn(unsigned year, unsigned month, unsigned day, std::int32_t received,
                   std::int32_t sent, unsigned cost, const std::string& system) {
  CallFixture c;
  c.year = year;
  c.month = month;
  c.day = day;
  c.received = received;
  c.sent = sent;
  c.cost = cost;
  c.system = system;
  return c;
}

// A mailer directory of a test's own holding the two history files as given, read as the run
// reads them: today is kToday, SHARE is not loaded.
class MailerDir {
 public:
  MailerDir(const std::string& inbound, const std::string& outbound) {
    WriteFile(dir_ / "INBOUND.HIS", inbound);
    WriteFile(dir_ / "OUTBOUND.HIS", outbound);
  }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  const std::string& path() const { return dir_.path(); }

  MailCalls Read(RunEvents& run, const HistoryFormat& format = {}, const OpenHooks& hooks = {},
                 const CandidateHook& on_candidate = {}) const {
    return ReadMailCalls(run, dir_.path() + "/", "Inbound.His", "Outbound.His", kToday, false,
                         hooks, on_candidate, {}, format);
  }

 private:
  TempDir dir_;
};

// ---- CONFIG.RA ----

TEST(ReadConfig, TakesTheFiveFieldsOfTheFirstRecord) {
  TempDir dir;
  testing::ConfigFixture fixture;
  fixture.display_dir = "C:\\RA\\TXT\\";
  fixture.last_call_dir = "C:\\RA";
  fixture.bbs_name = "";
  fixture.sysop_name = std::string(255, 'Z');
  fixture.exclude_sysop = 2;
  struct Case {
    const char* what;
    std::string tail;
  };
  const Case cases[] = {{"exactly one record", ""},
                        {"a longer file: only the first record counts", std::string(7000, '\xFF')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "CONFIG.RA", testing::ConfigRecordBytes(fixture).str() + c.tail);
    TestRun out;
    const RaConfig config = ReadConfig(out, dir.path() + "/", false);
    EXPECT_EQ(config.DisplayDir, "C:\\RA\\TXT\\");
    EXPECT_EQ(config.LastCallDir, "C:\\RA");
    EXPECT_EQ(config.BbsName, "");
    // 255 characters as stored, ExcludeSysop's byte among them.
    EXPECT_EQ(config.SysopName, std::string(115, 'Z') + '\x02' + std::string(139, 'Z'));
    EXPECT_EQ(config.ExcludeSysop, 2);
    EXPECT_EQ(out.marks, 0);
  }
}

TEST(ReadConfig, LengthBytesAreUsedAsStored) {
  testing::ConfigFixture fixture;
  fixture.last_call_dir = "C:\\RA";
  testing::RecordBytes record = testing::ConfigRecordBytes(fixture);
  record.Text(1258, std::string(10, 'B'), 3);  // length 3: three characters, the rest ignored
  record.Fill(813, 243, 'D').U8(812, 255);     // 255 characters run into the next field
  const RaConfig config = DecodeConfig(record.span().first<kConfigRecordSize>());
  EXPECT_EQ(config.BbsName, "BBB");
  EXPECT_EQ(config.DisplayDir.size(), 255u);
  EXPECT_EQ(config.DisplayDir, std::string(243, 'D') + record.str().substr(1056, 12));
}

// A short file opens at the first attempt; it is read again three times, 50 ms apart (it may be
// RemoteAccess writing it anew), and is 244 when it stays short.
TEST(ReadConfig, ShortFileIs244AfterThreeLooksAtTheFirstAttempt) {
  for (const std::size_t size : {std::size_t{6330}, std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(size);
    TempDir dir;
    WriteFile(dir / "CONFIG.RA", testing::ConfigRecordBytes({}).str().substr(0, size));
    TestRun run;
    std::vector<unsigned> pauses;
    int attempts = 0;
    OpenHooks hooks = CountedPauses(pauses);
    hooks.attempt = [&attempts](std::string_view path, std::uint8_t mode) {
      ++attempts;
      return TryOpenInput(path, mode);
    };
    EXPECT_EQ(EndOf([&] { ReadConfig(run, dir.path() + "/", false, hooks); }), "fatal 244");
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(pauses, (std::vector<unsigned>{50, 50, 50}));
  }
}

TEST(ReadConfig, HeldOrUnopenableFileIs244AfterThreePausesOf250) {
  TempDir dir;
  WriteFile(dir / "CONFIG.RA", testing::ConfigRecordBytes({}).str());
  testing::MakeDirs(dir / "DIR/CONFIG.RA");  // a directory of that name: never opened
  for (const std::string& directory : {dir.path() + "/", dir.path() + "/DIR/"}) {
    SCOPED_TRACE(directory);
    ExclusiveHolder holder(dir / "CONFIG.RA");
    TestRun run;
    std::vector<unsigned> pauses;
    EXPECT_EQ(EndOf([&] { ReadConfig(run, directory, false, CountedPauses(pauses)); }),
              "fatal 244");
    EXPECT_EQ(pauses, (std::vector<unsigned>{250, 250, 250}));
  }
}

// An empty directory (CONFIG.RA found as named) gives the path "CONFIG.RA" itself, opened in
// the current directory; the child changes its directory, so the test's own stays put.
[[noreturn]] void ReadConfigInCurrentDirectory(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) _exit(1);
  TestRun out;
  const RaConfig config = ReadConfig(out, "", false);
  _exit(config.BbsName == "Found Here" ? 42 : 2);
}

TEST(ReadConfigDeathTest, EmptyDirectoryReadsTheCurrentDirectory) {
  TempDir dir;
  testing::ConfigFixture fixture;
  fixture.bbs_name = "Found Here";
  WriteFile(dir / "config.ra", testing::ConfigRecordBytes(fixture).str());
  EXPECT_EXIT(ReadConfigInCurrentDirectory(dir.path()), ::testing::ExitedWithCode(42), "");
}

// ---- LASTCALL.BBS ----

RaConfig BoardConfig(const std::string& last_call_dir, unsigned exclude) {
  RaConfig config;
  config.LastCallDir = last_call_dir;
  config.SysopName = "Sam Sysop";
  config.ExcludeSysop = static_cast<std::uint8_t>(exclude);
  return config;
}

TEST(ReadCallers, ListsCallersInFileOrderLeavingOutTheSysopAndHiddenCallers) {
  TempDir dir;
  std::vector<CallerFixture> callers(5);
  callers[0].name = "Alice";
  callers[1].name = "Sam Sysop";
  callers[2].name = "Bob";
  callers[2].attribute = 0x01;  // hidden from the board's user lists
  callers[3].name = "sam sysop";
  callers[4].name = "Carol";
  callers[4].line = 2;
  WriteFile(dir / "LASTCALL.BBS", Callers(callers));

  TestRun out;
  const CallerList list = ReadCallers(out, BoardConfig(dir.path(), 1), false);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(CallerColumnsOf(list[0]).name.view(), "Alice                ");
  EXPECT_EQ(CallerColumnsOf(list[1]).name.view(), "sam sysop            ");
  EXPECT_EQ(CallerColumnsOf(list[2]).name.view(), "Carol                ");
  EXPECT_EQ(CallerColumnsOf(list[2]).line.view(), "2  ");
  EXPECT_EQ(out.marks, 1);

  TestRun out0;
  EXPECT_EQ(ReadCallers(out0, BoardConfig(dir.path(), 0), false).size(), 4u);
  TestRun out2;
  EXPECT_EQ(ReadCallers(out2, BoardConfig(dir.path(), 2), false).size(), 0u);
}

TEST(ReadCallers, CountsEveryListedCallerBeyond255) {
  TempDir dir;
  std::vector<CallerFixture> callers(300);
  callers[299].name = "The Last One";
  WriteFile(dir / "Lastcall.Bbs", Callers(callers));
  TestRun out;
  const CallerList list = ReadCallers(out, BoardConfig(dir.path(), 1), false);
  ASSERT_EQ(list.size(), 300u);
  EXPECT_EQ(CallerColumnsOf(list.back()).name.view(), "The Last One         ");
}

TEST(ReadCallers, MissingOrEmptyFileGivesNoCallers) {
  TempDir dir;
  TestRun missing;
  EXPECT_TRUE(ReadCallers(missing, BoardConfig(dir.path(), 0), false).empty());
  EXPECT_EQ(missing.marks, 1);  // the mark comes first, file or not
  WriteFile(dir / "LASTCALL.BBS", "");
  TestRun empty;
  EXPECT_TRUE(ReadCallers(empty, BoardConfig(dir.path(), 0), false).empty());
  EXPECT_EQ(empty.marks, 1);
}

// The separator always goes in: a directory that ends in one gives two in a row, a DOS path
// from CONFIG.RA reaches the host through its drive mapping.
TEST(ReadCallers, PathIsLastCallDirAndASeparatorAndTheName) {
  TempDir dir;
  testing::MakeDirs(dir / "RA");
  WriteFile(dir / "RA/LASTCALL.BBS", Callers({CallerFixture{}}));
  TestRun a;
  EXPECT_EQ(ReadCallers(a, BoardConfig(dir / "RA/", 0), false).size(), 1u);
  ::setenv("TALLYBOX_DRIVE_C", dir.path().c_str(), 1);
  TestRun b;
  EXPECT_EQ(ReadCallers(b, BoardConfig("C:\\RA\\", 0), false).size(), 1u);
  TestRun c;
  EXPECT_EQ(ReadCallers(c, BoardConfig("c:\\ra", 0), false).size(), 1u);
  ::unsetenv("TALLYBOX_DRIVE_C");
}

TEST(ReadCallers, PartialLastRecordIsError100AtTheCallersRead) {
  for (const std::size_t partial : {std::size_t{1}, std::size_t{50}, std::size_t{117}}) {
    SCOPED_TRACE(partial);
    TempDir dir;
    WriteFile(dir / "LASTCALL.BBS",
              Callers(std::vector<CallerFixture>(3)) + std::string(partial, 'x'));
    TestRun run;
    EXPECT_EQ(EndOf([&] { ReadCallers(run, BoardConfig(dir.path(), 0), false); }),
              "I/O error 100 at 0003:0010");
    EXPECT_EQ(run.marks, 1);
  }
}

TEST(ReadCallers, HeldFileIs250AfterThreePausesOf50) {
  TempDir dir;
  WriteFile(dir / "LASTCALL.BBS", Callers({CallerFixture{}}));
  ExclusiveHolder holder(dir / "LASTCALL.BBS");
  TestRun run;
  std::vector<unsigned> pauses;
  EXPECT_EQ(
      EndOf([&] { ReadCallers(run, BoardConfig(dir.path(), 0), false, CountedPauses(pauses)); }),
      "fatal 250");
  EXPECT_EQ(pauses, (std::vector<unsigned>{50, 50, 50}));
}

// An open that fails every time although the file is there (it vanished after the existence
// test, or the board holds it): 250 after the three attempts, and the attempts ask for the
// open mode that ShareLoaded picks.
TEST(ReadCallers, FailingAttemptsAre250InTheSharingModeOfShare) {
  TempDir dir;
  WriteFile(dir / "LASTCALL.BBS", Callers({CallerFixture{}}));
  for (const bool share : {false, true}) {
    SCOPED_TRACE(share);
    std::vector<std::uint8_t> modes;
    std::vector<unsigned> pauses;
    OpenHooks hooks = CountedPauses(pauses);
    hooks.attempt = [&modes](std::string_view, std::uint8_t mode) {
      modes.push_back(mode);
      return InputFile();
    };
    TestRun run;
    EXPECT_EQ(EndOf([&] { ReadCallers(run, BoardConfig(dir.path(), 0), share, hooks); }),
              "fatal 250");
    EXPECT_EQ(modes, std::vector<std::uint8_t>(3, share ? 0x40 : 0x00));
    EXPECT_EQ(pauses, (std::vector<unsigned>{50, 50, 50}));
  }
}

// No memory for a new entry: the run-time error exit with error 203. The address space is
// limited to a little more than the process holds, and the file has far more callers than fit.
// (AddressSanitizer and ThreadSanitizer reserve their shadow memory up front, and their
// allocators fail such a request themselves, so this cannot run under them.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
[[noreturn]] void ReadCallersWithLittleMemory(const std::string& dir) {
  InstallOutOfMemoryExit();
  TestRun out;
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + 16 * 1024 * 1024;
  const struct rlimit rl = {limit, limit};
  if (pages == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) _exit(1);
  ReadCallers(out, BoardConfig(dir, 0), false);
  _exit(0);
}

TEST(ReadCallersDeathTest, NoMemoryForAnEntryIsRuntimeError203) {
  TempDir dir;
  CallerFixture caller;
  caller.name = "A Name Longer Than Fifteen";
  caller.city = "A City Longer Than Fifteen";
  const std::string one = testing::CallerRecordBytes(caller).str();
  std::string bytes;
  bytes.reserve(one.size() * 200000);
  for (int i = 0; i < 200000; ++i) bytes += one;
  WriteFile(dir / "LASTCALL.BBS", bytes);
  EXPECT_EXIT(ReadCallersWithLittleMemory(dir.path()), ::testing::ExitedWithCode(203), "");
}
#endif

// ---- INBOUND.HIS and OUTBOUND.HIS ----

TEST(ReadMailCalls, TodaysCallsAfterTheHeaderRecordWithTheirSums) {
  // The header record is dated today and must still never be listed.
  const MailerDir mailer(History({CallOn(1994, 5, 17, 999, 999, 999, "Header"),
                                  CallOn(1994, 5, 17, 100, 10, 1, "In One"),
                                  CallOn(1994, 5, 16, 5000, 5000, 5, "Yesterday"),
                                  CallOn(1994, 4, 17, 5000, 5000, 5, "Last Month"),
                                  CallOn(1993, 5, 17, 5000, 5000, 5, "Last Year"),
                                  CallOn(1994, 5, 17, 2147483647, 7, 9, "In Two"),
                                  CallOn(1994, 5, 17, 2147483647, -20, 9, "In Three")}),
                         History({CallOn(2001, 1, 1, 0, 0, 0, "Header"),
                                  CallOn(1994, 5, 17, 1, 2147483647, 65535, "Out One"),
                                  CallOn(1995, 5, 17, 1, 1, 1, "Next Year"),
                                  CallOn(1994, 5, 17, -3, 2147483647, 65535, "Out Two")}));
  TestRun out;
  const MailCalls mail = mailer.Read(out);
  EXPECT_EQ(out.marks, 2);
  ASSERT_EQ(mail.InboundCalls.size(), 3u);
  EXPECT_EQ(MailColumnsOf(mail.InboundCalls[0], false).system.view(), "In One                   ");
  EXPECT_EQ(MailColumnsOf(mail.InboundCalls[1], false).system.view(), "In Two                   ");
  EXPECT_EQ(MailColumnsOf(mail.InboundCalls[2], false).system.view(), "In Three                 ");
  // An inbound call keeps its stored cost, which its page does not show.
  EXPECT_EQ(mail.InboundCalls[0].Cost, 1u);
  EXPECT_EQ(mail.InboundCalls[2].Cost, 9u);
  for (const auto& e : mail.InboundCalls) EXPECT_EQ(MailColumnsOf(e, false).cost.view(), "");
  ASSERT_EQ(mail.OutboundCalls.size(), 2u);
  EXPECT_EQ(MailColumnsOf(mail.OutboundCalls[0], true).system.view(), "Out One                  ");
  EXPECT_EQ(MailColumnsOf(mail.OutboundCalls[1], true).cost.view(), "65535");
  // 64-bit sums: no wrap past the 32-bit range, cost taken as unsigned.
  EXPECT_EQ(mail.Totals.InboundReceived, 100 + 2 * 2147483647LL);
  EXPECT_EQ(mail.Totals.InboundSent, 10 + 7 - 20);
  EXPECT_EQ(mail.Totals.OutboundReceived, -2);
  EXPECT_EQ(mail.Totals.OutboundSent, 2 * 2147483647LL);
  EXPECT_EQ(mail.Totals.OutboundCost, 2 * 65535);
}

TEST(ReadMailCalls, CountsEveryCallOfTheDayBeyond255) {
  const MailerDir mailer(History(std::vector(301, CallOn(1994, 5, 17, 1, 1, 1, "Busy"))), "");
  TestRun out;
  const MailCalls mail = mailer.Read(out);
  EXPECT_EQ(mail.InboundCalls.size(), 300u);
  EXPECT_EQ(mail.Totals.InboundReceived, 300);
}

TEST(ReadMailCalls, FilesWithoutCallsGiveEmptyListsAndZeroSums) {
  testing::ScopedTimeZone zone("Asia/Kolkata");  // for binkd's local dates
  struct Case {
    const char* what;
    std::string bytes;
    HistoryFormat format = kFrontDoorLayout;
  };
  const std::string today = History({CallOn(1994, 5, 17, 1, 1, 1, "Today")});
  std::vector<Case> cases = {
      {"empty", ""},
      {"shorter than the header record", today.substr(0, 50)},
      {"one record, dated today, is the header", today},
      {"binkd: empty", "", kBinkdLayout},
  };
  for (const BinkdClock& clock : kBinkdClocks) {
    const HistoryFormat binkd(kBinkdLayout, clock.times);
    cases.push_back({"binkd: a record a second before the local day",
                     BinkdHistory({BinkdCallAt(clock.midnight - 1, 1, 1, 0, "Before")}), binkd});
    cases.push_back({"binkd: a record at the next local midnight",
                     BinkdHistory({BinkdCallAt(clock.midnight + 86400, 1, 1, 0, "After")}), binkd});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.format.binkd_times.wall_clock ? "" : ", a tzoff"));
    const MailerDir mailer(c.bytes, c.bytes);
    TestRun out;
    const MailCalls mail = mailer.Read(out, c.format);
    EXPECT_EQ(out.marks, 2);
    EXPECT_TRUE(mail.InboundCalls.empty());
    EXPECT_TRUE(mail.OutboundCalls.empty());
    EXPECT_EQ(mail.Totals.InboundReceived, 0);
    EXPECT_EQ(mail.Totals.InboundSent, 0);
    EXPECT_EQ(mail.Totals.OutboundReceived, 0);
    EXPECT_EQ(mail.Totals.OutboundSent, 0);
    EXPECT_EQ(mail.Totals.OutboundCost, 0);
  }
}

TEST(ReadMailCalls, PartialLastRecordIsError100AtItsFilesRead) {
  const std::string whole = History(std::vector<CallFixture>(3, CallOn(1994, 5, 17, 1, 1, 1, "")));
  struct Case {
    const char* what;
    std::string inbound;
    std::string outbound;
    std::string end;
    int marks;
  };
  const Case cases[] = {
      {"inbound", whole + "partial", whole, "I/O error 100 at 0004:0010", 1},
      {"outbound", whole, whole + "partial", "I/O error 100 at 0004:0110", 2},
      // The header record followed by a partial one: the header is whole, the next read short.
      {"after the header", whole.substr(0, 102 + 101), "", "I/O error 100 at 0004:0010", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MailerDir mailer(c.inbound, c.outbound);
    TestRun run;
    EXPECT_EQ(EndOf([&] { mailer.Read(run); }), c.end);
    EXPECT_EQ(run.marks, c.marks);
  }
}

TEST(ReadMailCalls, HeldFileIs250AfterThreePausesOf50) {
  for (const char* held : {"INBOUND.HIS", "OUTBOUND.HIS"}) {
    SCOPED_TRACE(held);
    const MailerDir mailer(History({CallFixture{}}), History({CallFixture{}}));
    ExclusiveHolder holder(mailer / held);
    TestRun run;
    std::vector<unsigned> pauses;
    EXPECT_EQ(EndOf([&] { mailer.Read(run, {}, CountedPauses(pauses)); }), "fatal 250");
    EXPECT_EQ(pauses, (std::vector<unsigned>{50, 50, 50}));
  }
}

// ---- binkd's layout ----

// The same calls, whichever way binkd counted their times, give the same rows and sums.
TEST(ReadMailCalls, BinkdEveryRecordOfTheLocalDayCountsTheFirstToo) {
  testing::ScopedTimeZone zone("Asia/Kolkata");
  for (const BinkdClock& clock : kBinkdClocks) {
    SCOPED_TRACE(clock.what);
    const std::int64_t midnight = clock.midnight;
    const MailerDir mailer(
        BinkdHistory(
            {BinkdCallAt(midnight, 100, 10, 0, "In One"),
             BinkdCallAt(midnight - 1, 5000, 5000, 0, "Yesterday"),
             BinkdCallAt(midnight + 86400, 5000, 5000, 0, "Tomorrow"),
             BinkdCallAt(midnight + 86399, 0xFFFFFFFFu, 7, 0, "In Two"),
             BinkdCallAt(midnight + 3 * 3600 + 125, 0xFFFFFFFFu, 0x80000000u, 0, "In Three")}),
        BinkdHistory({BinkdCallAt(midnight + 60, 1, 0xFFFFFFFFu, 0, "Out One"),
                      BinkdCallAt(midnight - 86400, 1, 1, 1, "Day Before"),
                      BinkdCallAt(midnight + 7200, 3, 0xFFFFFFFFu, 65536, "Out Two")}));
    TestRun out;
    const MailCalls mail = mailer.Read(out, {kBinkdLayout, clock.times});
    EXPECT_EQ(out.marks, 2);
    // The rows in file order, each call's time the local time of its start.
    auto rows = [](const MailCallList& calls, bool outbound) {
      std::vector<std::string> texts;
      for (const MailCallEntry& e : calls) texts.push_back(testing::RowText(e, outbound));
      return texts;
    };
    const std::string address = "2:250/100     |";
    auto name = [](const std::string& text) {
      return text + std::string(25 - text.size(), ' ') + "|";
    };
    EXPECT_EQ(rows(mail.InboundCalls, false),
              (std::vector<std::string>{
                  "00:00|" + address + name("In One") + "       100|        10|",
                  "23:59|" + address + name("In Two") + "4294967295|         7|",
                  "03:02|" + address + name("In Three") + "4294967295|2147483648|"}));
    EXPECT_EQ(rows(mail.OutboundCalls, true),
              (std::vector<std::string>{
                  "00:01|" + address + name("Out One") + "         1|4294967295|    0",
                  "02:00|" + address + name("Out Two") + "         3|4294967295|65536"}));
    // Unsigned amounts in the 64-bit sums.
    EXPECT_EQ(mail.Totals.InboundReceived, 100 + 2 * 4294967295LL);
    EXPECT_EQ(mail.Totals.InboundSent, 10 + 7 + 2147483648LL);
    EXPECT_EQ(mail.Totals.OutboundReceived, 4);
    EXPECT_EQ(mail.Totals.OutboundSent, 2 * 4294967295LL);
    EXPECT_EQ(mail.Totals.OutboundCost, 65536);
  }
}

// Whole 116-byte records only: a file that ends inside a record, even inside the first one
// (binkd has no header record that a short file could be), ends with error 100.
TEST(ReadMailCalls, BinkdPartialRecordIsError100) {
  const std::string whole =
      BinkdHistory(std::vector(3, BinkdCallAt(kKolkataMidnight + 5, 1, 1, 0, "")));
  struct Case {
    const char* what;
    std::string inbound, outbound;
    std::string end;
  };
  const Case cases[] = {
      {"inbound: three records and a part", whole + "partial", whole, "I/O error 100 at 0004:0010"},
      {"outbound: three records and a part", whole, whole + std::string(115, '\x01'),
       "I/O error 100 at 0004:0110"},
      {"inbound: a part of the first record", whole.substr(0, 50), "",
       "I/O error 100 at 0004:0010"},
      {"inbound: 102 bytes, one FrontDoor record", whole.substr(0, 102), "",
       "I/O error 100 at 0004:0010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MailerDir mailer(c.inbound, c.outbound);
    const testing::ScopedTimeZone zone("Asia/Kolkata");
    TestRun out;
    EXPECT_EQ(EndOf([&] { mailer.Read(out, kBinkdLayout); }), c.end);
  }
}

TEST(ReadMailCalls, BinkdHeldFileIs250AfterThreePausesOf50) {
  const MailerDir mailer(BinkdHistory({testing::BinkdCallFixture{}}),
                         BinkdHistory({testing::BinkdCallFixture{}}));
  ExclusiveHolder holder(mailer / "OUTBOUND.HIS");
  TestRun out;
  std::vector<unsigned> pauses;
  EXPECT_EQ(EndOf([&] { mailer.Read(out, kBinkdLayout, CountedPauses(pauses)); }), "fatal 250");
  EXPECT_EQ(pauses, (std::vector<unsigned>{50, 50, 50}));
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

// The mailer changes the file between the date test on the block and the copy of the record:
// what is listed is the record as read after the change, tested again, never a mix of the two.
TEST(ReadMailCalls, ARecordChangedAfterItsDateTestIsReadAsItNowIs) {
  constexpr std::uint64_t kCandidate = 45001;  // in a later block than the first call's
  constexpr std::uint64_t kLast = 59999;       // the file's last record
  struct Case {
    const char* name;
    std::function<void(const std::string& path, std::uint64_t at)> change;
    std::vector<std::string> listed;
    std::string end;
    std::uint64_t at = kCandidate;  // the record whose date test the change follows
  };
  auto rewrite = [](const CallFixture& call) {
    return [call](const std::string& path, std::uint64_t at) {
      const int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      const std::string bytes = testing::HistoryRecordBytes(call).str();
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at * 102)),
                static_cast<ssize_t>(bytes.size()));
      ::close(fd);
    };
  };
  auto cut_to = [](std::int64_t past_record) {
    return [past_record](const std::string& path, std::uint64_t at) {
      const auto bytes = past_record < 0 ? 0 : static_cast<off_t>(at * 102) + past_record;
      ASSERT_EQ(::truncate(path.c_str(), bytes), 0);
    };
  };
  // The mailer packs the file to before the record and is appending a new call of today in its
  // place: the file ends inside it (after the name, before the amounts) until the rest comes
  // 10 ms later. The half-written call is never read; the file ends there. As the file's last
  // record, nothing after it shows the cut to the reader: only the file's size does.
  std::thread completer;
  auto append_again = [&](const std::string& path, std::uint64_t at) {
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(at * 102)), 0);
    const std::string bytes =
        testing::HistoryRecordBytes(CallOn(1994, 5, 17, 555, 5, 1, "Appended")).str();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), 95), 95);
    completer = std::thread([fd, bytes] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (::write(fd, bytes.data() + 95, bytes.size() - 95) < 0) std::perror("write");
      ::close(fd);
    });
  };
  const Case cases[] = {
      {"cut before it and being appended again", append_again, {"First"}, "returned"},
      {"the last, cut before it and being appended again",
       append_again,
       {"First", "Candidate"},
       "returned",
       kLast},
      {"moved to yesterday",
       rewrite(CallOn(1994, 5, 16, 1, 1, 1, "Moved")),
       {"First", "Last"},
       "returned"},
      {"rewritten as another call of today",
       rewrite(CallOn(1994, 5, 17, 777, 3, 1, "Rewritten")),
       {"First", "Rewritten", "Last"},
       "returned"},
      {"cut before it", cut_to(0), {"First"}, "returned"},
      {"cut inside it", cut_to(40), {}, "I/O error 100 at 0004:0010"},
      {"cut to nothing", cut_to(-1), {"First"}, "returned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CallFixture> calls(kLast + 1, CallOn(1994, 5, 16, 5, 5, 5, "Old"));
    calls[5] = CallOn(1994, 5, 17, 1, 1, 1, "First");
    calls[kCandidate] = CallOn(1994, 5, 17, 100, 10, 1, "Candidate");
    calls[kLast] = CallOn(1994, 5, 17, 1, 1, 1, "Last");
    const MailerDir mailer(History(calls), "");
    const std::string path = mailer / "INBOUND.HIS";
    TestRun run;
    std::vector<std::uint64_t> seen;
    MailCalls mail;
    EXPECT_EQ(EndOf([&] {
                mail = mailer.Read(run, {}, {}, [&](std::uint64_t record) {
                  seen.push_back(record);
                  if (record == c.at) c.change(path, c.at);
                });
              }),
              c.end);
    if (completer.joinable()) completer.join();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], 5u);
    EXPECT_EQ(seen[1], kCandidate);
    std::string listed;
    for (const auto& e : mail.InboundCalls)
      listed += std::string(MailColumnsOf(e, false).system.view()) + ";";
    std::string expected;
    std::int64_t expected_received = 0;
    for (const std::string& name : c.listed) {
      expected += name + std::string(25 - name.size(), ' ') + ";";
      expected_received += name == "Rewritten" ? 777 : name == "Candidate" ? 100 : 1;
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(mail.Totals.InboundReceived, expected_received);
  }
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

// The two files are read at once, but the run ends as if they were read in turn: the inbound
// file's end before anything of the outbound file, whichever failed first.
TEST(ReadMailCalls, TheInboundFilesEndComesFirst) {
  const std::string whole = History(std::vector<CallFixture>(3, CallOn(1994, 5, 17, 1, 1, 1, "")));
  struct Case {
    const char* name;
    std::string inbound, outbound;
    const char* held;
    std::string end;
  };
  const Case cases[] = {
      {"inbound partial, outbound held", whole + "partial", whole, "OUTBOUND.HIS",
       "I/O error 100 at 0004:0010"},
      {"inbound held, outbound partial", whole, whole + "partial", "INBOUND.HIS", "fatal 250"},
      {"inbound partial, outbound empty and partial", whole + "p", "partial", nullptr,
       "I/O error 100 at 0004:0010"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MailerDir mailer(c.inbound, c.outbound);
    std::optional<ExclusiveHolder> holder;
    if (c.held) holder.emplace(mailer / c.held);
    TestRun run;
    std::vector<unsigned> pauses;
    EXPECT_EQ(EndOf([&] { mailer.Read(run, {}, CountedPauses(pauses)); }), c.end);
    EXPECT_EQ(run.marks, 1);
  }
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

// ---- Files that are not there for a moment, looks that fail, files being written ----

// Pauses kept instead of slept, from any thread; `during` runs in each pause (numbered from 1),
// as another program acting while the reader waits.
struct PauseLog {
  std::mutex mutex;
  std::vector<unsigned> pauses;
  std::function<void(std::size_t pause)> during;
  OpenHooks Hooks() {
    OpenHooks hooks;
    hooks.pause = [this](unsigned ms) {
      const std::lock_guard lock(mutex);
      pauses.push_back(ms);
      if (during) during(pauses.size());
    };
    return hooks;
  }
};

// The run found both history files at start-up; one is not there now (the mailer packs it by
// deleting it and renaming the new file, or renames it away and back) and stays away: three
// looks 50 ms apart, then error 2 at that file's read place, never a file without calls.
TEST(ReadMailCalls, AFileThatStaysAwayIsError2AtItsReadPlaceAfterThreeLooks) {
  struct Case {
    const char* away;
    const HistoryLayout* layout;
    std::string end;
  };
  const Case cases[] = {
      {"INBOUND.HIS", &kFrontDoorLayout, "I/O error 2 at 0004:0010"},
      {"OUTBOUND.HIS", &kFrontDoorLayout, "I/O error 2 at 0004:0110"},
      {"INBOUND.HIS", &kBinkdLayout, "I/O error 2 at 0004:0010"},
      {"OUTBOUND.HIS", &kBinkdLayout, "I/O error 2 at 0004:0110"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.away) + (c.layout == &kBinkdLayout ? " binkd" : ""));
    const MailerDir mailer("", "");
    ASSERT_EQ(::unlink((mailer / c.away).c_str()), 0);
    PauseLog log;
    TestRun run;
    EXPECT_EQ(EndOf([&] { mailer.Read(run, *c.layout, log.Hooks()); }), c.end);
    EXPECT_EQ(log.pauses, (std::vector<unsigned>{50, 50, 50}));
  }
}

// The mailer puts the file back while the reader looks again: it is read whole, as if it had
// never been away. It is back at the second look, or at the third after a moment at which the
// reader found it and then could not open it.
TEST(ReadMailCalls, AFileBackWithinTheLooksIsReadWhole) {
  const std::string inbound =
      History({CallOn(1994, 5, 17, 0, 0, 0, "Header"), CallOn(1994, 5, 17, 100, 10, 1, "Packed In"),
               CallOn(1994, 5, 16, 5, 5, 5, "Yesterday")});
  struct Case {
    const char* what;
    bool gone_at_first_look;  // else it goes between the first look and the first attempt
    std::size_t back_in_pause;
    std::vector<unsigned> pauses;
  };
  const Case cases[] = {
      {"renamed away before the first look", true, 2, {50, 50}},
      {"deleted between the look and the open", false, 4, {50, 50, 50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MailerDir mailer(inbound, "");
    const std::string path = mailer / "INBOUND.HIS";
    const std::string aside = mailer / "INBOUND.$$$";
    if (c.gone_at_first_look) {
      ASSERT_EQ(::rename(path.c_str(), aside.c_str()), 0);
    }
    PauseLog log;
    log.during = [&](std::size_t pause) {
      if (pause == c.back_in_pause) {
        ASSERT_EQ(::rename(aside.c_str(), path.c_str()), 0);
      }
    };
    OpenHooks hooks = log.Hooks();
    // Called by the readers of both files at once.
    std::atomic<bool> first_attempt{true};
    hooks.attempt = [&](std::string_view text, std::uint8_t mode) {
      if (!c.gone_at_first_look && text.ends_with("Inbound.His") && first_attempt.exchange(false)) {
        EXPECT_EQ(::rename(path.c_str(), aside.c_str()), 0);
      }
      return TryOpenInput(text, mode);
    };
    TestRun run;
    MailCalls mail;
    EXPECT_EQ(EndOf([&] { mail = mailer.Read(run, {}, hooks); }), "returned");
    ASSERT_EQ(mail.InboundCalls.size(), 1u);
    EXPECT_EQ(mail.InboundCalls[0].SystemName.view(), "Packed In");
    EXPECT_EQ(mail.Totals.InboundReceived, 100);
    EXPECT_EQ(log.pauses, c.pauses);
  }
}

// LASTCALL.BBS not there at the first look is a day without callers (no pause, no error); one
// that goes away after the first look found it and stays away is error 2 at the callers' read
// place, after the three attempts and the three looks.
TEST(ReadCallers, AFileGoneAfterTheFirstLookIsError2AtTheCallersRead) {
  TempDir dir;
  const std::string path = dir / "LASTCALL.BBS";
  WriteFile(path, Callers({CallerFixture{}}));
  PauseLog log;
  OpenHooks hooks = log.Hooks();
  hooks.attempt = [&](std::string_view text, std::uint8_t mode) {
    ::unlink(path.c_str());
    return TryOpenInput(text, mode);
  };
  TestRun run;
  EXPECT_EQ(EndOf([&] { ReadCallers(run, BoardConfig(dir.path(), 0), false, hooks); }),
            "I/O error 2 at 0003:0010");
  EXPECT_EQ(log.pauses, (std::vector<unsigned>{50, 50, 50, 50, 50, 50}));
  PauseLog none;
  TestRun missing;
  EXPECT_TRUE(ReadCallers(missing, BoardConfig(dir.path(), 0), false, none.Hooks()).empty());
  EXPECT_TRUE(none.pauses.empty());
}

// RemoteAccess appends a caller in two writes. The record it is writing when the reader takes
// the file's size is waited for and listed; a caller appended after that belongs to the next
// run. One still half written after the three looks is error 100.
TEST(ReadCallers, ACallerBeingAppendedIsWaitedForAndLaterOnesAreLeftForTheNextRun) {
  std::vector<CallerFixture> callers(5);
  for (std::size_t i = 0; i < callers.size(); ++i) callers[i].name = "Caller " + std::to_string(i);
  const std::string bytes = Callers(callers);
  const std::size_t half = 3 * 118 + 60;  // three callers and half of the fourth
  TempDir dir;
  const std::string path = dir / "LASTCALL.BBS";
  WriteFile(path, bytes.substr(0, half));
  std::thread board([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data() + half, 4 * 118 - half), 4 * 118 - half);
    EXPECT_EQ(::write(fd, bytes.data() + 4 * 118, 118), 118);  // the next caller, at once
    ::close(fd);
  });
  TestRun run;
  CallerList list;
  EXPECT_EQ(EndOf([&] { list = ReadCallers(run, BoardConfig(dir.path(), 0), false); }), "returned");
  board.join();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3].Name.view(), "Caller 3");

  WriteFile(path, bytes.substr(0, half));
  const auto start = std::chrono::steady_clock::now();
  TestRun stays;
  EXPECT_EQ(EndOf([&] { ReadCallers(stays, BoardConfig(dir.path(), 0), false); }),
            "I/O error 100 at 0003:0010");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(149));
}

// RemoteAccess writes CONFIG.RA anew: cut to nothing, then written. A read that comes short is
// made again after each pause; the record whole by then is read, at the one open attempt.
TEST(ReadConfig, AFileWrittenAnewWhileReadIsReadOnceWhole) {
  testing::ConfigFixture fixture;
  fixture.bbs_name = "Written Anew";
  const std::string record = testing::ConfigRecordBytes(fixture).str();
  for (const std::size_t short_size : {std::size_t{0}, std::size_t{4096}}) {
    for (const std::size_t whole_in_pause : {std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(::testing::Message()
                   << short_size << " bytes, whole in pause " << whole_in_pause);
      TempDir dir;
      const std::string path = dir / "CONFIG.RA";
      WriteFile(path, record.substr(0, short_size));
      PauseLog log;
      log.during = [&](std::size_t pause) {
        if (pause != whole_in_pause) return;
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
        ::close(fd);
      };
      TestRun run;
      RaConfig config;
      EXPECT_EQ(EndOf([&] { config = ReadConfig(run, dir.path() + "/", false, log.Hooks()); }),
                "returned");
      EXPECT_EQ(config.BbsName, "Written Anew");
      EXPECT_EQ(log.pauses, std::vector<unsigned>(whole_in_pause, 50));
    }
  }
}

// A look that fails under a reader, after the run's start-up checks: the stat of the file on a
// failing disk (fault_fs). It ends the run with its DOS error at the file's lookup place: the
// history files' own, CONFIG.RA's after the open attempts that it fails too.
TEST(Readers, ALookThatFailsIsAnErrorAtTheFilesLookupPlace) {
  std::string why_not;
  if (!testing::FaultFsUsable(&why_not)) GTEST_SKIP() << why_not;
  struct Case {
    const char* file;
    int fail_errno;
    std::string end;
  };
  const Case cases[] = {
      {"OUTBOUND.HIS", EIO, "I/O error 30 at 0004:0130"},
      {"INBOUND.HIS", EACCES, "I/O error 5 at 0004:0030"},
      {"CONFIG.RA", EIO, "I/O error 30 at 0002:0020"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    testing::MakeDirs(dir / "disk");
    testing::MakeDirs(dir / "mnt");
    WriteFile(dir / "disk/INBOUND.HIS", History({CallFixture{}}));
    WriteFile(dir / "disk/OUTBOUND.HIS", History({CallFixture{}}));
    WriteFile(dir / "disk/CONFIG.RA", testing::ConfigRecordBytes({}).str());
    testing::FaultMount mount(
        dir / "disk", dir / "mnt",
        {std::string("--stat-fail=") + c.file, "--fail-errno=" + std::to_string(c.fail_errno)});
    ASSERT_TRUE(mount.mounted()) << "fault_fs did not mount";
    TestRun run;
    std::vector<unsigned> pauses;
    EXPECT_EQ(EndOf([&] {
                if (std::string_view(c.file) == "CONFIG.RA")
                  ReadConfig(run, dir / "mnt/", false, CountedPauses(pauses));
                else
                  ReadMailCalls(run, dir / "mnt/", "Inbound.His", "Outbound.His", kToday, false,
                                CountedPauses(pauses));
              }),
              c.end);
  }
}

}  // namespace
}  // namespace tb
