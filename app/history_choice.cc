// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history_choice.h"

#include "app/fatal.h"

namespace tb {

HistoryLayout ChooseHistoryLayout(Console& console, std::string_view value) {
  const std::optional<HistoryLayout> layout = HistoryLayoutNamed(value);
  if (!layout) Abort(console, fatal::kUnknownHistoryLayout);
  return *layout;
}

}  // namespace tb
