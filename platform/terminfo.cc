// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminfo.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/environment.h"

namespace tb {
namespace {

constexpr int kMaxColorsIndex = 13;  // max_colors in the numbers section

std::vector<std::string> SearchDirs() {
  std::vector<std::string> dirs;
  if (auto own = GetEnv("TERMINFO"); !own.empty()) dirs.push_back(own);
  if (auto home = GetEnv("HOME"); !home.empty()) dirs.push_back(home + "/.terminfo");
  const std::string list = GetEnv("TERMINFO_DIRS");
  for (std::size_t start = 0; start <= list.size() && !list.empty();) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    if (end > start) dirs.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                          "/usr/lib/terminfo", "/usr/share/lib/terminfo"})
    dirs.emplace_back(dir);
  return dirs;
}

std::vector<unsigned char> ReadEntry(std::string_view term) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term[0]);
  const std::string letter(1, term[0]);
  const std::string hex = {kHex[first >> 4], kHex[first & 15]};
  for (const auto& dir : SearchDirs()) {
    for (const auto& sub : {letter, hex}) {
      std::ifstream in(dir + "/" + sub + "/" + std::string(term), std::ios::binary);
      if (in) return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
  }
  return {};
}

int GuessFromName(std::string_view term) {
  for (std::string_view colour : {"color", "xterm", "screen", "tmux", "linux", "rxvt", "kitty"})
    if (term.find(colour) != std::string_view::npos) return 8;
  return -1;
}

}  // namespace

int TerminalColourCount(std::string_view term) {
  if (term.empty() || term.find('/') != std::string_view::npos) return -1;
  const std::vector<unsigned char> entry = ReadEntry(term);
  const auto word = [&](std::size_t at) -> int { return entry[at] | (entry[at + 1] << 8); };
  if (entry.size() < 12) return GuessFromName(term);
  const int magic = word(0);
  const std::size_t number_width = magic == 01036 ? 4 : magic == 0432 ? 2 : 0;
  if (number_width == 0) return GuessFromName(term);
  const std::size_t names = static_cast<std::size_t>(word(2));
  const std::size_t bools = static_cast<std::size_t>(word(4));
  const std::size_t numbers = static_cast<std::size_t>(word(6));
  std::size_t at = 12 + names + bools;
  if (at % 2) ++at;
  if (numbers <= kMaxColorsIndex) return -1;
  at += kMaxColorsIndex * number_width;
  if (at + number_width > entry.size()) return -1;
  if (number_width == 2) {
    const auto value = static_cast<std::int16_t>(word(at));
    return value;
  }
  const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(word(at)) |
                                               (static_cast<std::uint32_t>(word(at + 2)) << 16));
  return value;
}

}  // namespace tb
