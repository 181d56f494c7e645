// SPDX-License-Identifier: GPL-3.0-or-later
// binkd's history files through the real binaries: the same calls written in FrontDoor's
// layout and in binkd's give the same report files, byte for byte, in both editions, whichever
// way binkd counted its times (its wall clock, tzoff left out; Unix time plus a tzoff, with
// TALLYBOX_BINKD_TZOFF the same), under UTC, a zone east of UTC and zones whose clocks change on
// the day, over midnight too (calls a few seconds either side of local midnight and of the
// change among them). The day is set with libfaketime (Debian package faketime). Records of
// random bytes give the rows their fields say. An unknown TALLYBOX_HISTORY, or a
// TALLYBOX_BINKD_TZOFF that binkd would not read, ends the run before anything is read.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/readers/record_builders.h"
#include "tests/support/frame_controls.h"
#include "tests/support/mini_board.h"
#include "tests/support/run_binary.h"
#include "tests/support/scoped_time_zone.h"

namespace tb::testing {
namespace {

// libfaketime's preload library, wherever the host's multiarch directory is.
std::string FakeTimeLibrary() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", error)) {
    const std::filesystem::path candidate = entry.path() / "faketime" / "libfaketime.so.1";
    if (std::filesystem::exists(candidate, error)) return candidate.string();
  }
  return {};
}

struct Call {
  std::int64_t start;  // seconds since 1970 UTC
  std::string name;
  std::uint32_t received, sent, cost;
};

// The FrontDoor record of a call: its local date and time in the zone now set.
RecordBytes FrontDoorRecord(const Call& call) {
  const auto instant = static_cast<std::time_t>(call.start);
  std::tm local{};
  EXPECT_NE(localtime_r(&instant, &local), nullptr);
  CallFixture c;
  c.year = static_cast<unsigned>(local.tm_year + 1900);
  c.month = static_cast<unsigned>(local.tm_mon + 1);
  c.day = static_cast<unsigned>(local.tm_mday);
  c.hour = static_cast<unsigned>(local.tm_hour);
  c.minute = static_cast<unsigned>(local.tm_min);
  c.zone = 2;
  c.net = 250 + static_cast<unsigned>(call.name.size());
  c.node = static_cast<unsigned>(call.start % 1000);
  c.point = call.start % 3 == 0 ? 7 : 0;
  c.system = call.name;
  c.received = static_cast<std::int32_t>(call.received);
  c.sent = static_cast<std::int32_t>(call.sent);
  c.cost = call.cost;
  return HistoryRecordBytes(c);
}

// How binkd was told to count its times: tzoff left out (its wall clock), or a tzoff, given to
// Tallybox as TALLYBOX_BINKD_TZOFF.
struct BinkdSetting {
  const char* tzoff;  // "" for tzoff left out
  std::int64_t seconds;
};
const BinkdSetting kBinkdSettings[] = {{"", 0}, {"0", 0}, {"-5h30m", -19800}, {"3h", 10800}};

// The TimeStart that binkd writes for an instant, in the zone now set: the local wall-clock time
// as if it were UTC, or the instant plus the tzoff.
std::uint32_t BinkdTimeStartOf(std::int64_t instant, const BinkdSetting& setting) {
  if (*setting.tzoff != '\0') return static_cast<std::uint32_t>(instant + setting.seconds);
  const auto at = static_cast<std::time_t>(instant);
  std::tm local{};
  EXPECT_NE(localtime_r(&at, &local), nullptr);
  return static_cast<std::uint32_t>(::timegm(&local));
}

RecordBytes BinkdRecord(const Call& call, const BinkdSetting& setting) {
  BinkdCallFixture c;
  c.zone = 2;
  c.net = 250 + static_cast<unsigned>(call.name.size());
  c.node = static_cast<unsigned>(call.start % 1000);
  c.point = call.start % 3 == 0 ? 7 : 0;
  c.time_start = BinkdTimeStartOf(call.start, setting);
  c.name = call.name;
  c.received = call.received;
  c.sent = call.sent;
  c.cost = call.cost;
  return BinkdRecordBytes(c);
}

struct Day {
  const char* zone;
  int year, month, day;
  // Local midnights at the start and the end of the day, and a clock change on it, in UTC.
  std::int64_t start, end, change;
  const char* first_time;  // the local time of `start`
  // Where the clocks go back over midnight, the day's or the next day's second midnight: the
  // date is then two stretches of time.
  std::int64_t again = 0;
};

