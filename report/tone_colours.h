// SPDX-License-Identifier: GPL-3.0-or-later
// The colours of the reports: each tone's colour as TALLYBOX.ANS shows it, one of the sixteen
// colours of the DOS text screen (0 black to 15 white, the bright half 8 to 15), and whether it
// blinks. The .ANS file renders them as ANSI sequences, the web page as CSS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "report/report_format.h"

namespace tb {

// The DOS colours by number.
enum DosColour : std::uint8_t {
  kDosBlack,
  kDosBlue,
  kDosGreen,
  kDosCyan,
  kDosRed,
  kDosMagenta,
  kDosBrown,
  kDosLightGrey,
  kDosDarkGrey,
  kDosLightBlue,
  kDosLightGreen,
  kDosLightCyan,
  kDosLightRed,
  kDosLightMagenta,
  kDosYellow,
  kDosWhite,
};

struct ToneColour {
  std::uint8_t colour = kDosLightGrey;
  bool blink = false;
};

// The colour of each tone; Tone::kKeep has none of its own (it keeps the one before it).
constexpr std::array<ToneColour, kToneCount> ToneColours() {
  std::array<ToneColour, kToneCount> colours{};
  auto set = [&colours](Tone tone, std::uint8_t colour, bool blink = false) {
    colours[static_cast<std::size_t>(tone)] = {colour, blink};
  };
  set(Tone::kHeading, kDosYellow);
  set(Tone::kTitle, kDosWhite);
  set(Tone::kUnderline, kDosLightRed);
  set(Tone::kColumnHeader, kDosLightGreen);
  set(Tone::kRule, kDosLightGreen);
  set(Tone::kCallerName, kDosLightCyan);
  set(Tone::kCallerLine, kDosWhite);
  set(Tone::kCallerBaud, kDosLightRed);
  set(Tone::kCallerLogOn, kDosYellow);
  set(Tone::kCallerTimes, kDosLightMagenta);
  set(Tone::kCallerCity, kDosYellow);
  set(Tone::kCallTime, kDosWhite);
  set(Tone::kCallAddress, kDosLightCyan);
  set(Tone::kCallSystem, kDosLightMagenta);
  set(Tone::kCallAmount, kDosYellow);
  set(Tone::kCallCost, kDosLightRed);
  set(Tone::kTotalsLabel, kDosLightBlue);
  set(Tone::kTotalsSums, kDosWhite);
  set(Tone::kNotice, kDosLightRed);
  set(Tone::kCountWords, kDosLightMagenta);
  set(Tone::kCountNumber, kDosWhite);
  set(Tone::kPrompt, kDosLightBlue);
  set(Tone::kPromptKey, kDosYellow, true);
  set(Tone::kPromptAfterKey, kDosLightBlue);
  return colours;
}
inline constexpr std::array<ToneColour, kToneCount> kToneColours = ToneColours();

constexpr ToneColour ColourOf(Tone tone) {
  return kToneColours[static_cast<std::size_t>(tone)];
}

}  // namespace tb
