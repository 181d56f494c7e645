// SPDX-License-Identifier: GPL-3.0-or-later
// The three readers on real files in a temporary board: what they list, the sums, missing,
// empty, short and partial files, files held by another program (with the pauses counted
// through an injected clock), and the progress marks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/run_end.h"
#include "console/console.h"
#include "readers/callers_reader.h"
#include "readers/config_reader.h"
#include "readers/history_reader.h"
#include "tests/readers/record_builders.h"
#include "tests/support/run_binary.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/string_sink.h"
#include "winkit/byte_sink.h"
#include "winkit/screen.h"
#include "winkit/stream_renderer.h"

namespace tb {
namespace {

using testing::CallerFixture;
using testing::CallFixture;
using testing::TempDir;
using testing::WriteFile;

constexpr DosDate kToday{1994, 5, 17};
const std::string kMark = "\xE2\x96\xA0";  // the progress mark as the plain stream shows it

using testing::StringSink;

// A console whose output is kept as text, to count the progress marks.
struct TestConsole {
  TestConsole() : renderer(sink), console(screen) { screen.SetObserver(&renderer); }
  int Marks() const {
    int n = 0;
    for (std::size_t at = sink.text.find(kMark); at != std::string::npos;
         at = sink.text.find(kMark, at + 1))
      ++n;
    return n;
  }
  StringSink sink;
  winkit::Screen screen;
  winkit::StreamRenderer renderer;
  Console console;
};

// The real open attempt, with every pause written to standard error instead of slept, so that a
// death test can see how many pauses of what length came before the end.
OpenHooks CountedPauses() {
  OpenHooks hooks;
  hooks.pause = [](unsigned ms) { std::fprintf(stderr, "pause %u\n", ms); };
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
    TestConsole out;
    const RaConfig config = ReadConfig(out.console, dir.path() + "/", false);
    EXPECT_EQ(config.DisplayDir, "C:\\RA\\TXT\\");
    EXPECT_EQ(config.LastCallDir, "C:\\RA");
    EXPECT_EQ(config.BbsName, "");
    // 255 characters as stored, ExcludeSysop's byte among them.
    EXPECT_EQ(config.SysopName, std::string(115, 'Z') + '\x02' + std::string(139, 'Z'));
    EXPECT_EQ(config.ExcludeSysop, 2);
    EXPECT_EQ(out.Marks(), 0);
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

TEST(ReadConfigDeathTest, ShortFileIs244AtTheFirstAttemptWithoutAPause) {
  for (const std::size_t size : {std::size_t{6330}, std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(size);
    TempDir dir;
    WriteFile(dir / "CONFIG.RA", testing::ConfigRecordBytes({}).str().substr(0, size));
    EXPECT_EXIT(
        {
          TestConsole out;
          ReadConfig(out.console, dir.path() + "/", false, CountedPauses());
        },
        ::testing::ExitedWithCode(244), "^$");
  }
}

TEST(ReadConfigDeathTest, HeldFileIs244AfterThreePausesOf250) {
  TempDir dir;
  WriteFile(dir / "CONFIG.RA", testing::ConfigRecordBytes({}).str());
  ExclusiveHolder holder(dir / "CONFIG.RA");
  EXPECT_EXIT(
      {
        TestConsole out;
        ReadConfig(out.console, dir.path() + "/", false, CountedPauses());
      },
      ::testing::ExitedWithCode(244), "^pause 250\npause 250\npause 250\n$");
}

// An empty directory (CONFIG.RA found as named) gives the path "CONFIG.RA" itself, opened in
// the current directory; the child changes its directory, so the test's own stays put.
[[noreturn]] void ReadConfigInCurrentDirectory(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) _exit(1);
  TestConsole out;
  const RaConfig config = ReadConfig(out.console, "", false);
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

  TestConsole out;
  const CallerList list = ReadCallers(out.console, BoardConfig(dir.path(), 1), false);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Name.view(), "Alice                ");
  EXPECT_EQ(list[1].Name.view(), "sam sysop            ");
  EXPECT_EQ(list[2].Name.view(), "Carol                ");
  EXPECT_EQ(list[2].Line.view(), "2  ");
  EXPECT_EQ(out.Marks(), 1);

  TestConsole out0;
  EXPECT_EQ(ReadCallers(out0.console, BoardConfig(dir.path(), 0), false).size(), 4u);
  TestConsole out2;
  EXPECT_EQ(ReadCallers(out2.console, BoardConfig(dir.path(), 2), false).size(), 0u);
}

TEST(ReadCallers, CountsEveryListedCallerBeyond255) {
  TempDir dir;
  std::vector<CallerFixture> callers(300);
  callers[299].name = "The Last One";
  WriteFile(dir / "Lastcall.Bbs", Callers(callers));
  TestConsole out;
  const CallerList list = ReadCallers(out.console, BoardConfig(dir.path(), 1), false);
  ASSERT_EQ(list.size(), 300u);
  EXPECT_EQ(list.back().Name.view(), "The Last One         ");
}

TEST(ReadCallers, MissingOrEmptyFileGivesNoCallers) {
  TempDir dir;
  TestConsole missing;
  EXPECT_TRUE(ReadCallers(missing.console, BoardConfig(dir.path(), 0), false).empty());
  EXPECT_EQ(missing.Marks(), 1);  // the mark comes first, file or not
  WriteFile(dir / "LASTCALL.BBS", "");
  TestConsole empty;
  EXPECT_TRUE(ReadCallers(empty.console, BoardConfig(dir.path(), 0), false).empty());
  EXPECT_EQ(empty.Marks(), 1);
}

// The separator always goes in: a directory that ends in one gives two in a row, a DOS path
// from CONFIG.RA reaches the host through its drive mapping.
TEST(ReadCallers, PathIsLastCallDirAndASeparatorAndTheName) {
  TempDir dir;
  testing::MakeDirs(dir / "RA");
  WriteFile(dir / "RA/LASTCALL.BBS", Callers({CallerFixture{}}));
  TestConsole a;
  EXPECT_EQ(ReadCallers(a.console, BoardConfig(dir / "RA/", 0), false).size(), 1u);
  ::setenv("TALLYBOX_DRIVE_C", dir.path().c_str(), 1);
  TestConsole b;
  EXPECT_EQ(ReadCallers(b.console, BoardConfig("C:\\RA\\", 0), false).size(), 1u);
  TestConsole c;
  EXPECT_EQ(ReadCallers(c.console, BoardConfig("c:\\ra", 0), false).size(), 1u);
  ::unsetenv("TALLYBOX_DRIVE_C");
}

TEST(ReadCallersDeathTest, PartialLastRecordIsError100) {
  TempDir dir;
  WriteFile(dir / "LASTCALL.BBS", Callers(std::vector<CallerFixture>(3)) + std::string(50, 'x'));
  EXPECT_EXIT(
      {
        TestConsole out;
        ReadCallers(out.console, BoardConfig(dir.path(), 0), false);
      },
      ::testing::ExitedWithCode(100), "");
}

TEST(ReadCallersDeathTest, HeldFileIs250AfterThreePausesOf50) {
  TempDir dir;
  WriteFile(dir / "LASTCALL.BBS", Callers({CallerFixture{}}));
  ExclusiveHolder holder(dir / "LASTCALL.BBS");
  EXPECT_EXIT(
      {
        TestConsole out;
        ReadCallers(out.console, BoardConfig(dir.path(), 0), false, CountedPauses());
      },
      ::testing::ExitedWithCode(250), "^pause 50\npause 50\npause 50\n$");
}

// No memory for a new entry: the run-time error exit with error 203. The address space is
// limited to a little more than the process holds, and the file has far more callers than fit.
// (AddressSanitizer reserves its shadow memory up front, so this cannot run under it.)
#if !defined(__SANITIZE_ADDRESS__)
[[noreturn]] void ReadCallersWithLittleMemory(const std::string& dir) {
  InstallOutOfMemoryExit();
  TestConsole out;
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + 16 * 1024 * 1024;
  const struct rlimit rl = {limit, limit};
  if (pages == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) _exit(1);
  ReadCallers(out.console, BoardConfig(dir, 0), false);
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
  TempDir dir;
  // The header record is dated today and must still never be listed.
  WriteFile(dir / "INBOUND.HIS", History({CallOn(1994, 5, 17, 999, 999, 999, "Header"),
                                          CallOn(1994, 5, 17, 100, 10, 1, "In One"),
                                          CallOn(1994, 5, 16, 5000, 5000, 5, "Yesterday"),
                                          CallOn(1994, 4, 17, 5000, 5000, 5, "Last Month"),
                                          CallOn(1993, 5, 17, 5000, 5000, 5, "Last Year"),
                                          CallOn(1994, 5, 17, 2147483647, 7, 9, "In Two"),
                                          CallOn(1994, 5, 17, 2147483647, -20, 9, "In Three")}));
  WriteFile(dir / "OUTBOUND.HIS", History({CallOn(2001, 1, 1, 0, 0, 0, "Header"),
                                           CallOn(1994, 5, 17, 1, 2147483647, 65535, "Out One"),
                                           CallOn(1995, 5, 17, 1, 1, 1, "Next Year"),
                                           CallOn(1994, 5, 17, -3, 2147483647, 65535, "Out Two")}));
  TestConsole out;
  const MailCalls mail =
      ReadMailCalls(out.console, dir.path() + "/", "Inbound.His", "Outbound.His", kToday, false);
  EXPECT_EQ(out.Marks(), 2);
  ASSERT_EQ(mail.InboundCalls.size(), 3u);
  EXPECT_EQ(mail.InboundCalls[0].System.view(), "In One                   ");
  EXPECT_EQ(mail.InboundCalls[1].System.view(), "In Two                   ");
  EXPECT_EQ(mail.InboundCalls[2].System.view(), "In Three                 ");
  for (const auto& e : mail.InboundCalls) EXPECT_EQ(e.Cost.view(), "");
  ASSERT_EQ(mail.OutboundCalls.size(), 2u);
  EXPECT_EQ(mail.OutboundCalls[0].System.view(), "Out One                  ");
  EXPECT_EQ(mail.OutboundCalls[1].Cost.view(), "65535");
  // 64-bit sums: no wrap past the 32-bit range, cost taken as unsigned.
  EXPECT_EQ(mail.Totals.InboundReceived, 100 + 2 * 2147483647LL);
  EXPECT_EQ(mail.Totals.InboundSent, 10 + 7 - 20);
  EXPECT_EQ(mail.Totals.OutboundReceived, -2);
  EXPECT_EQ(mail.Totals.OutboundSent, 2 * 2147483647LL);
  EXPECT_EQ(mail.Totals.OutboundCost, 2 * 65535);
}

TEST(ReadMailCalls, CountsEveryCallOfTheDayBeyond255) {
  TempDir dir;
  std::vector<CallFixture> calls(301, CallOn(1994, 5, 17, 1, 1, 1, "Busy"));
  WriteFile(dir / "INBOUND.HIS", History(calls));
  WriteFile(dir / "OUTBOUND.HIS", "");
  TestConsole out;
  const MailCalls mail =
      ReadMailCalls(out.console, dir.path() + "/", "Inbound.His", "Outbound.His", kToday, false);
  EXPECT_EQ(mail.InboundCalls.size(), 300u);
  EXPECT_EQ(mail.Totals.InboundReceived, 300);
}

TEST(ReadMailCalls, FilesWithoutCallsGiveEmptyListsAndZeroSums) {
  testing::ScopedTimeZone zone("Asia/Kolkata");  // for binkd's local dates
  struct Case {
    const char* what;
    bool present;
    std::string bytes;
    HistoryLayout layout = HistoryLayout::kFrontDoor;
  };
  const std::string today = History({CallOn(1994, 5, 17, 1, 1, 1, "Today")});
  const Case cases[] = {
      {"missing", false, ""},
      {"empty", true, ""},
      {"shorter than the header record", true, today.substr(0, 50)},
      {"one record, dated today, is the header", true, today},
      {"binkd: missing", false, "", HistoryLayout::kBinkd},
      {"binkd: empty", true, "", HistoryLayout::kBinkd},
      {"binkd: a record a second before the local day", true,
       BinkdHistory({BinkdCallAt(kKolkataMidnight - 1, 1, 1, 0, "Before")}), HistoryLayout::kBinkd},
      {"binkd: a record at the next local midnight", true,
       BinkdHistory({BinkdCallAt(kKolkataMidnight + 86400, 1, 1, 0, "After")}),
       HistoryLayout::kBinkd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.present) {
      WriteFile(dir / "INBOUND.HIS", c.bytes);
      WriteFile(dir / "OUTBOUND.HIS", c.bytes);
    }
    TestConsole out;
    const MailCalls mail = ReadMailCalls(out.console, dir.path() + "/", "Inbound.His",
                                         "Outbound.His", kToday, false, {}, {}, {}, c.layout);
    EXPECT_EQ(out.Marks(), 2);
    EXPECT_TRUE(mail.InboundCalls.empty());
    EXPECT_TRUE(mail.OutboundCalls.empty());
    EXPECT_EQ(mail.Totals.InboundReceived, 0);
    EXPECT_EQ(mail.Totals.InboundSent, 0);
    EXPECT_EQ(mail.Totals.OutboundReceived, 0);
    EXPECT_EQ(mail.Totals.OutboundSent, 0);
    EXPECT_EQ(mail.Totals.OutboundCost, 0);
  }
}

TEST(ReadMailCallsDeathTest, PartialLastRecordIsError100) {
  const std::string whole = History(std::vector<CallFixture>(3, CallOn(1994, 5, 17, 1, 1, 1, "")));
  for (const bool outbound : {false, true}) {
    SCOPED_TRACE(outbound ? "outbound" : "inbound");
    TempDir dir;
    WriteFile(dir / "INBOUND.HIS", outbound ? whole : whole + "partial");
    WriteFile(dir / "OUTBOUND.HIS", outbound ? whole + "partial" : whole);
    EXPECT_EXIT(
        {
          TestConsole out;
          ReadMailCalls(out.console, dir.path() + "/", "Inbound.His", "Outbound.His", kToday,
                        false);
        },
        ::testing::ExitedWithCode(100), "");
  }
  // The header record followed by a partial one: the header is whole, the next read is short.
  TempDir dir;
  WriteFile(dir / "INBOUND.HIS", whole.substr(0, 102 + 101));
  WriteFile(dir / "OUTBOUND.HIS", "");
  EXPECT_EXIT(
      {
        TestConsole out;
        ReadMailCalls(out.console, dir.path() + "/", "Inbound.His", "Outbound.His", kToday, false);
      },
      ::testing::ExitedWithCode(100), "");
}

TEST(ReadMailCallsDeathTest, HeldFileIs250AfterThreePausesOf50) {
  for (const char* held : {"INBOUND.HIS", "OUTBOUND.HIS"}) {
    SCOPED_TRACE(held);
    TempDir dir;
    WriteFile(dir / "INBOUND.HIS", History({CallFixture{}}));
    WriteFile(dir / "OUTBOUND.HIS", History({CallFixture{}}));
    ExclusiveHolder holder(dir / held);
    EXPECT_EXIT(
        {
          TestConsole out;
          ReadMailCalls(out.console, dir.path() + "/", "Inbound.His", "Outbound.His", kToday, false,
                        CountedPauses());
        },
        ::testing::ExitedWithCode(250), "^pause 50\npause 50\npause 50\n$");
  }
}

// ---- binkd's layout ----

TEST(ReadMailCalls, BinkdEveryRecordOfTheLocalDayCountsTheFirstToo) {
  testing::ScopedTimeZone zone("Asia/Kolkata");
  TempDir dir;
  const std::int64_t midnight = kKolkataMidnight;
  WriteFile(dir / "INBOUND.HIS",
            BinkdHistory(
                {BinkdCallAt(midnight, 100, 10, 0, "In One"),
                 BinkdCallAt(midnight - 1, 5000, 5000, 0, "Yesterday"),
                 BinkdCallAt(midnight + 86400, 5000, 5000, 0, "Tomorrow"),
                 BinkdCallAt(midnight + 86399, 0xFFFFFFFFu, 7, 0, "In Two"),
                 BinkdCallAt(midnight + 3 * 3600 + 125, 0xFFFFFFFFu, 0x80000000u, 0, "In Three")}));
  WriteFile(dir / "OUTBOUND.HIS",
            BinkdHistory({BinkdCallAt(midnight + 60, 1, 0xFFFFFFFFu, 0, "Out One"),
                          BinkdCallAt(midnight - 86400, 1, 1, 1, "Day Before"),
                          BinkdCallAt(midnight + 7200, 3, 0xFFFFFFFFu, 65536, "Out Two")}));
  TestConsole out;
  const MailCalls mail = ReadMailCalls(out.console, dir.path() + "/", "Inbound.His", "Outbound.His",
                                       kToday, false, {}, {}, {}, HistoryLayout::kBinkd);
  EXPECT_EQ(out.Marks(), 2);
  // The rows in file order, each call's time the local time of its start.
  auto rows = [](const MailCallList& calls) {
    std::vector<std::string> texts;
    for (const MailCallEntry& e : calls) texts.push_back(testing::RowText(e));
    return texts;
  };
  const std::string address = "2:250/100     |";
  auto name = [](const std::string& text) {
    return text + std::string(25 - text.size(), ' ') + "|";
  };
  EXPECT_EQ(
      rows(mail.InboundCalls),
      (std::vector<std::string>{"00:00|" + address + name("In One") + "       100|        10|",
                                "23:59|" + address + name("In Two") + "4294967295|         7|",
                                "03:02|" + address + name("In Three") + "4294967295|2147483648|"}));
  EXPECT_EQ(rows(mail.OutboundCalls),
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

// Whole 116-byte records only: a file that ends inside a record, even inside the first one
// (binkd has no header record that a short file could be), ends with error 100.
TEST(ReadMailCallsDeathTest, BinkdPartialRecordIsError100) {
  const std::string whole =
      BinkdHistory(std::vector(3, BinkdCallAt(kKolkataMidnight + 5, 1, 1, 0, "")));
  struct Case {
    const char* what;
    std::string inbound, outbound;
  };
  const Case cases[] = {
      {"inbound: three records and a part", whole + "partial", whole},
      {"outbound: three records and a part", whole, whole + std::string(115, '\x01')},
      {"inbound: a part of the first record", whole.substr(0, 50), ""},
      {"inbound: 102 bytes, one FrontDoor record", whole.substr(0, 102), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "INBOUND.HIS", c.inbound);
    WriteFile(dir / "OUTBOUND.HIS", c.outbound);
    EXPECT_EXIT(
        {
          testing::ScopedTimeZone zone("Asia/Kolkata");
          TestConsole out;
          ReadMailCalls(out.console, dir.path() + "/", "Inbound.His", "Outbound.His", kToday, false,
                        {}, {}, {}, HistoryLayout::kBinkd);
        },
        ::testing::ExitedWithCode(100), "");
  }
}

TEST(ReadMailCallsDeathTest, BinkdHeldFileIs250AfterThreePausesOf50) {
  TempDir dir;
  WriteFile(dir / "INBOUND.HIS", BinkdHistory({testing::BinkdCallFixture{}}));
  WriteFile(dir / "OUTBOUND.HIS", BinkdHistory({testing::BinkdCallFixture{}}));
  ExclusiveHolder holder(dir / "OUTBOUND.HIS");
  EXPECT_EXIT(
      {
        TestConsole out;
        ReadMailCalls(out.console, dir.path() + "/", "Inbound.His", "Outbound.His", kToday, false,
                      CountedPauses(), {}, {}, HistoryLayout::kBinkd);
      },
      ::testing::ExitedWithCode(250), "^pause 50\npause 50\npause 50\n$");
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

// The mailer changes the file between the date test on the mapping and the read of the record:
// what is listed is the record as read after the change, tested again, never a mix of the two.
TEST(ReadMailCalls, ARecordChangedAfterItsDateTestIsReadAsItNowIs) {
  constexpr std::uint64_t kCandidate = 30001;  // in the second mapped window
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
    std::vector<std::string> listed;
    int exit_code;
  };
  auto rewrite = [](const std::string& path, const CallFixture& call) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string bytes = testing::HistoryRecordBytes(call).str();
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(kCandidate * 102)),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  };
  auto cut_to = [](std::uint64_t bytes) {
    return [bytes](const std::string& path) {
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes)), 0);
    };
  };
  const Case cases[] = {
      {"moved to yesterday",
       [&](const std::string& p) { rewrite(p, CallOn(1994, 5, 16, 1, 1, 1, "Moved")); },
       {"First", "Last"},
       0},
      {"rewritten as another call of today",
       [&](const std::string& p) { rewrite(p, CallOn(1994, 5, 17, 777, 3, 1, "Rewritten")); },
       {"First", "Rewritten", "Last"},
       0},
      {"cut before it", cut_to(kCandidate * 102), {"First"}, 0},
      {"cut inside it", cut_to(kCandidate * 102 + 40), {"First"}, 100},
      {"cut to nothing", cut_to(0), {"First"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<CallFixture> calls(60000, CallOn(1994, 5, 16, 5, 5, 5, "Old"));
    calls[5] = CallOn(1994, 5, 17, 1, 1, 1, "First");
    calls[kCandidate] = CallOn(1994, 5, 17, 100, 10, 1, "Candidate");
    calls.back() = CallOn(1994, 5, 17, 1, 1, 1, "Last");
    WriteFile(dir / "INBOUND.HIS", History(calls));
    WriteFile(dir / "OUTBOUND.HIS", "");
    const std::string path = dir / "INBOUND.HIS";
    EXPECT_EXIT(
        {
          TestConsole out;
          std::vector<std::uint64_t> seen;
          const MailCalls mail =
              ReadMailCalls(out.console, dir.path() + "/", "Inbound.His", "Outbound.His", kToday,
                            false, {}, [&](std::uint64_t record) {
                              seen.push_back(record);
                              if (record == kCandidate) c.change(path);
                            });
          std::string listed;
          std::int64_t received = 0;
          for (const auto& e : mail.InboundCalls) listed += std::string(e.System.view()) + ";";
          received = mail.Totals.InboundReceived;
          std::string expected;
          std::int64_t expected_received = 0;
          for (const std::string& name : c.listed) {
            expected += name + std::string(25 - name.size(), ' ') + ";";
            expected_received += name == "Rewritten" ? 777 : 1;
          }
          const bool ok = listed == expected && received == expected_received && seen.size() >= 2 &&
                          seen[0] == 5 && seen[1] == kCandidate;
          std::fprintf(stderr, "listed %s received %lld\n", listed.c_str(),
                       static_cast<long long>(received));
          std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(c.exit_code), "");
  }
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

// The two files are read at once, but the run ends as if they were read in turn: the inbound
// file's end before anything of the outbound file, whichever failed first.
TEST(ReadMailCallsDeathTest, TheInboundFilesEndComesFirst) {
  const std::string whole = History(std::vector<CallFixture>(3, CallOn(1994, 5, 17, 1, 1, 1, "")));
  struct Case {
    const char* name;
    std::string inbound, outbound;
    const char* held;
    int exit_code;
  };
  const Case cases[] = {
      {"inbound partial, outbound held", whole + "partial", whole, "OUTBOUND.HIS", 100},
      {"inbound held, outbound partial", whole, whole + "partial", "INBOUND.HIS", 250},
      {"inbound partial, outbound empty and partial", whole + "p", "partial", nullptr, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "INBOUND.HIS", c.inbound);
    WriteFile(dir / "OUTBOUND.HIS", c.outbound);
    std::optional<ExclusiveHolder> holder;
    if (c.held) holder.emplace(dir / c.held);
    EXPECT_EXIT(
        {
          TestConsole out;
          ReadMailCalls(out.console, dir.path() + "/", "Inbound.His", "Outbound.His", kToday, false,
                        CountedPauses());
        },
        ::testing::ExitedWithCode(c.exit_code), "");
  }
}

}  // namespace
}  // namespace tb
