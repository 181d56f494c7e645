// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cpu_quota.h"

#include <charconv>
#include <cstdint>

namespace tb {
namespace {

// Trailing newlines and blanks are dropped, then the number must fill the whole text: "max" fails
// here, while "-1" parses and is left to the caller to reject.
bool ParseWhole(std::string_view text, std::int64_t& value) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

bool HasController(std::string_view list, std::string_view controller) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    // Whole names are compared, so "cpu" does not match "cpuset". With no comma left, substr takes
    // the rest of the list.
    if (list.substr(0, comma) == controller) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

unsigned CpusOfQuota(std::string_view quota, std::string_view period) {
  std::int64_t q = 0;
  std::int64_t p = 0;
  if (!ParseWhole(quota, q) || !ParseWhole(period, p) || q <= 0 || p <= 0) return 0;
  // Rounds up: 150000 over 100000 gives 249999 / 100000 = 2.
  const std::int64_t cpus = (q + p - 1) / p;
  return cpus > 0xFFFF ? 0xFFFFu : static_cast<unsigned>(cpus);
}

unsigned CpusOfCpuMax(std::string_view text) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return 0;
  // The period may still end in the file's newline, which ParseWhole trims.
  return CpusOfQuota(text.substr(0, blank), text.substr(blank + 1));
}

std::string CgroupPath(std::string_view text, std::string_view controller) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The line is consumed before it is tested, so each continue below moves on to the next one.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    // Only the first two colons separate fields; a later one belongs to the path.
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (path.empty() || path.front() != '/') continue;
    // The unified hierarchy's line has the number 0 and an empty controller list, and both are
    // required.
    const bool wanted = controller.empty() ? line.substr(0, first) == "0" && controllers.empty()
                                           : HasController(controllers, controller);
    if (wanted) return std::string(path);
  }
  return {};
}

std::string ParentGroup(std::string_view group) {
  const std::size_t slash = group.rfind('/');
  // "/a" and "/" both give "/", so a caller climbing group by group must stop at "/" itself.
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(group.substr(0, slash));
}

}  // namespace tb
