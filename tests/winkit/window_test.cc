// SPDX-License-Identifier: GPL-3.0-or-later
#include "winkit/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "winkit/screen.h"

namespace tb::winkit {
namespace {

// Checks that a text-mode window draws its frame, header, fill and shadow in the right cells, and
// that erasing it puts back what it covered. Most tests start from a patterned screen, keep a copy
// of it or of its cells, draw one or more windows, compare cell by cell, then erase. Positions are
// absolute and count from 1, and a window's rectangle is its interior, so the frame lies one cell
// outside it. State is taken at Draw and given back at Erase, so overlapping lifetimes must end in
// reverse order.
constexpr ColourSet kColours = {
    {{0x0F, 0x0F}, {0x07, 0x07}, {0x09, 0x0F}, {0x0E, 0x0F}, {0x08, 0x70}}};
// The order is top left, bottom left, top right, bottom right, then the horizontal and vertical
// pieces. FrameCharactersAndColours pins the corners, so swapping the second and third characters
// here fails there.
constexpr std::string_view kFrame = TB_CP437("┌└┐┘──││");
constexpr WindowOptions kFramedCleared{.framed = true, .cleared = true};

// A screen with a different character and attribute in every cell, so that any cell that is
// touched, or restored from the wrong place, shows.
Screen PatternScreen() {
  Screen screen;
  // Characters run from '!' to 'z' and attributes from 1 to 127. No pattern cell is therefore a
  // space, which makes a cleared cell visible, and none equals a line-drawing character, whose
  // codes lie above 0x7F.
  for (int row = 1; row <= Screen::kRows; ++row)
    for (int column = 1; column <= Screen::kColumns; ++column)
      screen.At(column, row) = Cell{static_cast<unsigned char>('!' + (column + row * 7) % 90),
                                    static_cast<std::uint8_t>((column * 3 + row) % 0x7F + 1)};
  return screen;
}

// Flattens row by row, so two screens compare equal only if both character and attribute match
// everywhere. A mismatch does not name the cell; tests that need the position loop over the cells
// themselves.
std::vector<Cell> Cells(const Screen& screen) {
  std::vector<Cell> cells;
  for (int row = 1; row <= Screen::kRows; ++row)
    for (int column = 1; column <= Screen::kColumns; ++column)
      cells.push_back(screen.At(column, row));
  return cells;
}

// Both ends are inclusive. Characters come back as raw code page 437 bytes, so expected strings
// spell frame pieces as escapes such as \xC4.
std::string RowText(const Screen& screen, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column)
    text += static_cast<char>(screen.At(column, row).ch);
  return text;
}

// Counts the flush points, and tells windows drawn from windows erased.
class CountingObserver : public ScreenObserver, public WindowObserver {
 public:
  void OnText(std::string_view text, std::uint8_t) override { texts += std::string(text); }
  void OnLineEnd() override {}
  void OnTextWindowChanged() override {}
  void OnFlushPoint() override { ++flushes; }
  void OnCursorVisible(bool) override {}
  void OnWindowDrawing() override { ++drawing; }
  void OnWindowErased() override { ++erased; }
  // The object is registered once, through Screen::SetObserver, yet the effect test expects the
  // window counts too, so both interfaces have to stay on this one class.
  int flushes = 0, drawing = 0, erased = 0;
  std::string texts;
};

// The window comes back undrawn, so a test can still add a header or an effect before Draw. It
// works on the caller's screen, which must outlive it.
Window MakeWindow(Screen& screen, Rect interior, bool colour = true) {
  Window window(screen, interior, kColours, colour, kFramedCleared);
  window.SetShadow(true);
  window.SetFrameChars(kFrame);
  return window;
}

TEST(Window, EraseRestoresTheScreenTextWindowAttributeAndCursor) {
  Screen screen = PatternScreen();
  screen.SetTextWindow({3, 4, 60, 12});
  screen.Write("xy");
  screen.SetAttribute(0x1C);
  // Taken after "xy" is written, so the text counts as part of what Erase must bring back. The two
  // characters also move the cursor from column 3 to 5, the column expected at the end.
  const std::vector<Cell> before = Cells(screen);

  Window window = MakeWindow(screen, {6, 20, 75, 23});
  window.AddHeader(" Do NOT disturb! ");
  window.SetEffect(0);
  window.Draw();
  EXPECT_EQ(screen.text_window(), (Rect{6, 20, 75, 23}));
  EXPECT_EQ(screen.cursor_column(), 6);
  EXPECT_EQ(screen.cursor_row(), 20);
  EXPECT_EQ(screen.attribute(), 0x0F);
  for (int row = 20; row <= 23; ++row)
    for (int column = 6; column <= 75; ++column)
      ASSERT_EQ(screen.At(column, row), (Cell{' ', 0x0F})) << column << "," << row;
  // Text written into the window, scrolling inside it, is taken away with it.
  screen.Write("Processing \xFE\r\n1\r\n2\r\n3\r\n4");
  // Five lines go into four rows, 20 to 23. The last line break scrolls the window by one, so '4'
  // lands at the start of row 23.
  EXPECT_EQ(screen.At(6, 23).ch, '4');

  window.Erase();
  EXPECT_EQ(Cells(screen), before);
  EXPECT_EQ(screen.text_window(), (Rect{3, 4, 60, 12}));
  EXPECT_EQ(screen.cursor_column(), 5);
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.attribute(), 0x1C);
  EXPECT_FALSE(window.drawn());
  window.Erase();  // a second erase has nothing left to put back
  EXPECT_EQ(Cells(screen), before);
}

