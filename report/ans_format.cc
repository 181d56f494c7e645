// SPDX-License-Identifier: GPL-3.0-or-later
// TALLYBOX.ANS: the reports in ANSI colour, a line format whose tones are colour sequences. No
// sequence resets the colours at the end of a line: a piece without a tone of its own keeps the
// colour of the piece before it. Every page begins by clearing the screen; the heading ends in
// LF CR, and the box-drawing line ─ makes the underline and the rule.
#include "platform/cp437.h"
#include "report/line_format.h"
#include "report/report_formats.h"
#include "report/tone_colours.h"

namespace tb {
namespace {

// The ANSI sequence of a bright DOS colour (8 to 15, by colour - 8): attribute 1 (bright) and
// the ANSI colour, whose numbers run in another order than the DOS ones; a blinking one sets
// attribute 5 instead, which keeps the brightness set before it.
constexpr std::string_view kBright[8] = {"\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
                                         "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m"};
constexpr std::string_view kBlinking[8] = {"\x1b[5;30m", "\x1b[5;34m", "\x1b[5;32m", "\x1b[5;36m",
                                           "\x1b[5;31m", "\x1b[5;35m", "\x1b[5;33m", "\x1b[5;37m"};
// The prompt's last colour, after the blinking key: first the attribute back to normal (ending
// the blink), then bright blue again.
constexpr std::string_view kNormalThenBlue = "\x1b[0;34m\x1b[1;34m";

constexpr std::array<std::string_view, kToneCount> SequenceOfEachTone() {
  std::array<std::string_view, kToneCount> sequences{};
  for (std::size_t tone = 1; tone < kToneCount; ++tone) {
    const ToneColour colour = kToneColours[tone];
    sequences[tone] = (colour.blink ? kBlinking : kBright)[colour.colour & 7];
  }
  sequences[static_cast<std::size_t>(Tone::kPromptAfterKey)] = kNormalThenBlue;
  return sequences;
}

constexpr LineStyle kAnsStyle{.page_start = "\x1b[2J",
                              .heading_end = "\n\r",
                              .rule = TB_CP437("─")[0],
                              .tones = SequenceOfEachTone()};

std::unique_ptr<FormatWriter> MakeAnsWriter(TextFile& file) {
  return MakeLineWriter(file, kAnsStyle);
}

}  // namespace

const ReportFormat kAnsFormat{"ANS", 1, MakeAnsWriter};

}  // namespace tb