// The calls of a day and around it: seconds either side of the midnights and of the clock
// change, calls of the days before, in the order a mailer might log them.
std::vector<Call> CallsAround(const Day& d) {
  std::vector<Call> calls;
  std::uint32_t n = 0;
  auto add = [&](std::int64_t at, const std::string& name) {
    ++n;
    calls.push_back({at, name, 1000 * n + 7, 77 * n, n % 3 == 0 ? 0 : 5 * n});
  };
  add(d.start - 3 * 86400 + 4000, "Three Days Ago");
  add(d.start - 86400 + 100, "Yesterday Morning");
  add(d.start - 3, "Just Before Midnight");
  add(d.start - 1, "Last Second Before");
  add(d.start, "Midnight Sharp");
  add(d.start + 2, "Two Seconds Past");
  add(d.start + 59, "End Of The First Minute");
  add(d.change - 1, "Before The Change");
  add(d.change, "At The Change");
  add(d.change + 61, "After The Change");
  add(d.start + (d.end - d.start) / 2, "Middle Of The Day");
  add(d.end - 2, "Two Seconds Before End");
  add(d.end - 1, "Last Second Of The Day");
  add(d.end, "Next Midnight");
  add(d.end + 3, "Tomorrow Already");
  add(d.start + 7200, "Logged Late");  // out of time order, as a long session ends late
  if (d.again != 0) {
    add(d.again - 1, "Before Midnight Again");
    add(d.again, "Midnight Again");
    add(d.again + 1, "Past Midnight Again");
  }
  return calls;
}

struct Reports {
  RunResult run;
  std::string asc, ans;
};

Reports RunOn(const std::string& binary, const std::string& root, const Day& d,
              const std::map<std::string, std::string>& extra) {
  RunOptions options;
  options.env = {{"RA", root + "/RA"}, {"TALLYSYS", root + "/FD/"}, {"PATH", "/usr/bin:/bin"}};
  for (const auto& [name, value] : extra) options.env[name] = value;
  options.env["TZ"] = d.zone;
  options.env["LD_PRELOAD"] = FakeTimeLibrary();
  options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  char noon[32];
  std::snprintf(noon, sizeof noon, "@%04d-%02d-%02d 12:00:00", d.year, d.month, d.day);
  options.env["FAKETIME"] = noon;
  options.args = {"quiet"};
  Reports reports{RunBinary(binary, options), "", ""};
  reports.asc = ReadFile(root + "/TXT/TALLYBOX.ASC");
  reports.ans = ReadFile(root + "/TXT/TALLYBOX.ANS");
  return reports;
}

