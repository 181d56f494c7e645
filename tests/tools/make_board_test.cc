// SPDX-License-Identifier: GPL-3.0-or-later
// The sample-board tool: record sizes, the known bytes of CONFIG.RA, the callers and the
// history files it writes, its dates, its determinism and the environment it prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/run_binary.h"
#include "tests/support/scoped_time_zone.h"

namespace tb::testing {
namespace {

// Runs the make_board program as a child process, then decodes the files it wrote from their raw
// bytes and compares them with fixed offsets and values. Each test owns a Board; Make fills its
// temporary folder and keeps the run's exit code and output, and Read fetches a written file for
// the decoders. The decoders share no state and know nothing of field names, so the offsets in the
// tests are the only description here of the record layouts. Most tests pass a fixed date, which
// keeps the expected dates independent of the day they run.
const std::string kMakeBoard = std::string(TALLYBOX_TOOLS_DIR) + "/make_board";

// The cast keeps bytes from 0x80 up positive where char is signed. Reading past the end throws
// std::out_of_range through at(), so a file that is too short fails the test instead of giving
// garbage.
unsigned U8(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes.at(at));
}
// Low byte first: the bytes EA 07 give 0x07EA, which is 2026.
unsigned U16(const std::string& bytes, std::size_t at) {
  return U8(bytes, at) | (U8(bytes, at + 1) << 8);
}
// The two halves are joined as unsigned values and converted to signed only at the end, so FF FF
// FF FF gives -1.
std::int32_t S32(const std::string& bytes, std::size_t at) {
  return static_cast<std::int32_t>(U16(bytes, at) | (U16(bytes, at + 2) << 16));
}
// Reads a string stored as a length byte followed by its characters; bytes after the counted ones
// are ignored. substr stops at the end of the data, so a count that is too large gives a shorter
// string, not an error.
std::string Counted(const std::string& bytes, std::size_t at) {
  return bytes.substr(at + 1, U8(bytes, at));
}
// Cuts the file into whole records and drops an incomplete tail without a word, so a test that
// cares about the exact length must check the file size itself. The size must not be 0, or the
// loop would never advance.
std::vector<std::string> Records(const std::string& bytes, std::size_t size) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at + size <= bytes.size(); at += size)
    records.push_back(bytes.substr(at, size));
  return records;
}

using Ymd = std::tuple<unsigned, unsigned, unsigned>;
// Year, month, day in that order, so that comparing two tuples compares the dates in time.
Ymd DateOf(const std::string& history_record) {
  return {U16(history_record, 0), U16(history_record, 2), U16(history_record, 4)};
}

// The folder lives exactly as long as the Board, so files must be read before it goes out of
// scope. TempDir cannot be copied, hence neither can a Board; it is passed by reference.
struct Board {
  TempDir dir;
  RunResult run;
  std::string Read(const std::string& name) const { return ReadFile(dir / name); }
};

// The target folder goes last, after the options. The child sees only the variables in env, by
// default none, so a TZ set on the host does not reach it. The exit code is left for the caller to
// check, and a second call on the same Board writes to the same folder and replaces run.
void Make(Board& board, std::vector<std::string> args,
          const std::map<std::string, std::string>& env = {}) {
  args.push_back(board.dir / "board");
  board.run = RunBinary(kMakeBoard, {args, env, ""});
}

