// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/windows.h"

#include <array>
#include <memory>

#include "console/console.h"
#include "platform/cp437.h"
#include "winkit/window.h"

namespace tb {
namespace {

// The one colour set of the three windows: interior, spare text pair, frame, headers, shadow.
constexpr winkit::ColourSet kConsoleColours = {{
    {0x0F, 0x0F},
    {0x07, 0x07},
    {0x09, 0x0F},
    {0x0E, 0x0F},
    {0x08, 0x70},
}};

constexpr std::string_view kFrameChars = TB_CP437("┌└┐┘──││");
constexpr std::string_view kDefaultProgressTitle = " Do NOT disturb! ";

// Interiors; each frame lies one cell outside.
constexpr winkit::Rect kTitleInterior{2, 2, 79, 2};
constexpr winkit::Rect kCreditsInterior{6, 6, 75, 16};
constexpr winkit::Rect kProgressInterior{6, 20, 75, 23};

// The credit text: every line but the last in white and ended; the last in light magenta,
// not ended, so the cursor stays after it.
constexpr std::string_view kCreditText[] = {
    " Tallybox tallies today's callers and mail calls of your board.",
    "",
    " It reads CONFIG.RA from the directory in RA, the callers file",
    " LASTCALL.BBS, and INBOUND.HIS and OUTBOUND.HIS from the mailer",
    " directory in TALLYSYS, and writes TALLYBOX.ASC and TALLYBOX.ANS",
    " to the board's display directory. It never changes what it reads.",
    "",
    " For unattended runs give it any parameter, as in: tallybox quiet",
    " It then shows no windows, only the banner and the progress marks.",
    " Free software for sysops: share it, mend it, keep it running.",
};
constexpr std::size_t kCreditLines = sizeof kCreditText / sizeof kCreditText[0];
static_assert(kCreditLines <= 10);
constexpr bool CreditLinesFit() {
  // Shorter than the interior, so that a line end never follows a wrap.
  for (std::string_view line : kCreditText)
    if (line.size() >= static_cast<std::size_t>(kCreditsInterior.right - kCreditsInterior.left + 1))
      return false;
  return true;
}
static_assert(CreditLinesFit());

enum Slot { kTitleSlot = 0, kCreditsSlot = 1, kProgressSlot = 2 };

// The window table: one slot per window, and whether any window was ever opened.
struct WindowTable {
  std::array<std::unique_ptr<winkit::Window>, 3> slots;
  bool opened = false;
};
WindowTable g_windows;

void OpenWindow(Console& console, Slot slot, winkit::Rect interior, std::string_view header) {
  g_windows.opened = true;
  auto& window = g_windows.slots[slot];
  window = std::make_unique<winkit::Window>(console.screen(), interior, kConsoleColours,
                                            console.has_colour(),
                                            winkit::WindowOptions{.framed = true, .cleared = true});
  window->SetEffect(0);
  window->SetShadow(true);
  window->AddHeader(header);
  window->SetFrameChars(kFrameChars);
  window->Draw();
}

}  // namespace

void OpenTitleWindow(Console& console) {
  OpenWindow(console, kTitleSlot, kTitleInterior, {});
  console.SetTextColour(11);
}

void OpenCreditsWindow(Console& console, std::string_view header) {
  OpenWindow(console, kCreditsSlot, kCreditsInterior, header);
  console.SetTextColour(15);
  for (std::size_t i = 0; i + 1 < kCreditLines; ++i) {
    console.Write(kCreditText[i]);
    console.EndLine();
  }
  console.SetTextColour(13);
  console.Write(kCreditText[kCreditLines - 1]);
}

void OpenProgressWindow(Console& console, std::string_view title) {
  OpenWindow(console, kProgressSlot, kProgressInterior,
             title.empty() ? kDefaultProgressTitle : title);
}

void CloseWindows(Console&) {
  if (!g_windows.opened) return;
  for (auto slot = g_windows.slots.rbegin(); slot != g_windows.slots.rend(); ++slot) {
    if (!*slot) continue;
    (*slot)->Erase();
    (*slot)->Dispose();
    slot->reset();
  }
}

}  // namespace tb