TEST(BinkdE2E, SameCallsGiveTheSameReportsAsFrontDoorsLayout) {
  ASSERT_FALSE(FakeTimeLibrary().empty()) << "libfaketime is missing: tools/install-deps.sh";
  const Day days[] = {
      {"UTC", 2026, 12, 24, UtcSeconds(2026, 12, 24), UtcSeconds(2026, 12, 25),
       UtcSeconds(2026, 12, 24, 9, 30), "00:00"},
      {"Asia/Kolkata", 2026, 12, 24, UtcSeconds(2026, 12, 23, 18, 30),
       UtcSeconds(2026, 12, 24, 18, 30), UtcSeconds(2026, 12, 24, 3, 0), "00:00"},
      // 02:00 becomes 03:00 (a day of 23 hours), and 03:00 becomes 02:00 (25 hours).
      {"Europe/Berlin", 2026, 3, 29, UtcSeconds(2026, 3, 28, 23), UtcSeconds(2026, 3, 29, 22),
       UtcSeconds(2026, 3, 29, 1), "00:00"},
      {"Europe/Berlin", 2026, 10, 25, UtcSeconds(2026, 10, 24, 22), UtcSeconds(2026, 10, 25, 23),
       UtcSeconds(2026, 10, 25, 1), "00:00"},
      // Midnight becomes 01:00: the day starts at 01:00.
      {"America/Sao_Paulo", 2018, 11, 4, UtcSeconds(2018, 11, 4, 3), UtcSeconds(2018, 11, 5, 2),
       UtcSeconds(2018, 11, 4, 3), "01:00"},
      // 00:01 becomes 23:01 of the day before: the 3rd gets an hour more after its end, the
      // 4th a minute at its start, then its midnight a second time, an hour later.
      {"America/St_Johns", 2007, 11, 3, UtcSeconds(2007, 11, 3, 2, 30),
       UtcSeconds(2007, 11, 4, 2, 30), UtcSeconds(2007, 11, 4, 2, 31), "00:00",
       UtcSeconds(2007, 11, 4, 3, 30)},
      {"America/St_Johns", 2007, 11, 4, UtcSeconds(2007, 11, 4, 2, 30),
       UtcSeconds(2007, 11, 5, 3, 30), UtcSeconds(2007, 11, 4, 2, 31), "00:00",
       UtcSeconds(2007, 11, 4, 3, 30)},
      {"America/Goose_Bay", 2008, 11, 2, UtcSeconds(2008, 11, 2, 3), UtcSeconds(2008, 11, 3, 4),
       UtcSeconds(2008, 11, 2, 3, 1), "00:00", UtcSeconds(2008, 11, 2, 4)},
      {"America/Moncton", 2006, 10, 28, UtcSeconds(2006, 10, 28, 3), UtcSeconds(2006, 10, 29, 3),
       UtcSeconds(2006, 10, 29, 3, 1), "00:00", UtcSeconds(2006, 10, 29, 4)},
      // 02:00 becomes 23:00 of the day before: the 5th has two hours, then its midnight again.
      {"Antarctica/Casey", 2010, 3, 5, UtcSeconds(2010, 3, 4, 13), UtcSeconds(2010, 3, 5, 16),
       UtcSeconds(2010, 3, 4, 15), "00:00", UtcSeconds(2010, 3, 4, 16)},
      {"Antarctica/Casey", 2010, 3, 4, UtcSeconds(2010, 3, 3, 13), UtcSeconds(2010, 3, 4, 13),
       UtcSeconds(2010, 3, 4, 15), "00:00", UtcSeconds(2010, 3, 4, 16)},
  };
  for (const Day& d : days) {
    SCOPED_TRACE(std::string(d.zone) + " " + std::to_string(d.month) + "/" + std::to_string(d.day));
    const std::vector<Call> calls = CallsAround(d);
    std::string frontdoor = HistoryRecordBytes({}).str();  // the header record
    std::vector<std::string> binkd(std::size(kBinkdSettings));
    std::size_t today = 0;
    {
      ScopedTimeZone zone(d.zone);
      for (const Call& call : calls) {
        frontdoor += FrontDoorRecord(call).str();
        for (std::size_t k = 0; k < std::size(kBinkdSettings); ++k)
          binkd[k] += BinkdRecord(call, kBinkdSettings[k]).str();
        // Of the day when the C library's local date of the call is the day.
        const auto instant = static_cast<std::time_t>(call.start);
        std::tm local{};
        ASSERT_NE(localtime_r(&instant, &local), nullptr);
        if (local.tm_year + 1900 == d.year && local.tm_mon + 1 == d.month && local.tm_mday == d.day)
          ++today;
      }
    }
    // The days of two stretches have calls of the day in its second one, or the day before's.
    if (d.again != 0) {
      EXPECT_GT(today, 8u);
    }
    const std::string done = "Done! 0 caller(s), " + std::to_string(today) + " inbound and " +
                             std::to_string(today) + " outbound mail call(s) today.";
    for (const char* binary : {TALLYBOX_BIN, TALLYBOX_286_BIN}) {
      SCOPED_TRACE(binary);
      TempDir fd_dir;
      MiniBoard().WriteTo(fd_dir.path());
      WriteFile(fd_dir / "FD/INBOUND.HIS", frontdoor);
      WriteFile(fd_dir / "FD/OUTBOUND.HIS", frontdoor);
      const Reports fd = RunOn(binary, fd_dir.path(), d, {});
      ASSERT_EQ(fd.run.exit_code, 0) << fd.run.err << fd.run.out;
      EXPECT_NE(fd.run.err.find(done), std::string::npos) << fd.run.err;
      EXPECT_NE(fd.asc.find(std::string("\r\n") + d.first_time + "  2:"), std::string::npos);
      for (std::size_t k = 0; k < std::size(kBinkdSettings); ++k) {
        SCOPED_TRACE(std::string("TALLYBOX_BINKD_TZOFF='") + kBinkdSettings[k].tzoff + "'");
        TempDir binkd_dir;
        MiniBoard().WriteTo(binkd_dir.path());
        WriteFile(binkd_dir / "FD/INBOUND.HIS", binkd[k]);
        WriteFile(binkd_dir / "FD/OUTBOUND.HIS", binkd[k]);
        const Reports bk = RunOn(
            binary, binkd_dir.path(), d,
            {{"TALLYBOX_HISTORY", "binkd"}, {"TALLYBOX_BINKD_TZOFF", kBinkdSettings[k].tzoff}});
        ASSERT_EQ(bk.run.exit_code, 0) << bk.run.err << bk.run.out;
        EXPECT_NE(bk.run.err.find(done), std::string::npos) << bk.run.err;
        EXPECT_EQ(bk.asc, fd.asc);
        EXPECT_EQ(bk.ans, fd.ans);
      }
    }
  }
}

