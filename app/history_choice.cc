// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history_choice.h"

#include <string>
#include <utility>

#include "app/diagnosis.h"
#include "app/fatal.h"

namespace tb {

namespace {

// The diagnostic line of a variable whose value names nothing the run knows, and why.
std::string BadValueLine(std::string_view variable, std::string reason, std::string advice) {
  // For this code FatalLine builds its text from the variable, reason and advice alone, so all
  // three are filled in and no path is needed.
  FailureDetail detail = FailureDetail::Because(std::move(reason));
  detail.variable = variable;
  detail.advice = std::move(advice);
  // Empty origins are enough, as FatalLine returns for this code before it reads them.
  return DiagnosticLine(Status::Fatal(fatal::kUnknownHistoryLayout, std::move(detail)), {});
}

}  // namespace

HistoryFormat ChooseHistoryFormat(Console& console, std::string_view layout, std::string_view tzoff,
                                  HistoryLayouts layouts) {
  const HistoryLayout* named = HistoryLayoutIn(layouts, layout);
  // AbortWith never returns, so the pointer can be followed without a test from here on.
  if (!named)
    AbortWith(console, fatal::kUnknownHistoryLayout, UnknownLayoutMessageLines(layouts),
              BadValueLine("TALLYBOX_HISTORY",
                           "\"" + std::string(layout) + "\" names no layout of the history files",
                           "set it to " + LayoutNamesInWords(layouts, "") + ", or leave it unset"));
  // Leaves before the offset is parsed, so a bad TALLYBOX_BINKD_TZOFF doesn't stop a run whose
  // layout ignores it.
  if (named->tzoff == Tzoff::kIgnored) return {*named};
  const std::optional<BinkdTimes> times = BinkdTimesNamed(tzoff);
  if (!times)
    AbortWith(console, fatal::kUnknownHistoryLayout, BinkdTzoffMessageLines(),
              // Like the message, the line leaves the value out.
              BadValueLine("TALLYBOX_BINKD_TZOFF", "its value is no tzoff that binkd reads",
                           "set it to binkd.cfg's tzoff (3h, -5h30m, 10800, up to 12h) or unset "
                           "it"));
  return {*named, *times};
}

}  // namespace tb
