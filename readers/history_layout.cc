// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/history_layout.h"

namespace tb {

// Looks a layout up by name and joins the layouts' names into words, both in table order, so that
// the first entry serves as the default.
const HistoryLayout* HistoryLayoutIn(HistoryLayouts layouts, std::string_view name) {
  auto is = [&](std::string_view known) {
    if (name.size() != known.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      // Only the given name is lowered; a table name holding a capital would never match.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != known[i]) return false;
    }
    return true;
  };
  if (name.empty()) return layouts.empty() ? nullptr : layouts.front();
  for (const HistoryLayout* layout : layouts)
    if (is(layout->name)) return layout;
  return nullptr;
}

std::string LayoutNamesInWords(HistoryLayouts layouts, std::string_view quote) {
  std::string words;
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    // Of three names, the second follows ", " and the third " or "; a single name gets neither.
    if (i > 0) words += i + 1 == layouts.size() ? " or " : ", ";
    words += quote;
    words += layouts[i]->name;
    words += quote;
  }
  return words;
}

}  // namespace tb
