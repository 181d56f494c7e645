// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "console/console.h"
#include "platform/cp437.h"
#include "tests/support/string_sink.h"
#include "winkit/screen.h"
#include "winkit/stream_renderer.h"

namespace tb {
namespace {

using testing::StringSink;

class TestConsole : public Console {
 public:
  TestConsole(winkit::Screen& screen, bool colour) : Console(screen), colour_(colour) {}
  bool has_colour() const override { return colour_; }

 private:
  bool colour_;
};

// A console on a plain stream, as with no terminal.
struct StreamConsole {
  explicit StreamConsole(bool colour = true) : renderer(sink), console(screen, colour) {
    screen.SetObserver(&renderer);
  }
  StringSink sink;
  winkit::Screen screen;
  winkit::StreamRenderer renderer;
  TestConsole console;
};

std::vector<winkit::Cell> Cells(const winkit::Screen& screen) {
  std::vector<winkit::Cell> cells;
  for (int row = 1; row <= winkit::Screen::kRows; ++row)
    for (int column = 1; column <= winkit::Screen::kColumns; ++column)
      cells.push_back(screen.At(column, row));
  return cells;
}

std::string RowText(const winkit::Screen& screen, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column)
    text += static_cast<char>(screen.At(column, row).ch);
  return text;
}

const std::string kBanner = std::string(
    TB_CP437("TALLYBOX · Tallybox Bulletin Board & Mail Calls Summary! · Version 0.06ß"));

// What the run sequence does around the windows of an interactive run.
void OpenTheWindows(Console& console, std::string_view progress_title = "") {
  console.SetTextColour(15);
  OpenTitleWindow(console);
  console.Write(CenterText(kBanner, 76));
  OpenCreditsWindow(console, " The Tallybox Project ");
  OpenProgressWindow(console, progress_title);
  console.Write(" ");
}

TEST(ConsoleWindows, CloseWindowsBringsBackTheScreenAsItWas) {
  StreamConsole s;
  s.console.SetTextColour(11);
  s.console.EndLine();
  s.console.Write(kBanner);
  s.console.EndLine();
  s.console.SetTextColour(12);
  s.console.Write("Initialising ......");
  s.console.EndLine();
  const std::vector<winkit::Cell> before = Cells(s.screen);
  const int column = s.screen.cursor_column(), row = s.screen.cursor_row();

  OpenTheWindows(s.console);
  s.console.Write("Processing \xFE\xFE\xFE\xFE");
  s.console.EndLine();
  CloseWindows(s.console);

  EXPECT_EQ(Cells(s.screen), before);
  EXPECT_EQ(s.screen.text_window(), winkit::Screen::kWhole);
  EXPECT_EQ(s.screen.cursor_column(), column);
  EXPECT_EQ(s.screen.cursor_row(), row);
  EXPECT_EQ(s.screen.attribute(), 0x0F);  // the colour set just before the first window
  CloseWindows(s.console);                // a second call finds nothing to close
  EXPECT_EQ(Cells(s.screen), before);
}

TEST(ConsoleWindows, TheThreeWindowsOnTheScreen) {
  StreamConsole s;
  OpenTheWindows(s.console);
  const winkit::Screen& screen = s.screen;
  // Title: the banner centred in light cyan.
  const std::size_t left = (76 - kBanner.size()) / 2;
  EXPECT_EQ(RowText(screen, 2, 2, 79),
            std::string(left, ' ') + kBanner + std::string(78 - left - kBanner.size(), ' '));
  EXPECT_EQ(screen.At(2 + static_cast<int>(left), 2).attr, 0x0B);
  // Credits: header centred in yellow, up to ten white lines, the last in light magenta.
  EXPECT_EQ(RowText(screen, 5, 30, 51), " The Tallybox Project ");
  EXPECT_EQ(screen.At(30, 5).attr, 0x0E);
  int last_row = 0;
  for (int row = 6; row <= 16; ++row)
    if (RowText(screen, row, 6, 75) != std::string(70, ' ')) last_row = row;
  ASSERT_GE(last_row, 6);
  EXPECT_LE(last_row, 15);
  EXPECT_EQ(screen.At(7, last_row).attr, 0x0D);
  EXPECT_EQ(screen.At(7, 6).attr, 0x0F);
  // Progress: the default header at columns 32 to 48 of row 19; the text window its interior,
  // after the one blank, in white.
  EXPECT_EQ(RowText(screen, 19, 32, 48), " Do NOT disturb! ");
  EXPECT_EQ(screen.text_window(), (winkit::Rect{6, 20, 75, 23}));
  EXPECT_EQ(screen.cursor_column(), 7);
  EXPECT_EQ(screen.cursor_row(), 20);
  EXPECT_EQ(screen.attribute(), 0x0F);
  CloseWindows(s.console);
}

TEST(ConsoleWindows, ProgressTitleGivenIsUsedUnchanged) {
  StreamConsole s;
  OpenTheWindows(s.console, "Busy");
  EXPECT_EQ(RowText(s.screen, 19, 39, 42), "Busy");
  EXPECT_EQ(RowText(s.screen, 19, 38, 43), std::string("\xC4") + "Busy" + "\xC4");
  CloseWindows(s.console);
}

TEST(ConsoleWindows, MonochromeAttributesWithoutColour) {
  StreamConsole s(false);
  OpenTheWindows(s.console);
  EXPECT_EQ(s.screen.At(5, 19).attr, 0x0F);   // frame
  EXPECT_EQ(s.screen.At(32, 19).attr, 0x0F);  // header
  // No shadow: the cells below the windows keep what they held (no reverse video over text).
  EXPECT_EQ(s.screen.At(10, 25).attr, 0x07);
  EXPECT_EQ(s.screen.At(10, 4).attr, 0x07);
  EXPECT_EQ(s.screen.At(77, 10).attr, 0x07);
  EXPECT_EQ(s.screen.At(10, 20).attr, 0x0F);  // interior
  CloseWindows(s.console);
}

TEST(ConsoleWindows, StreamGetsTheWindowTextsOnTheirOwnLinesAndNoFrames) {
  StreamConsole s;
  s.console.Write("Initialising ......");
  s.console.EndLine();
  OpenTheWindows(s.console);
  s.console.Write("Processing \xFE\xFE\xFE\xFE");
  s.console.EndLine();
  s.console.Write(" Writing report files: TALLYBOX.ASC / .ANS  ( ASCII / ANSI )");
  s.console.EndLine();
  CloseWindows(s.console);
  s.console.Write("Done!");
  s.console.EndLine();

  const std::string& out = s.sink.text;
  EXPECT_EQ(out.find("Initialising ......\n" + Cp437ToUtf8(CenterText(kBanner, 76)) + "\n"), 0u)
      << out;
  EXPECT_NE(out.find("\n Processing ■■■■\n Writing report files: TALLYBOX.ASC / .ANS  ( ASCII / "
                     "ANSI )\nDone!\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("CONFIG.RA"), std::string::npos) << "the credit text";
  for (std::string_view frame : {"┌", "─", "│", "┘", "Do NOT disturb", "Tallybox Project"})
    EXPECT_EQ(out.find(frame), std::string::npos) << frame;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  // The credit text: at most ten lines between the title's banner and the progress line.
  std::size_t lines = 0;
  const std::size_t from = out.find('\n', out.find("Version")) + 1;
  const std::size_t to = out.find(" Processing");
  for (std::size_t i = from; i < to; ++i) lines += out[i] == '\n';
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 10u);
}

}  // namespace
}  // namespace tb