// The rows of a mail page of an .ASC report: the lines between its rule and the empty line.
std::vector<std::string> PageRows(const std::string& asc, const std::string& title_prefix) {
  const std::size_t title = asc.find(title_prefix);
  const std::string rule = std::string(79, '-') + "\r\n";
  std::size_t at = asc.find(rule, title) + rule.size();
  std::vector<std::string> rows;
  for (std::size_t end = asc.find("\r\n", at); end != at; end = asc.find("\r\n", at)) {
    rows.push_back(asc.substr(at, end - at));
    at = end + 2;
  }
  return rows;
}

std::string Right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Records of random bytes in every field: most of other days (TimeStart anywhere in the 32-bit
// range), some of the day; names without a NUL and with control bytes (shown as '?'), amounts
// past 2^31, costs past 16 bits. On binkd's wall clock and with a tzoff.
TEST(BinkdE2E, RecordsOfRandomBytesGiveTheRowsTheirFieldsSay) {
  ASSERT_FALSE(FakeTimeLibrary().empty()) << "libfaketime is missing: tools/install-deps.sh";
  const Day d{"Asia/Kolkata",
              2026,
              12,
              24,
              UtcSeconds(2026, 12, 23, 18, 30),
              UtcSeconds(2026, 12, 24, 18, 30),
              UtcSeconds(2026, 12, 24, 3, 0),
              "00:00"};
  for (const BinkdSetting& setting : {kBinkdSettings[0], kBinkdSettings[2]}) {
    SCOPED_TRACE(std::string("TALLYBOX_BINKD_TZOFF='") + setting.tzoff + "'");
    const bool wall_clock = *setting.tzoff == '\0';
    // The TimeStart values of the day.
    const std::int64_t first = wall_clock ? UtcSeconds(2026, 12, 24) : d.start + setting.seconds;
    std::mt19937 random(18);
    std::string file;
    std::vector<std::string> inbound, outbound;
    std::uint64_t sent = 0, received = 0, cost = 0;
    for (int i = 0; i < 400; ++i) {
      std::string record(116, '\0');
      for (char& byte : record) byte = static_cast<char>(random() & 0xFF);
      auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k)
          v |= static_cast<std::uint32_t>(static_cast<unsigned char>(record[at + k])) << (8 * k);
        return v;
      };
      auto u16 = [&](std::size_t at) { return u32(at) & 0xFFFF; };
      const bool of_the_day = i % 16 == 3;
      if (of_the_day) {
        const auto start = static_cast<std::uint32_t>(first + random() % 86400);
        for (std::size_t k = 0; k < 4; ++k) record[24 + k] = static_cast<char>(start >> (8 * k));
        if (i % 32 == 3) record[32 + random() % 32] = '\0';  // else a name of 31 bytes, no NUL
      }
      file += record;
      const std::int64_t start = u32(24);
      if (start < first || start >= first + 86400) continue;
      // The time of day: TimeStart's own on the wall clock, else the local time of the instant.
      const auto instant = static_cast<std::time_t>(start - setting.seconds);
      std::tm local{};
      if (wall_clock) {
        ASSERT_NE(gmtime_r(&instant, &local), nullptr);
      } else {
        ScopedTimeZone zone(d.zone);
        ASSERT_NE(localtime_r(&instant, &local), nullptr);
      }
      char time[8];
      std::snprintf(time, sizeof time, "%02d:%02d", local.tm_hour, local.tm_min);
      std::string address =
          std::to_string(u16(0)) + ":" + std::to_string(u16(2)) + "/" + std::to_string(u16(4));
      if (u16(6) != 0) address += "." + std::to_string(u16(6));
      address = (address + std::string(14, ' ')).substr(0, 14);
      std::string name = record.substr(32, 31);
      name = name.substr(0, name.find('\0'));
      for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
      name = (name + std::string(25, ' ')).substr(0, 25);
      const std::string row = std::string(time) + "  " + address + "  " + name + "  " +
                              Right(std::to_string(u32(108)), 10) + "  " +
                              Right(std::to_string(u32(104)), 10);
      inbound.push_back(row);
      outbound.push_back(row + "  " + Right(std::to_string(u32(112)), 5).substr(0, 5));
      sent += u32(108);
      received += u32(104);
      cost += u32(112);
    }
    ASSERT_GE(inbound.size(), 20u);
    TempDir dir;
    MiniBoard().WriteTo(dir.path());
    WriteFile(dir / "FD/INBOUND.HIS", file);
    WriteFile(dir / "FD/OUTBOUND.HIS", file);
    const Reports run =
        RunOn(TALLYBOX_BIN, dir.path(), d,
              {{"TALLYBOX_HISTORY", "binkd"}, {"TALLYBOX_BINKD_TZOFF", setting.tzoff}});
    ASSERT_EQ(run.run.exit_code, 0) << run.run.err << run.run.out;
    EXPECT_EQ(PageRows(run.asc, "Todays Mail Calls To "), inbound);
    EXPECT_EQ(PageRows(run.asc, "Todays Mail Calls From "), outbound);
    const std::string totals = "Totals for Today:" + std::string(33, ' ') +
                               Right(std::to_string(sent), 10) + "  " +
                               Right(std::to_string(received), 10);
    EXPECT_NE(run.asc.find(totals + "\r\n"), std::string::npos);
    EXPECT_NE(run.asc.find(totals + Right(std::to_string(cost), 7) + "\r\n"), std::string::npos);
    EXPECT_NE(run.run.err.find(" " + std::to_string(inbound.size()) + " inbound and "),
              std::string::npos);
    // The names' control bytes are shown as '?' in both files.
    EXPECT_EQ(StrayControl(run.asc, false), std::string::npos);
    EXPECT_EQ(StrayControl(run.ans, true), std::string::npos);
  }
}

