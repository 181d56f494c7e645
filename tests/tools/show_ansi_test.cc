// SPDX-License-Identifier: GPL-3.0-or-later
// The display-file viewer of the demo: code page 437 to UTF-8, colours kept, the pause byte
// and the board's other control codes dropped, a clear screen as a line break.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/run_binary.h"

namespace tb::testing {
namespace {

std::string Show(const std::string& bytes) {
  TempDir dir;
  WriteFile(dir / "TALLYBOX.ANS", bytes);
  const char* path = std::getenv("PATH");
  const RunResult run = RunBinary(
      "/usr/bin/env",
      {{"python3", std::string(TALLYBOX_SOURCE_DIR) + "/tools/show_ansi.py", dir / "TALLYBOX.ANS"},
       {{"PATH", path ? path : "/usr/bin:/bin"}},
       ""});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run.out;
}

TEST(ShowAnsiTest, ConvertsTextAndKeepsColour) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", "\x1b[0m"},
      // CP437 box and letters become their UTF-8 glyphs; CR LF stays.
      {"\xC4\xCD\xE1\x94\xFE\r\n", "─═ßö■\r\n\x1b[0m"},
      // SGR kept; clear screen becomes a line break; cursor placement dropped.
      {"\x1b[2J\x1b[1;33mAb\x1b[0m\x1b[10;5Hc", "\r\n\x1b[1;33mAb\x1b[0mc\x1b[0m"},
      // The pause byte and other board codes are not shown; 0x1A ends the file.
      {"Press [ENTER]\x01 \x0b\x0cnext\x1a after", "Press [ENTER] \r\nnext\x1b[0m"},
      // A lone escape is dropped, the house glyph shown.
      {"a\x1b"
       "b\x7f",
       "ab⌂\x1b[0m"},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tb::testing
