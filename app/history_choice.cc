// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/history_choice.h"

#include <string>
#include <utility>

#include "app/diagnosis.h"
#include "app/fatal.h"

namespace tb {

HistoryLayout ChooseHistoryLayout(Console& console, std::string_view value) {
  const std::optional<HistoryLayout> layout = HistoryLayoutNamed(value);
  if (!layout) {
    const std::string reason =
        "\"" + std::string(value) + "\" names no layout of the history files";
    FailureDetail detail = FailureDetail::Because(reason);
    detail.variable = "TALLYBOX_HISTORY";
    Abort(console, fatal::kUnknownHistoryLayout, {},
          DiagnosticLine(Status::Fatal(fatal::kUnknownHistoryLayout, std::move(detail)), {}));
  }
  return *layout;
}

}  // namespace tb