TEST(MakeBoardTest, DefaultBoardHasItsFilesAndConfigBytes) {
  Board board;
  Make(board, {"--date", "2026-12-22"});
  ASSERT_EQ(board.run.exit_code, 0) << board.run.err;
  const std::string config = board.Read("board/RA/CONFIG.RA");
  ASSERT_EQ(config.size(), 6331u);
  // The length byte is a literal of its own because a hex escape takes in every hex digit that
  // follows: written together, the C of the path would become part of \x0A. The 11 bytes are the
  // count 10 and the 10 characters of the path.
  EXPECT_EQ(config.substr(812, 11),
            "\x0A"
            R"(C:\RA\TXT\)");
  EXPECT_EQ(config.substr(1056, 6),
            "\x05"
            R"(C:\RA)");
  EXPECT_EQ(config.substr(1258, 15),
            "\x0E"
            "The Abacus BBS");
  EXPECT_EQ(config.substr(1374, 13),
            "\x0C"
            "Frank Tallis");
  EXPECT_EQ(U8(config, 1490), 1u);
  // Every byte outside the five fields is zero.
  std::string rest = config;
  // Each range includes the length byte, so blanking 812 to 822 removes the first path whole.
  // Comparing what is left with zeros catches a stray byte anywhere in the file, also one written
  // just behind a field.
  for (const auto& [at, n] :
       std::map<std::size_t, std::size_t>{{812, 11}, {1056, 6}, {1258, 15}, {1374, 13}, {1490, 1}})
    rest.replace(at, n, n, '\0');
  EXPECT_EQ(rest, std::string(6331, '\0'));

  EXPECT_EQ(board.Read("board/RA/LASTCALL.BBS").size(), 12u * 118);
  EXPECT_EQ(board.Read("board/FD/INBOUND.HIS").size(), 64u * 102);
  EXPECT_EQ(board.Read("board/FD/OUTBOUND.HIS").size(), 64u * 102);
  EXPECT_TRUE(std::filesystem::is_directory(board.dir / "board/RA/TXT"));

  // canonical needs an existing path, so it can only be called after the run. It resolves links in
  // the temporary path, and the output is expected to name the folder in that form.
  const std::string folder = std::filesystem::canonical(board.dir / "board").string();
  EXPECT_EQ(board.run.out, "RA=C:\\RA\\\nTALLYSYS=C:\\FD\\\nTALLYBOX_DRIVE_C=" + folder + "\n");
}

TEST(MakeBoardTest, CallersIncludeTheSysopAndOneHiddenCaller) {
  Board board;
  Make(board, {"--date", "2026-12-22", "--callers", "9", "--sysop-name", "Jürgen Ärger",
               "--exclude-sysop", "0"});
  ASSERT_EQ(board.run.exit_code, 0) << board.run.err;
  EXPECT_EQ(U8(board.Read("board/RA/CONFIG.RA"), 1490), 0u);
  const auto callers = Records(board.Read("board/RA/LASTCALL.BBS"), 118);
  ASSERT_EQ(callers.size(), 9u);
  // The name typed in UTF-8 is stored in code page 437 (ü 0x81, Ä 0x8E).
  const std::string sysop = "J\x81rgen \x8Erger";
  int sysop_calls = 0, hidden = 0;
  std::string last_log_on;
  for (const std::string& record : callers) {
    // Byte 0 is skipped: the name's length byte is at 1. The asserts below bound the length bytes
    // first, since a misplaced field would otherwise show up only as confusing text.
    const std::string name = Counted(record, 1);
    ASSERT_LE(name.size(), 35u);
    ASSERT_LE(U8(record, 73), 25u);
    ASSERT_EQ(U8(record, 105), 5u);
    ASSERT_EQ(U8(record, 111), 5u);
    // Both strings have five characters, as asserted above, so comparing them as text serves as
    // comparing times. Equal times are allowed.
    EXPECT_GE(Counted(record, 105), last_log_on);
    last_log_on = Counted(record, 105);
    EXPECT_GT(S32(record, 101), 0);
    if (name == sysop) {
      ++sysop_calls;
      EXPECT_EQ(U16(record, 99), 0u) << "the sysop calls locally";
      EXPECT_EQ(U8(record, 117) & 1, 0u) << "the sysop is never hidden";
    } else {
      EXPECT_GE(U16(record, 99), 2400u);
    }
    // Only the lowest bit counts; the other bits of the byte are not checked. As the sysop's
    // records must have it clear, the one hidden call found at the end belongs to another caller.
    hidden += U8(record, 117) & 1;
  }
  EXPECT_EQ(Counted(callers[0], 1), sysop);
  EXPECT_EQ(sysop_calls, 2);
  EXPECT_EQ(hidden, 1);
}

