// SPDX-License-Identifier: GPL-3.0-or-later
// A failing disk under the mailer's history files, end to end: the real binary reads the board
// through fault_fs, a FUSE file system that fails reads of one file with EIO from a chosen
// offset. A read that fails, in any part of the file, is the read error of that file (Runtime
// error 030), never an end of file, and yesterday's reports stay as they were; in both layouts of
// the history files (FrontDoor's, and binkd's with TALLYBOX_HISTORY=binkd).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/fault_mount.h"
#include "tests/support/mini_board.h"
#include "tests/support/run_binary.h"

namespace tb::testing {
namespace {

// Calls of days long past: FrontDoor's 102-byte records of January 1990, or binkd's 116-byte
// records whose TimeStart (offset 24) lies in 2001.
std::string HistoryOf(std::size_t records, bool binkd) {
  std::string bytes;
  for (std::size_t i = 0; i < records; ++i) {
    std::string record(binkd ? 116 : 102, '\0');
    if (binkd) {
      const auto start = static_cast<std::uint32_t>(1000000000u + 600 * i);
      for (std::size_t k = 0; k < 4; ++k) record[24 + k] = static_cast<char>(start >> (8 * k));
    } else {
      record[0] = static_cast<char>(1990 & 0xFF);
      record[1] = static_cast<char>(1990 >> 8);
      record[2] = 1;
      record[4] = static_cast<char>(1 + i % 28);
    }
    bytes += record;
  }
  return bytes;
}

TEST(FailingDiskE2E, AnUnreadableHistoryFileIsReadError30AndTheReportsStay) {
  std::string why_not;
  if (!FaultFsUsable(&why_not)) GTEST_SKIP() << why_not;
  struct Case {
    const char* file;
    long long eio_offset;
    const char* out;
    bool binkd = false;
  };
  const Case cases[] = {
      {"INBOUND.HIS", 3 * 1024 * 1024, "Runtime error 030 at 0004:0010.\n"},  // mid-file
      {"INBOUND.HIS", 0, "Runtime error 030 at 0004:0010.\n"},  // the header record itself
      {"OUTBOUND.HIS", 9 * 1024 * 1024, "Runtime error 030 at 0004:0110.\n"},  // a later part
      {"INBOUND.HIS", 0, "Runtime error 030 at 0004:0010.\n", true},  // binkd: the first record
      {"OUTBOUND.HIS", 7 * 1024 * 1024, "Runtime error 030 at 0004:0110.\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.binkd ? "binkd " : "") + c.file + " from " +
                 std::to_string(c.eio_offset));
    TempDir dir;
    std::map<std::string, std::string> env = MiniBoard{}.WriteTo(dir.path());
    WriteFile(dir / "RA/LASTCALL.BBS", "");
    MakeDirs(dir / "disk");
    MakeDirs(dir / "mnt");
    WriteFile(dir / "disk/INBOUND.HIS", HistoryOf(100000, c.binkd));  // about 10 MB each
    WriteFile(dir / "disk/OUTBOUND.HIS", HistoryOf(100000, c.binkd));
    WriteFile(dir / "TXT/TALLYBOX.ASC", "yesterday's ASC");
    WriteFile(dir / "TXT/TALLYBOX.ANS", "yesterday's ANS");
    FaultMount mount(
        dir / "disk", dir / "mnt",
        {std::string("--eio-file=") + c.file, "--eio-offset=" + std::to_string(c.eio_offset)});
    ASSERT_TRUE(mount.mounted()) << "fault_fs did not mount";
    env["TALLYSYS"] = dir / "mnt/";
    if (c.binkd) env["TALLYBOX_HISTORY"] = "binkd";
    RunOptions options;
    options.env = env;
    options.args = {"quiet"};
    const RunResult result = RunBinary(TALLYBOX_BIN, options);
    EXPECT_EQ(result.exit_code, 30) << result.out << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(ReadFile(dir / "TXT/TALLYBOX.ASC"), "yesterday's ASC");
    EXPECT_EQ(ReadFile(dir / "TXT/TALLYBOX.ANS"), "yesterday's ANS");
  }
}

}  // namespace
}  // namespace tb::testing
