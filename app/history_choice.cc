// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history_choice.h"

#include "app/fatal.h"

namespace tb {

HistoryFormat ChooseHistoryFormat(Console& console, std::string_view layout,
                                  std::string_view tzoff) {
  const std::optional<HistoryLayout> named = HistoryLayoutNamed(layout);
  if (!named) Abort(console, fatal::kUnknownHistoryLayout);
  if (*named != HistoryLayout::kBinkd) return {*named};
  const std::optional<BinkdTimes> times = BinkdTimesNamed(tzoff);
  if (!times) AbortWith(console, fatal::kUnknownHistoryLayout, BinkdTzoffMessageLines());
  return {*named, *times};
}

}  // namespace tb