TEST(MakeBoardTest, HistoryHasHeaderThenEarlierDaysThenToday) {
  Board board;
  Make(board, {"--date", "2027-01-02", "--today", "7", "--history", "60", "--days", "6"});
  ASSERT_EQ(board.run.exit_code, 0) << board.run.err;
  for (const char* name : {"board/FD/INBOUND.HIS", "board/FD/OUTBOUND.HIS"}) {
    SCOPED_TRACE(name);
    const auto records = Records(board.Read(name), 102);
    ASSERT_EQ(records.size(), 60u);
    // The header record is dated the day the file was packed: the oldest day, over the year end.
    EXPECT_EQ(DateOf(records[0]), Ymd(2026, 12, 27));
    // Counts calls by date without the header record, which is why the loop starts at 1: 60
    // records give 59 calls.
    std::map<Ymd, int> per_day;
    Ymd previous{0, 0, 0};
    unsigned previous_minute = 0;
    for (std::size_t i = 1; i < records.size(); ++i) {
      const std::string& record = records[i];
      const Ymd date = DateOf(record);
      const unsigned minute = U16(record, 6) * 60 + U16(record, 8);
      ASSERT_LT(U16(record, 6), 24u);
      ASSERT_LT(U16(record, 8), 60u);
      ASSERT_LE(U8(record, 20), 30u);
      // The minute of the day is compared only within one date, since it starts again at midnight:
      // 00:10 may follow 23:50 of the day before. The zero date makes the first call pass.
      EXPECT_TRUE(date > previous || (date == previous && minute >= previous_minute));
      previous = date;
      previous_minute = minute;
      ++per_day[date];
      EXPECT_GE(S32(record, 92), 0);
      EXPECT_GE(S32(record, 96), 0);
      if (std::string(name).find("INBOUND") != std::string::npos) {
        EXPECT_EQ(U16(record, 100), 0u) << "inbound calls cost nothing";
      }
    }
    // 52 earlier calls over 6 days, then today's 7.
    const std::map<Ymd, int> expected = {
        {{2026, 12, 27}, 8}, {{2026, 12, 28}, 9}, {{2026, 12, 29}, 9}, {{2026, 12, 30}, 8},
        {{2026, 12, 31}, 9}, {{2027, 1, 1}, 9},   {{2027, 1, 2}, 7}};
    // The days before today share 52 calls as if cut at the whole part of k * 52 / 6, that is at
    // 8, 17, 26, 34, 43 and 52, which gives 8, 9, 9, 8, 9, 9. Comparing whole maps also fails on a
    // missing or an additional day.
    EXPECT_EQ(per_day, expected);
  }
}

TEST(MakeBoardTest, DatesCrossTheLeapDay) {
  Board board;
  // Four records are the header, two earlier calls over two days and one call today. Two days
  // before 1 March is 28 February only in a leap year; without the 29th the oldest day would come
  // out as the 27th.
  Make(board, {"--date", "2028-03-01", "--today", "1", "--history", "4", "--days", "2"});
  ASSERT_EQ(board.run.exit_code, 0) << board.run.err;
  const auto records = Records(board.Read("board/FD/INBOUND.HIS"), 102);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(DateOf(records[0]), Ymd(2028, 2, 28));
  EXPECT_EQ(DateOf(records[1]), Ymd(2028, 2, 28));
  EXPECT_EQ(DateOf(records[2]), Ymd(2028, 2, 29));
  EXPECT_EQ(DateOf(records[3]), Ymd(2028, 3, 1));
}

TEST(MakeBoardTest, OnlyTodaysCallsPutTheHeaderOnToday) {
  Board board;
  // The header and today's three calls use up all four records, so no earlier day has a call and
  // the header has no older date to take.
  Make(board, {"--date", "2026-06-30", "--today", "3", "--history", "4", "--callers", "0"});
  ASSERT_EQ(board.run.exit_code, 0) << board.run.err;
  EXPECT_EQ(board.Read("board/RA/LASTCALL.BBS").size(), 0u);
  for (const std::string& record : Records(board.Read("board/FD/OUTBOUND.HIS"), 102))
    EXPECT_EQ(DateOf(record), Ymd(2026, 6, 30));
  // Just the header record.
  Board header_only;
  Make(header_only, {"--date", "2026-06-30", "--today", "0", "--history", "1"});
  ASSERT_EQ(header_only.run.exit_code, 0) << header_only.run.err;
  const std::string file = header_only.Read("board/FD/INBOUND.HIS");
  ASSERT_EQ(file.size(), 102u);
  EXPECT_EQ(DateOf(file), Ymd(2026, 6, 30));
}

TEST(MakeBoardTest, HostPathsAndExportLines) {
  Board board;
  Make(board, {"--date", "2026-12-22", "--host-paths", "--export", "--bbs-name", "Café 'Retro'"});
  ASSERT_EQ(board.run.exit_code, 0) << board.run.err;
  const std::string folder = std::filesystem::canonical(board.dir / "board").string();
  const std::string config = board.Read("board/RA/CONFIG.RA");
  // The text directory keeps its final slash and the system directory at 1056 has none, the same
  // difference as between the two DOS paths of the default board.
  EXPECT_EQ(Counted(config, 812), folder + "/RA/TXT/");
  EXPECT_EQ(Counted(config, 1056), folder + "/RA");
  EXPECT_EQ(Counted(config, 1258), "Caf\x82 'Retro'");
  // The exact comparison also shows that no TALLYBOX_DRIVE_C line is printed when the paths are
  // host paths.
  EXPECT_EQ(board.run.out,
            "export RA='" + folder + "/RA/'\nexport TALLYSYS='" + folder + "/FD/'\n");
}

