// SPDX-License-Identifier: GPL-3.0-or-later
#include "winkit/terminal_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/cp437.h"
#include "winkit/screen.h"
#include "winkit/window.h"

namespace tb::winkit {
namespace {

constexpr ColourSet kColours = {
    {{0x0F, 0x0F}, {0x07, 0x07}, {0x09, 0x0F}, {0x0E, 0x0F}, {0x08, 0x70}}};

class StringSink : public ByteSink {
 public:
  void Send(std::string_view bytes) override {
    text.append(bytes);
    ++sends;
  }
  std::string Take() {
    std::string t;
    t.swap(text);
    return t;
  }
  std::string text;
  int sends = 0;
};

class FakeControl : public TerminalControl {
 public:
  FakeControl() {
    traits.enter_alternate = "\x1b[?1049h";
    traits.leave_alternate = "\x1b[?1049l";
    traits.wraps_at_once = false;
  }
  TerminalArea Area() const override { return fits ? area : TerminalArea{80, 23}; }
  const TerminalTraits& Traits() const override { return traits; }
  bool HasColour() const override { return colour; }
  bool InForeground() const override { return foreground; }
  void SetEcho(bool on) override { echo = on; }
  void SetRestoreText(std::string_view end, std::string_view stop_text) override {
    restore = end;
    stop = stop_text;
  }
  void SetLineOpen(bool open) override { line_open = open; }
  bool TakeResumed() override { return std::exchange(resumed, false); }
  bool fits = true;
  TerminalArea area{80, 25};
  TerminalTraits traits;
  bool colour = true;
  bool foreground = true;
  bool echo = true;
  bool line_open = false;
  bool resumed = false;
  std::string restore;
  std::string stop;
};

struct Terminal {
  explicit Terminal(bool colour = true) : renderer(sink, screen, control) {
    control.colour = colour;
    screen.SetObserver(&renderer);
    renderer.Start();
    screen.SetCursorVisible(false);
    sink.Take();
  }
  Window MakeWindow(Rect interior) {
    Window window(screen, interior, kColours, true, {.framed = true, .cleared = true});
    window.SetShadow(true);
    window.SetEffect(0);
    window.SetFrameChars(TB_CP437("┌└┐┘──││"));
    return window;
  }
  void Write(std::string_view text) {
    screen.Write(text);
    screen.Flush();
  }
  void LineEnd() {
    screen.LineEnd();
    screen.Flush();
  }
  StringSink sink;
  Screen screen;
  FakeControl control;
  TerminalRenderer renderer;
};

constexpr std::string_view kEnter = "\x1b[?1049h";
constexpr std::string_view kLeave = "\x1b[?1049l";

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(TerminalRenderer, FlowModeWritesColouredUtf8Lines) {
  Terminal t;
  t.screen.SetAttribute(0x0B);
  t.Write(TB_CP437("Version 0.06ß"));
  t.LineEnd();
  EXPECT_EQ(t.sink.Take(), "\x1b[0;96;40mVersion 0.06ß\x1b[0m\r\n");
  EXPECT_EQ(t.control.restore, "\x1b[0m\x1b[?25h");
}

TEST(TerminalRenderer, WithoutColourTheAttributesShowAsOnAMonochromeDisplay) {
  Terminal t(false);
  const struct {
    std::uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0m"},     {0x0B, "\x1b[0;1m"}, {0x8C, "\x1b[0;5;1m"}, {0x70, "\x1b[0;7m"},
      {0xF0, "\x1b[0;5;7m"}, {0x08, "\x1b[0;1m"}, {0x1F, "\x1b[0;1m"},
  };
  for (const auto& c : cases) {
    t.screen.SetAttribute(c.attr);
    t.Write("x");
    EXPECT_EQ(t.sink.Take(), std::string(c.sgr) + "x") << int(c.attr);
    t.LineEnd();
    t.sink.Take();
  }
  // The image in the alternate screen too: a shadow cell (0x70) in reverse.
  Window window = t.MakeWindow({6, 20, 75, 23});
  window.Draw();
  const std::string out = t.sink.Take();
  EXPECT_EQ(out.find("\x1b[0;9"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[0;3"), std::string::npos) << out;
  window.Erase();
}

TEST(TerminalRenderer, FirstWindowEntersTheAlternateScreenAndPaintsTheImage) {
  Terminal t;
  t.screen.SetAttribute(0x0C);
  t.Write("Initialising ......");  // left mid-line: the normal screen gets its line end first
  t.sink.Take();
  Window window = t.MakeWindow({6, 20, 75, 23});
  window.Draw();
  const std::string out = t.sink.Take();
  // The normal screen's line is ended first, then the cleared alternate screen gets the image.
  EXPECT_EQ(out.rfind("\x1b[0m\r\n\x1b[?1049h\x1b[H\x1b[2J\x1b[0;91;40mInitialising", 0), 0u)
      << out;
  EXPECT_TRUE(Contains(out, "Initialising ......")) << "the image is painted";
  EXPECT_TRUE(Contains(out, "┌")) << out;
  EXPECT_TRUE(t.renderer.alternate_screen());
  EXPECT_FALSE(t.control.echo);
  EXPECT_EQ(t.control.restore.rfind("\x1b[0m\x1b[?25h", 0), 0u) << "reset and cursor first";
  EXPECT_TRUE(Contains(t.control.restore, kLeave));
  window.Erase();
}

TEST(TerminalRenderer, LaterChangesSendOnlyTheChangedCells) {
  Terminal t;
  Window window = t.MakeWindow({6, 20, 75, 23});
  window.Draw();
  t.Write(" Processing \xFE");
  t.sink.Take();
  // The next mark follows on from the last cell sent, in the same attribute: no cursor move,
  // no SGR, just the glyph.
  t.Write("\xFE");
  EXPECT_EQ(t.sink.Take(), "■");
  // A change elsewhere moves the cursor; a new attribute sends SGR once for the run.
  t.screen.SetAttribute(0x0C);
  t.LineEnd();
  t.Write("ab");
  EXPECT_EQ(t.sink.Take(), "\x1b[21;6H\x1b[0;91;40mab");
  // Nothing changed: nothing sent.
  const int sends = t.sink.sends;
  t.screen.Flush();
  EXPECT_EQ(t.sink.sends, sends);
  window.Erase();
}

TEST(TerminalRenderer, RestoreTextReplaysTheWindowTextsInTheNormalScreen) {
  Terminal t;
  Window window = t.MakeWindow({6, 20, 75, 23});
  window.Draw();
  t.Write(" Processing \xFE");
  t.LineEnd();
  t.screen.SetAttribute(0x8C);
  t.Write("Aborting! (250)");
  const std::string& restore = t.control.restore;
  const std::size_t leave = restore.find(kLeave);
  ASSERT_NE(leave, std::string::npos) << restore;
  EXPECT_EQ(restore.substr(leave + kLeave.size()),
            "\x1b[0;97;40m Processing ■\x1b[0m\r\n"
            "\x1b[0;5;91;40mAborting! (250)\r\n\x1b[0m");
  window.Erase();
}

TEST(TerminalRenderer, LastWindowErasedLeavesTheAlternateScreen) {
  Terminal t;
  Window first = t.MakeWindow({2, 2, 79, 2});
  Window second = t.MakeWindow({6, 20, 75, 23});
  first.Draw();
  second.Draw();
  t.Write("x");
  second.Erase();
  EXPECT_TRUE(t.renderer.alternate_screen());
  EXPECT_FALSE(Contains(t.sink.text, kLeave));
  first.Erase();
  EXPECT_FALSE(t.renderer.alternate_screen());
  const std::string out = t.sink.Take();
  EXPECT_TRUE(Contains(out, kLeave));
  EXPECT_TRUE(t.control.echo);
  EXPECT_EQ(t.control.restore, "\x1b[0m\x1b[?25h");
  // The run flows on in the normal screen.
  t.screen.SetAttribute(0x07);
  t.Write("Done! ");
  EXPECT_EQ(t.sink.Take(), "\x1b[0;37;40mDone! ");
}

TEST(TerminalRenderer, SmallTerminalKeepsTheTextFlowing) {
  Terminal t;
  t.control.fits = false;
  Window title = t.MakeWindow({2, 2, 79, 2});
  title.Draw();
  t.screen.SetAttribute(0x0B);
  t.Write("banner");
  Window progress = t.MakeWindow({6, 20, 75, 23});
  progress.Draw();
  t.Write(" Processing \xFE");
  progress.Erase();
  title.Erase();
  const std::string out = t.sink.Take();
  EXPECT_FALSE(Contains(out, kEnter));
  EXPECT_FALSE(Contains(out, "┌"));
  EXPECT_EQ(out, "\x1b[0;96;40mbanner\x1b[0m\r\n\x1b[0;97;40m Processing ■\x1b[0m\r\n");
  EXPECT_TRUE(t.control.echo);
  EXPECT_EQ(t.control.restore, "\x1b[0m\x1b[?25h");
}

TEST(TerminalRenderer, CursorShownInTheWindowAndAfterLeaving) {
  Terminal t;
  Window window = t.MakeWindow({6, 20, 75, 23});
  window.Draw();
  t.Write("ab");
  t.sink.Take();
  t.screen.SetCursorVisible(true);
  EXPECT_EQ(t.sink.Take(), "\x1b[?25h");  // already right after "ab"
  window.Erase();
  // The cursor shape found at the draw (hidden) comes back after the alternate screen is left.
  const std::string out = t.sink.Take();
  EXPECT_LT(out.find(kLeave), out.rfind("\x1b[?25l"));
}

// A terminal without an alternate screen: the image is drawn over the lines where the text
// already stands, after line feeds that make room below; erasing the windows repaints what
// lay beneath them and the text flows on at the cursor, below the lines written before.
TEST(TerminalRenderer, WithoutAlternateScreenTheWindowsAreDrawnOnTheNormalScreen) {
  Terminal t;
  t.control.traits = {};
  t.control.traits.wraps_at_once = false;
  t.LineEnd();
  t.screen.SetAttribute(0x0B);
  t.Write("banner");
  t.LineEnd();
  t.sink.Take();
  Window window = t.MakeWindow({6, 20, 75, 23});
  window.Draw();
  std::string out = t.sink.Take();
  EXPECT_EQ(t.renderer.mode(), TerminalRenderer::Mode::kNormalScreen);
  // The cursor stands for image row 3: 22 line feeds, up 24 rows, save, down to row 3, clear.
  EXPECT_EQ(out.rfind("\r" + std::string(22, '\n') +
                          "\x1b[24A\x1b"
                          "7\x1b[2B\x1b[J",
                      0),
            0u)
      << out;
  EXPECT_FALSE(Contains(out, kEnter));
  EXPECT_FALSE(Contains(out, "\x1b[2J"));
  EXPECT_FALSE(Contains(out, "H")) << "no move by row and column: " << out;
  EXPECT_FALSE(t.control.echo);
  // Any end leaves the picture and puts the cursor on the line below it.
  EXPECT_EQ(t.control.restore,
            "\x1b[0m\x1b[?25h\x1b"
            "8\x1b[24B\r\n");
  EXPECT_EQ(t.control.stop, t.control.restore);
  window.Erase();
  out = t.sink.Take();
  EXPECT_EQ(t.renderer.mode(), TerminalRenderer::Mode::kFlow);
  EXPECT_TRUE(t.control.echo);
  EXPECT_EQ(t.control.restore, "\x1b[0m\x1b[?25h");
  t.Write("Done!");
  out = t.sink.Take();
  EXPECT_EQ(out, "\x1b[0;96;40mDone!") << "at the cursor of row 3, as it was";
}

TEST(TerminalRenderer, WindowsShowFromEightyByTwentyFourWithTheLastRowClipped) {
  for (const TerminalArea area : {TerminalArea{80, 24}, TerminalArea{120, 24}}) {
    Terminal t;
    t.control.area = area;
    Window window = t.MakeWindow({6, 20, 75, 23});  // frame to row 24, shadow on row 25
    window.Draw();
    const std::string out = t.sink.Take();
    EXPECT_TRUE(t.renderer.alternate_screen()) << area.columns;
    EXPECT_TRUE(Contains(out, "\x1b[24;5H")) << out;
    EXPECT_FALSE(Contains(out, "\x1b[25;")) << "row 25 is clipped: " << out;
    window.Erase();
  }
  Terminal small;
  small.control.area = {80, 23};
  Window window = small.MakeWindow({6, 20, 75, 23});
  window.Draw();
  EXPECT_EQ(small.renderer.mode(), TerminalRenderer::Mode::kFlow);
  window.Erase();
}

// With am and without xenl, writing the bottom-right cell of an 80-column terminal scrolls it.
TEST(TerminalRenderer, BottomRightCellNeverWrittenWhereTheTerminalWrapsAtOnce) {
  for (const bool wraps : {true, false}) {
    Terminal t;
    t.control.traits.wraps_at_once = wraps;
    t.screen.At(80, 25) = Cell{'x', 0x07};
    t.screen.At(80, 24) = Cell{'y', 0x07};
    Window window = t.MakeWindow({6, 20, 75, 23});
    window.Draw();
    const std::string out = t.sink.Take();
    EXPECT_TRUE(Contains(out, "y")) << out;
    EXPECT_EQ(Contains(out, "x"), !wraps) << out;
    window.Erase();
  }
}

// A run outside the terminal's foreground shows no windows and leaves the cursor alone.
TEST(TerminalRenderer, BackgroundRunFlowsAndLeavesTheCursorAndEcho) {
  StringSink sink;
  Screen screen;
  FakeControl control;
  control.foreground = false;
  TerminalRenderer renderer(sink, screen, control);
  screen.SetObserver(&renderer);
  renderer.Start();
  screen.SetCursorVisible(false);
  Window window(screen, {6, 20, 75, 23}, kColours, true, {.framed = true, .cleared = true});
  window.Draw();
  screen.Write("x");
  screen.Flush();
  window.Erase();
  EXPECT_EQ(renderer.mode(), TerminalRenderer::Mode::kFlow);
  EXPECT_FALSE(Contains(sink.text, "\x1b[?25l")) << sink.text;
  EXPECT_FALSE(Contains(sink.text, "┌")) << sink.text;
  EXPECT_TRUE(control.echo);
}

// Continued after a stop: in the foreground the windows come back whole; the stop text leaves
// the alternate screen without replaying the texts, which only the end does.
TEST(TerminalRenderer, ContinuedAfterAStopTheWindowsArePaintedAgain) {
  Terminal t;
  Window window = t.MakeWindow({6, 20, 75, 23});
  window.Draw();
  t.Write(" Processing");
  t.sink.Take();
  EXPECT_EQ(t.control.stop, "\x1b[0m\x1b[?25h\x1b[?1049l");
  EXPECT_TRUE(Contains(t.control.restore, " Processing"));
  t.control.echo = true;  // the stop put the modes back
  t.control.resumed = true;
  t.Write("\xFE");
  const std::string out = t.sink.Take();
  EXPECT_EQ(out.rfind("\x1b[?1049h\x1b[H\x1b[2J", 0), 0u) << out;
  EXPECT_TRUE(Contains(out, "Processing■")) << "the whole image again: " << out;
  EXPECT_TRUE(Contains(out, "\x1b[?25l"));
  EXPECT_FALSE(t.control.echo);
  EXPECT_TRUE(Contains(t.control.restore, " Processing■")) << "the replay is kept";
  // Continued in the background: no more drawing; the text flows.
  t.control.foreground = false;
  t.control.resumed = true;
  t.Write("\xFE");
  EXPECT_EQ(t.renderer.mode(), TerminalRenderer::Mode::kFlow);
  window.Erase();
}

}  // namespace
}  // namespace tb::winkit
