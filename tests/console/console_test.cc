// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "tests/support/string_sink.h"
#include "winkit/screen.h"
#include "winkit/stream_renderer.h"

namespace tb {
namespace {

using testing::StringSink;

// Checks console output both as cells on a screen and as text on a plain stream. In StreamConsole
// the console writes to the screen, the screen reports to the renderer as its observer, and the
// renderer's text collects in the sink. The sink and screen are declared first because members are
// built in that order and the others take references to them. Tests of attributes or scrolling
// alone use a bare Screen.
struct StreamConsole {
  StreamConsole() : renderer(sink), console(screen) { screen.SetObserver(&renderer); }
  StringSink sink;
  winkit::Screen screen;
  winkit::StreamRenderer renderer;
  Console console;
};

TEST(Console, SetTextColourKeepsBackgroundAndSetsBlink) {
  struct Case {
    std::uint8_t before, colour, after;
  };
  // The high four bits of an attribute hold blink (0x80) and background, the low four the text
  // colour. Colour 28 is 16 + 12, so 0x07 becomes 0x8C; colour 7 on 0x8C clears the blink again.
  const Case cases[] = {
      {0x0F, 11, 0x0B}, {0x07, 28, 0x8C}, {0x8C, 7, 0x07},
      {0x1F, 12, 0x1C}, {0x70, 16, 0xF0}, {0x9E, 31, 0x9F},
  };
  for (const auto& c : cases) {
    winkit::Screen screen;
    Console console(screen);
    screen.SetAttribute(c.before);
    console.SetTextColour(c.colour);
    EXPECT_EQ(screen.attribute(), c.after) << int(c.before) << " " << int(c.colour);
  }
}

TEST(Console, ProgressMarksFollowTheTextOnTheRow) {
  StreamConsole s;
  s.console.Write("Processing \xFE");
  for (int i = 0; i < 3; ++i) s.console.ProgressMark();
  EXPECT_EQ(s.sink.text, "Processing ■■■■");
  // The text fills columns 1 to 11, its own block column 12, and the three marks columns 13 to 15.
  EXPECT_EQ(s.screen.At(12, 1).ch, 0xFE);
  EXPECT_EQ(s.screen.At(15, 1).ch, 0xFE);
  EXPECT_EQ(s.screen.cursor_column(), 16);
}

TEST(Console, StreamGetsPlainUtf8AndOneNewlinePerLineEnd) {
  StreamConsole s;
  s.console.SetTextColour(12);
  s.console.Write("PANIC! x\r\n\r\n");
  s.console.Write(TB_CP437("Version 0.06ß"));
  s.console.EndLine();
  s.console.WriteNumber(-42);
  EXPECT_EQ(s.sink.text, "PANIC! x\n\nVersion 0.06ß\n-42");
  EXPECT_EQ(s.sink.text.find('\x1b'), std::string::npos);
}

TEST(Console, StreamEndsTheLineWhenTheTextWindowChanges) {
  StreamConsole s;
  s.console.Write("Processing");
  // "Processing" is still an open line here, so without the added newline "next" would run on from
  // it in the stream.
  s.screen.SetTextWindow({6, 20, 75, 23});
  s.console.Write("next");
  s.screen.SetTextWindow(winkit::Screen::kWhole);
  s.console.Write("Done");
  EXPECT_EQ(s.sink.text, "Processing\nnext\nDone");
}

TEST(Screen, WrapsAtTheWindowEdgeAndScrollsInsideIt) {
  winkit::Screen screen;
  screen.At(1, 1).ch = 'X';  // outside the window: never touched by the scroll
  screen.SetTextWindow({3, 2, 6, 3});
  screen.Write("abcdefgh");  // fills both rows: abcd / efgh, cursor wraps and scrolls
  EXPECT_EQ(screen.At(3, 2).ch, 'e');
  EXPECT_EQ(screen.At(6, 2).ch, 'h');
  EXPECT_EQ(screen.At(3, 3).ch, ' ');
  EXPECT_EQ(screen.cursor_column(), 3);
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.At(1, 1).ch, 'X');
  // "ij" goes on the blank bottom row, then the line end scrolls it up to row 2 and leaves row 3
  // for "k".
  screen.Write("ij\r\nk");
  EXPECT_EQ(screen.At(3, 2).ch, 'i');
  EXPECT_EQ(screen.At(3, 3).ch, 'k');
}

}  // namespace
}  // namespace tb