TEST(MakeBoardTest, SameSeedSameBoardOtherSeedOtherBoard) {
  Board first, again, other;
  Make(first, {"--date", "2026-12-22", "--seed", "7"});
  Make(again, {"--date", "2026-12-22", "--seed", "7"});
  Make(other, {"--date", "2026-12-22", "--seed", "8"});
  for (const char* name :
       {"board/RA/LASTCALL.BBS", "board/FD/INBOUND.HIS", "board/FD/OUTBOUND.HIS"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(first.Read(name), again.Read(name));
    EXPECT_NE(first.Read(name), other.Read(name));
  }
}

// The binkd board holds the FrontDoor board's calls, record for record, without the header and
// with a cost of 0, as binkd writes them: by default each TimeStart is the local date and minute
// of the FrontDoor record counted as if it were UTC (binkd's wall clock, whatever the TZ of the
// run); with --binkd-tzoff, the instant of that local date and time in the TZ of the run plus
// the tzoff, which the printed environment names.
TEST(MakeBoardTest, BinkdBoardHoldsTheSameCallsAsBinkdWritesThem) {
  // This zone is 5 h 30 min, or 19800 s, ahead of UTC and has no daylight saving now, so wall
  // clock and instant differ by a fixed amount that a mix-up cannot hide.
  const std::string zone = "Asia/Kolkata";
  const std::vector<std::string> args = {"--date", "2027-01-02", "--today", "7", "--history", "60"};
  struct Case {
    std::vector<std::string> options;
    bool wall_clock;
    std::int64_t tzoff;
    std::string environment;
  };
  // An offset of -1 must act like plain --binkd and print no offset line. For -19830 the line
  // repeats the number as typed, while the times are checked against -19800, which is -330 whole
  // minutes.
  const Case cases[] = {
      {{"--binkd"}, true, 0, ""},
      {{"--binkd-tzoff", "-1"}, true, 0, ""},
      {{"--binkd-tzoff", "0"}, false, 0, "TALLYBOX_BINKD_TZOFF=0\n"},
      {{"--binkd-tzoff", "-19830"}, false, -19800, "TALLYBOX_BINKD_TZOFF=-19830\n"},
  };
  // The reference for all cases. It gets the same arguments and TZ and no seed, so comparing
  // record by record relies on the tool making the same calls on each run.
  Board frontdoor;
  Make(frontdoor, args, {{"TZ", zone}});
  ASSERT_EQ(frontdoor.run.exit_code, 0) << frontdoor.run.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back());
    Board binkd;
    std::vector<std::string> binkd_args = args;
    binkd_args.insert(binkd_args.end(), c.options.begin(), c.options.end());
    Make(binkd, binkd_args, {{"TZ", zone}});
    ASSERT_EQ(binkd.run.exit_code, 0) << binkd.run.err;
    EXPECT_EQ(binkd.run.out, "RA=C:\\RA\\\nTALLYSYS=C:\\FD\\\nTALLYBOX_DRIVE_C=" +
                                 std::filesystem::canonical(binkd.dir / "board").string() +
                                 "\nTALLYBOX_HISTORY=binkd\n" + c.environment);
    EXPECT_EQ(binkd.Read("board/RA/LASTCALL.BBS"), frontdoor.Read("board/RA/LASTCALL.BBS"));
    // The child got its zone through env; this sets it for the test process, where localtime_r
    // below needs it. It is undone at the end of each case.
    testing::ScopedTimeZone local(zone);
    for (const char* name : {"board/FD/INBOUND.HIS", "board/FD/OUTBOUND.HIS"}) {
      SCOPED_TRACE(name);
      const std::string file = binkd.Read(name);
      ASSERT_EQ(file.size(), 59u * 116);
      const auto fd = Records(frontdoor.Read(name), 102);
      const auto bk = Records(file, 116);
      for (std::size_t i = 0; i < bk.size(); ++i) {
        SCOPED_TRACE(i);
        // The binkd file has no header, so its record 0 matches record 1 here.
        const std::string& f = fd[i + 1];
        const std::string& b = bk[i];
        const std::int64_t time_start = static_cast<std::uint32_t>(S32(b, 24));
        // Takes the offset out again. A call at 10:00 local time is the instant 04:30 UTC; with
        // -19800 it is stored as 23:00 UTC of the day before, and adding 19800 gives 04:30 back,
        // which localtime_r shows as 10:00. In the wall-clock cases 10:00 UTC is stored and
        // gmtime_r reads it directly.
        const auto start = static_cast<std::time_t>(time_start - c.tzoff);
        std::tm tm{};
        ASSERT_NE(c.wall_clock ? gmtime_r(&start, &tm) : localtime_r(&start, &tm), nullptr);
        EXPECT_EQ(Ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), DateOf(f));
        EXPECT_EQ(static_cast<unsigned>(tm.tm_hour), U16(f, 6));
        EXPECT_EQ(static_cast<unsigned>(tm.tm_min), U16(f, 8));
        EXPECT_GT(static_cast<std::uint32_t>(S32(b, 28)), static_cast<std::uint32_t>(S32(b, 24)));
        // Four 16-bit values, at 0, 2, 4 and 6 here and at 12, 14, 16 and 18 in the FrontDoor
        // record.
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(U16(b, 2 * k), U16(f, 12 + 2 * k));
        EXPECT_EQ(b.substr(8, 16), std::string("fidonet") + std::string(9, '\0'));
        // The same text in two forms: ended by a zero byte here, preceded by its length there. The
        // zero at 63 checked next guarantees an end within the 32 bytes from 32.
        EXPECT_EQ(b.substr(32, b.find('\0', 32) - 32), Counted(f, 20));
        EXPECT_EQ(b[63], '\0');
        EXPECT_EQ(b[103], '\0');
        EXPECT_EQ(S32(b, 104), S32(f, 92));
        EXPECT_EQ(S32(b, 108), S32(f, 96));
        EXPECT_EQ(S32(b, 112), 0);
      }
    }
  }
}