// A mini board in dir, and a run on it with TALLYBOX_HISTORY and TALLYBOX_BINKD_TZOFF set.
RunOptions WithFormat(const TempDir& dir, const std::string& layout, const std::string& tzoff) {
  RunOptions options;
  options.env = MiniBoard().WriteTo(dir.path());
  options.env["TALLYBOX_HISTORY"] = layout;
  options.env["TALLYBOX_BINKD_TZOFF"] = tzoff;
  return options;
}

// Another process holding CONFIG.RA would make its open fail (244) after 750 ms of retries:
// an unknown layout, or a tzoff that binkd would not read, ends the run first, before any input
// file is opened, with a message that names the variable and not the value.
TEST(BinkdE2E, UnknownLayoutOrTzoffIsRefusedBeforeAnythingIsRead) {
  const std::string layout_message =
      "PANIC! Unknown mail history layout in \"TALLYBOX_HISTORY\" variable!\n"
      "       Set it to \"frontdoor\" or \"binkd\", or leave it unset.\n";
  const std::string tzoff_message =
      "PANIC! Unknown binkd time offset in \"TALLYBOX_BINKD_TZOFF\" variable!\n"
      "       Set it to binkd.cfg's tzoff (3h, -5h30m, 10800, up to 12h) or unset it.\n";
  struct Refused {
    const char* layout;
    const char* tzoff;
    const std::string& message;
  };
  const Refused refused[] = {
      {"bink", "", layout_message},         {"BinkD ", "", layout_message},
      {"fd", "", layout_message},           {"intermail", "", layout_message},
      {"\xC3\xA9", "", layout_message},     {"bink", "3x", layout_message},
      {"binkd", "3x", tzoff_message},       {"BINKD", "13h", tzoff_message},
      {"binkd", "1d", tzoff_message},       {"binkd", "7 h", tzoff_message},
      {"binkd", "\xC3\xA9", tzoff_message},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(std::string(c.layout) + " / " + c.tzoff);
    TempDir dir;
    RunOptions options = WithFormat(dir, c.layout, c.tzoff);
    const int holder = ::open((dir / "RA/CONFIG.RA").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const RunResult interactive = RunBinary(TALLYBOX_BIN, options);
    options.args = {"quiet"};
    const RunResult quiet = RunBinary(TALLYBOX_BIN, options);
    ::close(holder);
    EXPECT_EQ(interactive.exit_code, 243);
    EXPECT_EQ(quiet.exit_code, 243);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(interactive.err, quiet.err);
    EXPECT_NE(quiet.err.find("Initialising ..\n" + c.message + "\nAborting! (243)\n\n"),
              std::string::npos)
        << quiet.err;
    if (*c.tzoff != '\0') {
      EXPECT_EQ(quiet.err.find(c.tzoff), std::string::npos) << "the value is not echoed";
    }
  }
  // The known names, in any case, and the empty value (the same as unset) run; so do binkd's
  // tzoff values, and any TALLYBOX_BINKD_TZOFF at all with FrontDoor's layout.
  struct Runs {
    const char* layout;
    const char* tzoff;
  };
  const Runs runs[] = {{"", ""},        {"frontdoor", ""}, {"FRONTDOOR", ""},   {"binkd", ""},
                       {"Binkd", ""},   {"binkd", "0"},    {"binkd", "-5h30m"}, {"binkd", "12h"},
                       {"binkd", "-1"}, {"", "3x"},        {"frontdoor", "1d"}};
  for (const Runs& c : runs) {
    SCOPED_TRACE(std::string(c.layout) + " / " + c.tzoff);
    TempDir dir;
    RunOptions options = WithFormat(dir, c.layout, c.tzoff);
    options.args = {"quiet"};
    const RunResult run = RunBinary(TALLYBOX_BIN, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("Done! 0 caller(s), 0 inbound"), std::string::npos) << run.err;
  }
}

// ---- The real binkd ----

constexpr const char* kBinkd = "/usr/sbin/binkd";

// A binkd started for the test in a process group of its own (so that the session processes it
// forks go with it), its output into a file; ended by its own id when the object goes.
class Binkd {
 public:
  Binkd(const std::vector<std::string>& args, const std::string& zone, const std::string& output) {
    std::vector<std::string> words = {kBinkd};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string tz = "TZ=" + zone, path = "PATH=/usr/bin:/bin";
    char* envp[] = {tz.data(), path.data(), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (out < 0 || in < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execve(kBinkd, argv.data(), envp);
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);  // either side may get here first
  }
  ~Binkd() { Stop(); }
  Binkd(const Binkd&) = delete;
  Binkd& operator=(const Binkd&) = delete;

  // Waits for the end, at most `seconds`; its exit code, or -1 when it did not end in time
  // (it is then stopped).
  int Wait(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    return -1;
  }

  // SIGTERM to its process group, SIGKILL after two seconds, and the wait.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A TCP port of 127.0.0.1 that nothing listens on now.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = -1;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

// One mail node of the test: its board (the history files binkd writes into its FD folder),
// its binkd.cfg, outbound and log.
struct Node {
  std::string root, address, sysname;
  int port = 0;

  std::string Cfg() const { return root + "/binkd.cfg"; }
  std::string Log() const { return root + "/binkd.log"; }
  // The file list of binkd's outbound for a node of net 5020 (BinkleyTerm style: net and node
  // in hex).
  std::string FloFor(const Node& peer) const {
    char name[16];
    std::snprintf(name, sizeof name, "%04x%04x.flo", 5020, std::stoi(peer.address.substr(7)));
    return root + "/outb/" + name;
  }
};

void WriteBinkdCfg(const Node& node, const Node& peer, const std::string& password,
                   const std::string& tzoff_line, const std::string& path) {
  WriteFile(path, "log " + node.Log() + "\n" + "loglevel 4\nconlog 0\n" + "domain fidonet " +
                      node.root + "/outb 2\n" + "address " + node.address + "@fidonet\n" +
                      "sysname \"" + node.sysname + "\"\nsysop \"Sysop\"\n" +
                      "location \"Loopback\"\nnodeinfo TCP,BINKP\n" +
                      "listen 127.0.0.1:" + std::to_string(node.port) + "\n" + "inbound " +
                      node.root + "/inb\n" + "fdinhist " + node.root + "/FD/INBOUND.HIS\n" +
                      "fdouthist " + node.root + "/FD/OUTBOUND.HIS\n" + "node " + peer.address +
                      "@fidonet 127.0.0.1:" + std::to_string(peer.port) + " " + password + "\n" +
                      "try 1\n" + tzoff_line);
}

// Until binkd's log says that the server listens, at most five seconds.
bool Listening(const Node& node) {
  const std::string line = "listen on 127.0.0.1:" + std::to_string(node.port);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(node.Log()) &&
        ReadFile(node.Log()).find(line) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits, when a minute is about to end, for the next one: a session of a second or so then
// starts and ends in one minute, and its first line in the log has the minute of its record.
void AwayFromTheMinutesEnd() {
  const auto now = std::chrono::system_clock::now();
  const auto seconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) %
      std::chrono::minutes(1);
  if (seconds >= std::chrono::seconds(50))
    std::this_thread::sleep_for(std::chrono::minutes(1) - seconds + std::chrono::milliseconds(300));
}

// The rows that binkd's own log gives its sessions, in the order they ended (that of the
// records), as the inbound (incoming sessions) or outbound page (outgoing) shows them: the
// time of the session's first line, the address of its "done" line, the name the remote system
// sent (SYS), the bytes that "done" line counts sent and received, a cost of 0. Only sessions
// logged on `date` ("25 Dec"), binkd's form.
std::vector<std::string> RowsOfTheLog(const std::string& log, bool outbound,
                                      const std::string& date) {
  struct Session {
    std::string date, time, name;
  };
  std::map<std::string, Session> sessions;  // by the process that logged it
  std::vector<std::string> rows;
  const std::regex line_form(R"(^. (\d\d \w\w\w) (\d\d:\d\d):\d\d \[(\d+)\] (.*)$)");
  const std::regex done_form(
      R"(^done \((to|from) ([0-9:/.]+)@\w+, \w+, S/R: \d+/\d+ \((\d+)/(\d+) bytes\)\)$)");
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m, done;
    if (!std::regex_match(line, m, line_form)) continue;
    Session& session = sessions[m[3]];
    const std::string text = m[4];
    if (text.rfind("incoming session with ", 0) == 0 ||
        text.rfind("outgoing session with ", 0) == 0) {
      session = {m[1], m[2], ""};
    } else if (text.rfind("SYS ", 0) == 0) {
      session.name = text.substr(4);
    } else if (std::regex_match(text, done, done_form) && (done[1] == "to") == outbound &&
               session.date == date) {
      const std::string address = (done[2].str() + std::string(14, ' ')).substr(0, 14);
      const std::string name = (session.name + std::string(25, ' ')).substr(0, 25);
      std::string row = session.time + "  " + address + "  " + name + "  " + Right(done[3], 10) +
                        "  " + Right(done[4], 10);
      if (outbound) row += "      0";
      rows.push_back(row);
    }
  }
  return rows;
}

// Today in the zone, as binkd's log writes a date ("25 Dec").
std::string LogDateToday(const std::string& zone) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  ScopedTimeZone local(zone);
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  EXPECT_NE(localtime_r(&now, &today), nullptr);
  char text[16];
  std::snprintf(text, sizeof text, "%02d %s", today.tm_mday, kMonths[today.tm_mon]);
  return text;
}

// Two binkd nodes on 127.0.0.1 exchange files both ways in a few sessions, each way round, and
// one session that the answering node refuses (a wrong password); then Tallybox, both editions,
// on each node's board: every row of both pages is the session as binkd's own log tells it.
// With tzoff left out of binkd.cfg and TALLYBOX_BINKD_TZOFF unset, and with tzoff 0 and
// TALLYBOX_BINKD_TZOFF=0, under UTC and in Asia/Tokyo.
TEST(BinkdE2E, RealBinkdSessionsGiveTheRowsOfBinkdsOwnLog) {
  if (::access(kBinkd, X_OK) != 0)
    GTEST_SKIP() << kBinkd << " is not installed (Debian package binkd: tools/install-deps.sh)";
  struct Setting {
    const char* zone;
    const char* tzoff;  // binkd.cfg's and TALLYBOX_BINKD_TZOFF's; "" for none
  };
  for (const Setting& setting : {Setting{"UTC", ""}, Setting{"UTC", "0"}, Setting{"Asia/Tokyo", ""},
                                 Setting{"Asia/Tokyo", "0"}}) {
    SCOPED_TRACE(std::string(setting.zone) + ", tzoff '" + setting.tzoff + "'");
    const std::string tzoff_line =
        *setting.tzoff == '\0' ? "" : std::string("tzoff ") + setting.tzoff + "\n";
    TempDir dir;
    Node alpha{dir / "alpha", "2:5020/1", "Alpha Loopback BBS", FreeLoopbackPort()};
    Node beta{dir / "beta", "2:5020/2", "Beta Point of Presence", FreeLoopbackPort()};
    ASSERT_GT(alpha.port, 0);
    ASSERT_GT(beta.port, 0);
    for (const Node* node : {&alpha, &beta}) {
      MiniBoard().WriteTo(node->root);
      MakeDirs(node->root + "/outb");
      MakeDirs(node->root + "/inb");
    }
    WriteBinkdCfg(alpha, beta, "secret", tzoff_line, alpha.Cfg());
    WriteBinkdCfg(beta, alpha, "secret", tzoff_line, beta.Cfg());
    WriteBinkdCfg(beta, alpha, "wrong", tzoff_line, beta.root + "/wrong.cfg");
    const std::string today = LogDateToday(setting.zone);
    {
      Binkd alpha_server({"-s", alpha.Cfg()}, setting.zone, alpha.root + "/server.out");
      Binkd beta_server({"-s", beta.Cfg()}, setting.zone, beta.root + "/server.out");
      ASSERT_TRUE(Listening(alpha)) << ReadFile(alpha.Log());
      ASSERT_TRUE(Listening(beta)) << ReadFile(beta.Log());
      // Sessions: beta calls alpha, alpha calls beta, beta calls alpha; a file each way in each.
      const Node* callers[] = {&beta, &alpha, &beta};
      for (int k = 0; k < 3; ++k) {
        for (const auto& [from, to] : {std::pair{&alpha, &beta}, std::pair{&beta, &alpha}}) {
          const std::string file = from->root + "/mail" + std::to_string(k) + ".pkt";
          WriteFile(file, std::string(1000 + 731 * k + (from == &alpha ? 17 : 0), 'x'));
          WriteFile(from->FloFor(*to), "^" + file + "\n");
        }
        const Node* caller = callers[k];
        const Node* called = caller == &alpha ? &beta : &alpha;
        AwayFromTheMinutesEnd();
        Binkd call({"-p", "-P", called->address, caller->Cfg()}, setting.zone,
                   caller->root + "/client.out");
        EXPECT_EQ(call.Wait(30), 0) << ReadFile(caller->Log());
      }
      // Refused for its password: a session of 0 bytes in both logs.
      AwayFromTheMinutesEnd();
      Binkd refused({"-p", "-P", alpha.address, beta.root + "/wrong.cfg"}, setting.zone,
                    beta.root + "/client.out");
      EXPECT_NE(refused.Wait(30), -1);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server's record
    }
    ASSERT_EQ(LogDateToday(setting.zone), today) << "midnight came in between: run it again";
    for (const Node* node : {&alpha, &beta}) {
      SCOPED_TRACE(node->sysname);
      const std::string log = ReadFile(node->Log());
      const std::vector<std::string> inbound = RowsOfTheLog(log, false, today);
      const std::vector<std::string> outbound = RowsOfTheLog(log, true, today);
      // Alpha answered twice and the refused call, and called once; beta the other way round.
      EXPECT_EQ(inbound.size(), node == &alpha ? 3u : 1u) << log;
      EXPECT_EQ(outbound.size(), node == &alpha ? 1u : 3u) << log;
      for (const char* binary : {TALLYBOX_BIN, TALLYBOX_286_BIN}) {
        SCOPED_TRACE(binary);
        RunOptions options;
        options.env = {{"RA", node->root + "/RA"},    {"TALLYSYS", node->root + "/FD/"},
                       {"PATH", "/usr/bin:/bin"},     {"TZ", setting.zone},
                       {"TALLYBOX_HISTORY", "binkd"}, {"TALLYBOX_BINKD_TZOFF", setting.tzoff}};
        options.args = {"quiet"};
        const RunResult run = RunBinary(binary, options);
        ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
        const std::string asc = ReadFile(node->root + "/TXT/TALLYBOX.ASC");
        EXPECT_EQ(PageRows(asc, "Todays Mail Calls To "), inbound) << log;
        EXPECT_EQ(PageRows(asc, "Todays Mail Calls From "), outbound) << log;
      }
    }
  }
}

}  // namespace
}  // namespace tb::testing
