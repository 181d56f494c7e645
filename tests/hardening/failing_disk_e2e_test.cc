// SPDX-License-Identifier: GPL-3.0-or-later
// A failing disk under the board's input files, end to end: the real binary reads the board
// through fault_fs, a FUSE file system that fails reads of one file with EIO from a chosen
// offset, or fails the lookups of a file (its stat) or the listing of a directory. A read that
// fails, in any part of the file, is the read error of that file (Runtime error 030), never an
// end of file, in both layouts of the history files (FrontDoor's, and binkd's with
// TALLYBOX_HISTORY=binkd); a look that fails is that file's lookup error, never a missing file.
// Either way yesterday's reports stay as they were, alone in their directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// Every look at an input file that fails, for any reason but "not there": the stat of the file
// (at the start-up checks of CONFIG.RA and the history files, at the callers reader's look at
// LASTCALL.BBS) or the listing of its directory (the program spells the names otherwise than
// the disk: Config.Ra, Inbound.His, Lastcall.Bbs). The file is on the mount, the rest of the
// board beside it.
TEST(FailingDiskE2E, ALookThatFailsIsTheFilesLookupErrorNeverAMissingFile) {
  std::string why_not;
  if (!FaultFsUsable(&why_not)) GTEST_SKIP() << why_not;
  enum class OnMount { kConfig, kLastCall, kHistory };
  struct Case {
    const char* what;
    OnMount on_mount;
    std::vector<std::string> options;
    int exit_code;
    const char* out;
    const char* looked_up;  // the file the diagnostic line names
  };
  const std::string eacces = "--fail-errno=" + std::to_string(EACCES);
  const std::string enomem = "--fail-errno=" + std::to_string(ENOMEM);
  const Case cases[] = {
      {"stat of CONFIG.RA: EIO",
       OnMount::kConfig,
       {"--stat-fail=CONFIG.RA"},
       30,
       "Runtime error 030 at 0002:0020.\n",
       "CONFIG.RA"},
      {"listing of CONFIG.RA's directory: EACCES",
       OnMount::kConfig,
       {"--list-fail=/", eacces},
       5,
       "Runtime error 005 at 0002:0020.\n",
       "CONFIG.RA"},
      {"stat of INBOUND.HIS: EIO",
       OnMount::kHistory,
       {"--stat-fail=INBOUND.HIS"},
       30,
       "Runtime error 030 at 0004:0030.\n",
       "INBOUND.HIS"},
      {"stat of OUTBOUND.HIS: EACCES",
       OnMount::kHistory,
       {"--stat-fail=OUTBOUND.HIS", eacces},
       5,
       "Runtime error 005 at 0004:0130.\n",
       "OUTBOUND.HIS"},
      {"listing of the mailer directory: EIO",
       OnMount::kHistory,
       {"--list-fail=/"},
       30,
       "Runtime error 030 at 0004:0030.\n",
       "INBOUND.HIS"},
      {"stat of LASTCALL.BBS: EIO",
       OnMount::kLastCall,
       {"--stat-fail=LASTCALL.BBS"},
       30,
       "Runtime error 030 at 0003:0030.\n",
       "LASTCALL.BBS"},
      {"stat of LASTCALL.BBS: ENOMEM",
       OnMount::kLastCall,
       {"--stat-fail=LASTCALL.BBS", enomem},
       203,
       "Runtime error 203 at 0003:0030.\n",
       "LASTCALL.BBS"},
      {"listing of LASTCALL.BBS's directory: EACCES",
       OnMount::kLastCall,
       {"--list-fail=/", eacces},
       5,
       "Runtime error 005 at 0003:0030.\n",
       "LASTCALL.BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::map<std::string, std::string> env = MiniBoard{}.WriteTo(dir.path());
    MakeDirs(dir / "disk");
    MakeDirs(dir / "mnt");
    const std::string ra_dir = c.on_mount == OnMount::kConfig ? dir / "mnt" : dir / "RA";
    const std::string last_call_dir = c.on_mount == OnMount::kLastCall ? dir / "mnt" : ra_dir;
    const std::string config =
        ConfigRecord(dir / "TXT", last_call_dir, "Failing Disk BBS", "Sysop", 0);
    std::filesystem::remove(dir / "RA/CONFIG.RA");
    WriteFile((c.on_mount == OnMount::kConfig ? dir / "disk" : dir / "RA") + "/CONFIG.RA", config);
    WriteFile((c.on_mount == OnMount::kLastCall ? dir / "disk" : last_call_dir) + "/LASTCALL.BBS",
              "");
    if (c.on_mount == OnMount::kHistory) {
      WriteFile(dir / "disk/INBOUND.HIS", HistoryOf(3, false));
      WriteFile(dir / "disk/OUTBOUND.HIS", HistoryOf(3, false));
      env["TALLYSYS"] = dir / "mnt/";
    }
    env["RA"] = ra_dir;
    WriteFile(dir / "TXT/TALLYBOX.ASC", "yesterday's ASC");
    WriteFile(dir / "TXT/TALLYBOX.ANS", "yesterday's ANS");
    FaultMount mount(dir / "disk", dir / "mnt", c.options);
    ASSERT_TRUE(mount.mounted()) << "fault_fs did not mount";
    RunOptions options;
    options.env = env;
    options.args = {"quiet"};
    const RunResult result = RunBinary(TALLYBOX_BIN, options);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_NE(result.err.find(std::string("\ntallybox: looking up ") + c.looked_up + " failed: "),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadFile(dir / "TXT/TALLYBOX.ASC"), "yesterday's ASC");
    EXPECT_EQ(ReadFile(dir / "TXT/TALLYBOX.ANS"), "yesterday's ANS");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "TXT"))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"TALLYBOX.ANS", "TALLYBOX.ASC"}));
  }
}

}  // namespace
}  // namespace tb::testing
