// SPDX-License-Identifier: GPL-3.0-or-later
// TALLYBOX.ANS: the reports in ANSI colour, a line format whose tones are colour sequences. No
// sequence resets the colours at the end of a line: a piece without a tone of its own keeps the
// colour of the piece before it. Every page begins by clearing the screen; the heading ends in
// LF CR, and the box-drawing line ─ makes the underline and the rule.
#include "platform/cp437.h"
#include "report/line_format.h"
#include "report/report_formats.h"

namespace tb {
namespace {

// The bright colours (attribute 1); the blinking yellow of "[ENTER]"; and the prompt's last
// colour, which first puts the attribute back to normal (ending the blink) and then sets bright
// blue again.
constexpr std::string_view kRed = "\x1b[1;31m";
constexpr std::string_view kGreen = "\x1b[1;32m";
constexpr std::string_view kYellow = "\x1b[1;33m";
constexpr std::string_view kBlue = "\x1b[1;34m";
constexpr std::string_view kMagenta = "\x1b[1;35m";
constexpr std::string_view kCyan = "\x1b[1;36m";
constexpr std::string_view kWhite = "\x1b[1;37m";
constexpr std::string_view kBlinkingYellow = "\x1b[5;33m";
constexpr std::string_view kNormalThenBlue = "\x1b[0;34m\x1b[1;34m";

constexpr std::array<std::string_view, kToneCount> ColourOfEachTone() {
  std::array<std::string_view, kToneCount> colours{};
  auto set = [&colours](Tone tone, std::string_view colour) {
    colours[static_cast<std::size_t>(tone)] = colour;
  };
  set(Tone::kHeading, kYellow);
  set(Tone::kTitle, kWhite);
  set(Tone::kUnderline, kRed);
  set(Tone::kColumnHeader, kGreen);
  set(Tone::kRule, kGreen);
  set(Tone::kCallerName, kCyan);
  set(Tone::kCallerLine, kWhite);
  set(Tone::kCallerBaud, kRed);
  set(Tone::kCallerLogOn, kYellow);
  set(Tone::kCallerTimes, kMagenta);
  set(Tone::kCallerCity, kYellow);
  set(Tone::kCallTime, kWhite);
  set(Tone::kCallAddress, kCyan);
  set(Tone::kCallSystem, kMagenta);
  set(Tone::kCallAmount, kYellow);
  set(Tone::kCallCost, kRed);
  set(Tone::kTotalsLabel, kBlue);
  set(Tone::kTotalsSums, kWhite);
  set(Tone::kNotice, kRed);
  set(Tone::kCountWords, kMagenta);
  set(Tone::kCountNumber, kWhite);
  set(Tone::kPrompt, kBlue);
  set(Tone::kPromptKey, kBlinkingYellow);
  set(Tone::kPromptAfterKey, kNormalThenBlue);
  return colours;
}

constexpr LineStyle kAnsStyle{.page_start = "\x1b[2J",
                              .heading_end = "\n\r",
                              .rule = TB_CP437("─")[0],
                              .tones = ColourOfEachTone()};

std::unique_ptr<FormatWriter> MakeAnsWriter(TextFile& file) {
  return MakeLineWriter(file, kAnsStyle);
}

}  // namespace

const ReportFormat kAnsFormat{"ANS", 1, MakeAnsWriter};

}  // namespace tb