TEST(MakeBoardTest, RefusesImpossibleBoards) {
  // Each set breaks one limit: five calls today plus the header need six records; the only caller
  // cannot be the hidden one; 2026 has no 29 February; the name has 41 characters; ❤ is not in
  // code page 437 though Ω is; 256 does not fit a byte; 43201 is one second over 12 hours; and 3h
  // is not a plain number.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--today", "5", "--history", "5"},
           {"--callers", "1", "--hidden", "1"},
           {"--date", "2026-02-29"},
           {"--sysop-name", "A name that is far too long for its field"},
           {"--bbs-name", "Ω is fine but ❤ is not"},
           {"--exclude-sysop", "256"},
           {"--binkd-tzoff", "43201"},
           {"--binkd-tzoff", "3h"}}) {
    Board board;
    Make(board, args);
    EXPECT_EQ(board.run.exit_code, 2) << args.front();
    EXPECT_FALSE(board.run.err.empty());
  }
}

// A folder that already holds a board file may be a real board: without --force nothing in it
// is written, whichever of the four files is there and however its name is spelled.
TEST(MakeBoardTest, LeavesAnExistingBoardAloneUnlessForced) {
  for (const char* existing :
       {"RA/CONFIG.RA", "ra/Config.Ra", "RA/LASTCALL.BBS", "FD/INBOUND.HIS", "fd/outbound.his"}) {
    SCOPED_TRACE(existing);
    Board board;
    const std::string file = board.dir / "board/" + existing;
    MakeDirs(file.substr(0, file.rfind('/')));
    WriteFile(file, "the sysop's own");
    Make(board, {"--date", "2026-12-22"});
    EXPECT_EQ(board.run.exit_code, 2);
    EXPECT_NE(board.run.err.find("--force"), std::string::npos) << board.run.err;
    EXPECT_EQ(ReadFile(file), "the sysop's own");
    // The refusal must come before the first directory is made, not just before the first file is
    // written.
    EXPECT_FALSE(std::filesystem::exists(board.dir / "board/RA/TXT"));
  }
  Board board;
  Make(board, {"--date", "2026-12-22"});
  ASSERT_EQ(board.run.exit_code, 0) << board.run.err;
  // A board the tool made itself is protected as well. With --force the last size is 3 records,
  // not 12 or 15, so the file is replaced and not appended to.
  Make(board, {"--date", "2026-12-22", "--callers", "3"});
  EXPECT_EQ(board.run.exit_code, 2);
  Make(board, {"--date", "2026-12-22", "--callers", "3", "--force"});
  EXPECT_EQ(board.run.exit_code, 0) << board.run.err;
  EXPECT_EQ(board.Read("board/RA/LASTCALL.BBS").size(), 3u * 118);
}

}  // namespace
}  // namespace tb::testing