TEST(Window, NestedWindowsComeOffInReverseOrder) {
  Screen screen = PatternScreen();
  const std::vector<Cell> before = Cells(screen);
  // All three windows are built before any is drawn, while the text window is still the whole
  // screen. The nested rectangles expected below thus prove that the state is saved by Draw and
  // not by the constructor.
  Window title = MakeWindow(screen, {2, 2, 79, 2});
  Window credits = MakeWindow(screen, {6, 6, 75, 16});
  Window progress = MakeWindow(screen, {6, 20, 75, 23});
  title.Draw();
  screen.Write("title");
  credits.Draw();
  const std::vector<Cell> with_two = Cells(screen);
  progress.Draw();
  screen.Write("progress");
  // These windows share no cells, even counting shadows: credits ends with its shadow in row 18
  // and progress starts with its frame in row 19. What depends on the order here is the text
  // window and the cursor.
  progress.Erase();
  EXPECT_EQ(Cells(screen), with_two);
  EXPECT_EQ(screen.text_window(), (Rect{6, 6, 75, 16}));
  credits.Erase();
  EXPECT_EQ(screen.text_window(), (Rect{2, 2, 79, 2}));
  EXPECT_EQ(screen.cursor_column(), 7);  // after "title"
  title.Erase();
  EXPECT_EQ(Cells(screen), before);
  EXPECT_EQ(screen.text_window(), Screen::kWhole);
}

TEST(Window, FrameCharactersAndColours) {
  for (const bool colour : {true, false}) {
    Screen screen = PatternScreen();
    Window window = MakeWindow(screen, {6, 6, 75, 16}, colour);
    window.Draw();
    // The first value of each pair in kColours is for colour, the second for monochrome.
    const std::uint8_t frame = colour ? 0x09 : 0x0F;
    EXPECT_EQ(screen.At(5, 5), (Cell{0xDA, frame}));    // ┌
    EXPECT_EQ(screen.At(5, 17), (Cell{0xC0, frame}));   // └
    EXPECT_EQ(screen.At(76, 5), (Cell{0xBF, frame}));   // ┐
    EXPECT_EQ(screen.At(76, 17), (Cell{0xD9, frame}));  // ┘
    for (int column = 6; column <= 75; ++column) {
      EXPECT_EQ(screen.At(column, 5), (Cell{0xC4, frame}));
      EXPECT_EQ(screen.At(column, 17), (Cell{0xC4, frame}));
    }
    for (int row = 6; row <= 16; ++row) {
      EXPECT_EQ(screen.At(5, row), (Cell{0xB3, frame}));
      EXPECT_EQ(screen.At(76, row), (Cell{0xB3, frame}));
    }
    window.Erase();
  }
}

TEST(Window, TitleWindowShadowIsOnlyTheRowBelowClippedAtTheEdge) {
  for (const bool colour : {true, false}) {
    Screen screen = PatternScreen();
    const Screen original = screen;
    Window window = MakeWindow(screen, {2, 2, 79, 2}, colour);
    window.Draw();
    const std::uint8_t shade = 0x08;
    for (int row = 1; row <= Screen::kRows; ++row) {
      for (int column = 1; column <= Screen::kColumns; ++column) {
        const Cell& now = screen.At(column, row);
        const Cell& was = original.At(column, row);
        // With interior columns 2 to 79 the frame fills columns 1 to 80, so rows 1 to 3 belong
        // wholly to the window and the right-hand shadow falls off the screen.
        if (row <= 3) continue;  // the window itself
        // A monochrome display shows no shadow: the cells beneath stay as they were.
        if (colour && row == 4 && column >= 3) {
          EXPECT_EQ(now, (Cell{was.ch, shade})) << column;  // character kept, shadow colour
        } else {
          EXPECT_EQ(now, was) << column << "," << row;
        }
      }
    }
    window.Erase();
  }
}

