// SPDX-License-Identifier: GPL-3.0-or-later
// The real binaries, run end to end with no terminal: the console goes to standard error.
#include <gtest/gtest.h>

#include "tests/support/mini_board.h"
#include "tests/support/run_binary.h"

namespace tb::testing {
namespace {

std::string QuietConsole(const std::string& banner) {
  return "\n" + banner +
         "\n"
         "Tallybox · made by the Tallybox project · 2026\n"
         "Free software for sysops: share it, mend it, keep it running\n"
#if defined(__x86_64__) || defined(__i386__)
         "CPU: 80486\n"
#else
         "CPU: Unknown\n"
#endif
         "Initialising ......\n"
         "Processing ■■■■■■■\n"
         "Done! 0 caller(s), 0 inbound and 0 outbound mail call(s) today.\n";
}

TEST(RunE2E, QuietRunWithoutTerminalWritesTheConsoleToStandardError) {
  const struct {
    const char* binary;
    const char* banner;
  } editions[] = {
      {TALLYBOX_BIN, "TALLYBOX · Tallybox Bulletin Board & Mail Calls Summary! · Version 0.06ß"},
      {TALLYBOX_286_BIN,
       "TALLYBOX/286 · Tallybox Bulletin Board & Mail Calls Summary! · Version 0.06ß"},
  };
  for (const auto& edition : editions) {
    TempDir dir;
    RunOptions options;
    options.env = MiniBoard().WriteTo(dir.path());
    options.env["TERM"] = "xterm";  // standard error is no terminal: plain text
    options.args = {"x"};
    const RunResult result = RunBinary(edition.binary, options);
    EXPECT_EQ(result.exit_code, 0) << result.err << result.out;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, QuietConsole(edition.banner));
  }
}

TEST(RunE2E, FatalErrorLooksTheSameInBothModes) {
  TempDir dir;
  RunOptions options;
  options.env = MiniBoard().WriteTo(dir.path());
  options.env["TALLYSYS"] = dir / "nowhere";
  const RunResult interactive = RunBinary(TALLYBOX_BIN, options);
  options.args = {"quiet"};
  const RunResult quiet = RunBinary(TALLYBOX_BIN, options);
  EXPECT_EQ(interactive.exit_code, 246);
  EXPECT_EQ(quiet.exit_code, 246);
  EXPECT_EQ(interactive.err, quiet.err);
  EXPECT_NE(quiet.err.find("Initialising ..\nPANIC! Can't find OUTBOUND.HIS in specified path " +
                           dir / "nowhere/\n\nAborting! (246)\n\n"),
            std::string::npos)
      << quiet.err;
  EXPECT_EQ(quiet.out, "");
}

}  // namespace
}  // namespace tb::testing

namespace tb::testing {
namespace {

// A display directory whose text holds a NUL byte (DOS would end it there, at CONFIG.RA)
// names nothing: the run ends at the create, and CONFIG.RA keeps its bytes.
TEST(RunE2E, DisplayDirectoryWithANulByteNeverReplacesAnInputFile) {
  TempDir dir;
  RunOptions options;
  options.env = MiniBoard().WriteTo(dir.path());
  options.args = {"x"};
  const std::string config_path = dir / "RA/CONFIG.RA";
  const std::string config =
      ConfigRecord(config_path + std::string(1, '\0'), dir / "RA", "The Example BBS", "Sysop", 0);
  WriteFile(config_path, config);
  const RunResult result = RunBinary(TALLYBOX_BIN, options);
  EXPECT_EQ(result.exit_code, 3) << result.err;
  EXPECT_EQ(result.out, "Runtime error 003 at 0005:0010.\n");
  EXPECT_EQ(ReadFile(config_path), config);
}

}  // namespace
}  // namespace tb::testing
