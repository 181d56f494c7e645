// SPDX-License-Identifier: GPL-3.0-or-later
// An interactive run of the real binary with no terminal: the texts written into the windows
// reach standard error, each on its own line, and nothing of the frames does.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/mini_board.h"
#include "tests/support/run_binary.h"

namespace tb::testing {
namespace {

TEST(WindowsE2E, InteractiveRunWithoutTerminalStreamsTheWindowTexts) {
  TempDir dir;
  RunOptions options;
  options.env = MiniBoard().WriteTo(dir.path());
  options.env["TERM"] = "xterm-256color";  // standard error is no terminal: plain text
  const RunResult result = RunBinary(TALLYBOX_BIN, options);
  ASSERT_EQ(result.exit_code, 0) << result.err << result.out;
  EXPECT_EQ(result.out, "");
  const std::string& err = result.err;

  const std::string banner =
      "TALLYBOX · Tallybox Bulletin Board & Mail Calls Summary! · Version 0.06ß";
  // The title window's banner, centred in 76 columns, on a line of its own after the
  // initialising line (72 characters: two blanks on each side).
  EXPECT_NE(err.find("Initialising ......\n  " + banner + "  \n"), std::string::npos) << err;
  // The credit text, then the progress window's lines, then the closing line after the windows.
  const std::string tail =
      "\n Processing ■■■■\n"
      " Writing report files: TALLYBOX.ASC / .ANS  ( ASCII / ANSI )\n"
      "Done! 0 caller(s), 0 inbound and 0 outbound mail call(s) today.\n";
  ASSERT_TRUE(err.ends_with(tail)) << err;
  const std::size_t credits = err.find("CONFIG.RA");
  EXPECT_LT(credits, err.size() - tail.size()) << err;
  for (const char* frame : {"┌", "─", "│", "┘", "Do NOT disturb", "The Tallybox Project"})
    EXPECT_EQ(err.find(frame), std::string::npos) << frame;
  EXPECT_EQ(err.find('\x1b'), std::string::npos);
  // The report files were written.
  EXPECT_FALSE(ReadFile(dir / "TXT/TALLYBOX.ASC").empty());
}

}  // namespace
}  // namespace tb::testing