TEST(Window, ShadowRightAndBelowAWindowInsideTheScreen) {
  Screen screen = PatternScreen();
  const Screen original = screen;
  Window window = MakeWindow(screen, {6, 20, 75, 23});
  window.Draw();
  for (int row = 18; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // The frame spans columns 5 to 76 and rows 19 to 24. The shadow is that box moved two
      // columns right and one row down, so columns 77 and 78 stay untouched in row 19, as do
      // columns 5 and 6 in row 25.
      const bool inside = column >= 5 && column <= 76 && row >= 19 && row <= 24;
      const bool right = (column == 77 || column == 78) && row >= 20 && row <= 24;
      const bool below = row == 25 && column >= 7 && column <= 78;
      if (inside) continue;
      const Cell expected =
          right || below ? Cell{original.At(column, row).ch, 0x08} : original.At(column, row);
      EXPECT_EQ(screen.At(column, row), expected) << column << "," << row;
    }
  }
  window.Erase();
}

TEST(Window, HeaderPlacement) {
  const struct {
    std::size_t length;
    int column;
  } cases[] = {
      {17, 32},  // " Do NOT disturb! " over the 70-column progress interior
      {22, 30}, {1, 40}, {2, 40}, {69, 6}, {70, 6}, {75, 6},
  };
  // The column is 6 plus half the spare width, rounded down: length 17 gives 6 + 53 / 2 = 32. From
  // length 69 on nothing is left to share out, and 75, wider than the interior, must not move left
  // of column 6.
  for (const auto& c : cases)
    EXPECT_EQ(Window::HeaderColumn({6, 20, 75, 23}, c.length), c.column) << c.length;
}

TEST(Window, HeadersDrawnInTheTopFrameInTheHeaderColour) {
  Screen screen = PatternScreen();
  Window window = MakeWindow(screen, {6, 20, 75, 23});
  window.AddHeader(" Do NOT disturb! ");
  window.Draw();
  EXPECT_EQ(RowText(screen, 19, 31, 49), "\xC4 Do NOT disturb! \xC4");
  for (int column = 32; column <= 48; ++column) EXPECT_EQ(screen.At(column, 19).attr, 0x0E);
  EXPECT_EQ(screen.At(31, 19).attr, 0x09);
  window.Erase();

  // A header wider than the interior starts at its first column and leaves the corners.
  Window wide = MakeWindow(screen, {6, 20, 15, 23});
  wide.AddHeader("ABCDEFGHIJKLMNOP");
  wide.Draw();
  // The expected text is split because a hex escape takes in every hex digit that follows:
  // "\xDAABCDEF" would be read as one oversized character. Ten of the sixteen letters fit between
  // the corners.
  EXPECT_EQ(RowText(screen, 19, 5, 16),
            "\xDA"
            "ABCDEFGHIJ"
            "\xBF");
  wide.Erase();
}

TEST(Window, FramedWithoutClearKeepsTheInterior) {
  Screen screen = PatternScreen();
  const Screen original = screen;
  Window window(screen, {10, 10, 20, 12}, kColours, true, {.framed = true, .cleared = false});
  window.SetEffect(0);
  window.Draw();
  for (int row = 10; row <= 12; ++row)
    for (int column = 10; column <= 20; ++column)
      EXPECT_EQ(screen.At(column, row), original.At(column, row));
  // The pattern has 'i' in this cell, so a '+' can only come from the frame.
  EXPECT_EQ(screen.At(9, 9).ch, '+');  // the default frame characters
  window.Erase();
}

TEST(Window, EffectGrowsAndShrinksAndEndsLikeTheWindowWithout) {
  Screen plain = PatternScreen();
  Screen effect = PatternScreen();
  CountingObserver plain_seen, effect_seen;
  plain.SetObserver(&plain_seen);
  effect.SetObserver(&effect_seen);
  Window a = MakeWindow(plain, {6, 6, 75, 16});
  Window b = MakeWindow(effect, {6, 6, 75, 16});
  b.SetEffect(0);
  a.Draw();
  b.Draw();
  EXPECT_EQ(Cells(plain), Cells(effect));
  EXPECT_EQ(plain_seen.flushes, 1);
  EXPECT_GT(effect_seen.flushes, 10);  // one per step
  EXPECT_EQ(effect_seen.drawing, 1);
  a.Erase();
  b.Erase();
  EXPECT_EQ(Cells(plain), Cells(effect));
  // Comparing the two screens with each other would miss a leftover common to both, so one is also
  // held against a fresh pattern.
  EXPECT_EQ(Cells(effect), Cells(PatternScreen()));
  EXPECT_EQ(effect_seen.erased, 1);
  // Frames, fills and shadows never pass as console text.
  EXPECT_EQ(effect_seen.texts, "");
  // The observers are declared after the screens and are destroyed before them, so they are
  // detached while still alive.
  plain.SetObserver(nullptr);
  effect.SetObserver(nullptr);
}

TEST(Window, EraseGivesBackTheCursorShapeFoundAtDraw) {
  Screen screen;
  screen.SetCursorVisible(false);
  Window window = MakeWindow(screen, {6, 20, 75, 23});
  window.Draw();
  // Changed while the window is up, so that Erase has to hide the cursor again rather than merely
  // leave it alone.
  screen.SetCursorVisible(true);
  window.Erase();
  EXPECT_FALSE(screen.cursor_visible());
}

}  // namespace
}  // namespace tb::winkit
