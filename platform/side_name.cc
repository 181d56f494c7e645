// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/side_name.h"

#include <algorithm>

namespace tb {
namespace {

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

}  // namespace

std::string SideName(const std::string& path, unsigned long process_id, int attempt,
                     std::string_view suffix) {
  std::string name = path + "." + std::to_string(process_id);
  if (attempt > 0) name += "-" + std::to_string(attempt);
  return name.append(suffix);
}

bool IsSideNameOf(std::string_view entry, std::string_view name) {
  static_assert(kTempSuffix.size() == kBackupSuffix.size());
  if (entry.size() <= name.size() + 1 + kTempSuffix.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (AsciiLower(entry[i]) != AsciiLower(name[i])) return false;
  std::string_view rest = entry.substr(name.size());
  if (rest.front() != '.') return false;
  rest.remove_prefix(1);
  if (!rest.ends_with(kTempSuffix) && !rest.ends_with(kBackupSuffix)) return false;
  rest.remove_suffix(kTempSuffix.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return AllDigits(rest);
  return AllDigits(rest.substr(0, dash)) && AllDigits(rest.substr(dash + 1));
}

}  // namespace tb
