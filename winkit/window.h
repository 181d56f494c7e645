// SPDX-License-Identifier: GPL-3.0-or-later
// Window objects of the toolkit: a rectangle of the screen image with an optional frame, a
// shadow, centred headers in the top frame and an opening and closing effect. Drawing a window
// saves what lies beneath it together with the screen's text window, text attribute and
// cursor, and makes its interior the text window; erasing it puts all of that back.
//
// Whoever shows the screen learns of windows through WindowObserver: a screen observer that
// also implements it is told before a window starts to draw and after one has been erased.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "winkit/screen.h"

namespace tb::winkit {

// One attribute for a colour display and one for a monochrome display.
struct ColourPair {
  std::uint8_t colour = 0x07;
  std::uint8_t mono = 0x07;
};

// The five pairs of a window: interior (fill and text), a spare text pair, frame, headers,
// shadow.
using ColourSet = std::array<ColourPair, 5>;
enum class Pair { kInterior = 0, kText = 1, kFrame = 2, kHeader = 3, kShadow = 4 };

struct WindowOptions {
  bool framed = false;   // a frame one cell outside the interior on every side
  bool cleared = false;  // the interior filled with blanks in the interior colour when drawn
};

class WindowObserver {
 public:
  virtual ~WindowObserver() = default;
  // A window is about to change the screen (its effect and drawing follow).
  virtual void OnWindowDrawing() = 0;
  // A window has been erased and what lay beneath it is back in the image.
  virtual void OnWindowErased() = 0;
};

class Window {
 public:
  // The frame characters in their order: top-left, bottom-left, top-right, bottom-right,
  // top edge, bottom edge, left edge, right edge.
  static constexpr std::size_t kFrameCharCount = 8;

  // interior: the text area, in screen coordinates. colour_display picks the colour or the
  // monochrome attribute of each pair.
  Window(Screen& screen, Rect interior, const ColourSet& colours, bool colour_display,
         WindowOptions options);

  // The grow-and-shrink effect, with the pause between its steps (0: no pause).
  void SetEffect(unsigned pause_milliseconds);
  // A shadow two columns wide along the right of the frame and one row deep below it,
  // clipped at the screen's edge; the characters beneath keep their shape and take the shadow
  // colour. On a monochrome display the shadow is left out: the only attribute that stands out
  // there, reverse video, turns the text beneath into bars that read as garbage.
  void SetShadow(bool on) { shadow_ = on; }
  // A header centred over the interior in the top frame row. Empty texts are ignored.
  void AddHeader(std::string_view cp437);
  // Eight code page 437 characters (kFrameCharCount); a shorter text keeps the rest.
  void SetFrameChars(std::string_view cp437);

  // Saves the screen beneath, plays the opening effect, draws the window and makes its interior
  // the text window, cursor at its top-left, text attribute the interior colour.
  void Draw();
  // Plays the closing effect and puts back everything Draw saved. Nothing if not drawn.
  void Erase();
  // Frees the save area and the headers.
  void Dispose();

  Rect interior() const { return interior_; }
  // The interior grown by the frame (the interior itself when not framed).
  Rect outer() const;
  bool drawn() const { return drawn_; }

  // The first column of a header of that length centred over the interior.
  static int HeaderColumn(Rect interior, std::size_t length);

 private:
  std::uint8_t Attr(Pair pair) const;
  bool shows_shadow() const { return shadow_ && colour_display_; }
  void Put(int column, int row, unsigned char ch, std::uint8_t attr);
  void DrawBox(Rect box, bool fill_inside);
  void DrawShadow();
  // The part of the screen that the window and its shadow cover.
  Rect SaveArea() const;
  void SaveBeneath();
  void RestoreBeneath();
  std::vector<Rect> EffectSteps() const;
  void Pause() const;
  WindowObserver* observer() const;

  Screen& screen_;
  Rect interior_;
  ColourSet colours_;
  bool colour_display_;
  WindowOptions options_;
  bool effect_ = false;
  unsigned pause_ = 0;
  bool shadow_ = false;
  std::vector<std::string> headers_;
  std::array<unsigned char, kFrameCharCount> frame_{'+', '+', '+', '+', '-', '-', '|', '|'};

  bool drawn_ = false;
  Rect saved_area_;
  std::vector<Cell> saved_cells_;
  Rect saved_window_;
  int saved_column_ = 1;
  int saved_row_ = 1;
  std::uint8_t saved_attribute_ = 0x07;
  bool saved_cursor_visible_ = true;
};

}  // namespace tb::winkit
