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

// Capability indices of the compiled format (term.h order).
constexpr std::size_t kAutoMarginsIndex = 1;   // am
constexpr std::size_t kEatNewlineIndex = 4;    // xenl
constexpr std::size_t kMaxColorsIndex = 13;    // max_colors in the numbers section
constexpr std::size_t kEnterCaModeIndex = 28;  // smcup
constexpr std::size_t kExitCaModeIndex = 40;   // rmcup

// The order is the precedence, since ReadEntry stops at the first directory that has the entry:
// the user's own settings come before the system's directories.
std::vector<std::string> SearchDirs() {
  std::vector<std::string> dirs;
  if (auto own = GetEnv("TERMINFO"); !own.empty()) dirs.push_back(own);
  if (auto home = GetEnv("HOME"); !home.empty()) dirs.push_back(home + "/.terminfo");
  const std::string list = GetEnv("TERMINFO_DIRS");
  for (std::size_t start = 0; start <= list.size() && !list.empty();) {
    // The last item has no colon after it, so its end is clamped to the list's size and the next
    // start ends the loop. Empty items are skipped: "a::b" gives a and b.
    const std::size_t end = std::min(list.find(':', start), list.size());
    if (end > start) dirs.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                          "/usr/lib/terminfo", "/usr/share/lib/terminfo"})
    dirs.emplace_back(dir);
  return dirs;
}

// The term must not be empty, as its first character picks the subdirectory: the letter itself or
// its hexadecimal code, so "xterm" is looked for under "x" and then "78".
std::vector<unsigned char> ReadEntry(std::string_view term) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term[0]);
  const std::string letter(1, term[0]);
  const std::string hex = {kHex[first >> 4], kHex[first & 15]};
  for (const auto& dir : SearchDirs()) {
    for (const auto& sub : {letter, hex}) {
      std::ifstream in(dir + "/" + sub + "/" + std::string(term), std::ios::binary);
      // The first file that opens is the answer, even if DescribeTerminal then rejects its
      // contents; later directories are not tried.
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

// A string of the string table with its padding ("$<...>") removed.
std::string WithoutPadding(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
      const std::size_t end = text.find('>', i);
      if (end != std::string_view::npos) {
        // The loop's own increment then steps past the ">". A "$<" that is never closed is kept as
        // ordinary text.
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

TerminalDescription DescribeTerminal(std::string_view term) {
  TerminalDescription d;
  // The term becomes part of a file path, so a slash in it would reach into other directories.
  // These terms get the defaults, without a colour guess.
  if (term.empty() || term.find('/') != std::string_view::npos) return d;
  const std::vector<unsigned char> entry = ReadEntry(term);
  // Set before the format checks, so that each early return below still carries the guess.
  d.colours = GuessFromName(term);
  // Numbers are stored low byte first: bytes 0x00 0x01 give 256. The caller must know that at + 1
  // is inside the entry.
  const auto word = [&](std::size_t at) -> int { return entry[at] | (entry[at + 1] << 8); };
  if (entry.size() < 12) return d;
  const int magic = word(0);
  const std::size_t number_width = magic == 01036 ? 4 : magic == 0432 ? 2 : 0;
  if (number_width == 0) return d;
  const std::size_t names = static_cast<std::size_t>(word(2));
  const std::size_t bools = static_cast<std::size_t>(word(4));
  const std::size_t numbers = static_cast<std::size_t>(word(6));
  const std::size_t strings = static_cast<std::size_t>(word(8));
  const std::size_t table_size = static_cast<std::size_t>(word(10));
  const std::size_t bools_at = 12 + names;
  std::size_t numbers_at = bools_at + bools;
  // Numbers start at an even offset: with 20 name bytes and 21 flags, 12 + 41 = 53 becomes 54.
  if (numbers_at % 2) ++numbers_at;
  const std::size_t offsets_at = numbers_at + numbers * number_width;
  const std::size_t table_at = offsets_at + strings * 2;
  // The sections lie one after another, so this one check bounds them all; the reads below then
  // need only compare an index with its section's count.
  if (table_at + table_size > entry.size()) return d;
  d.found = true;

  const auto flag = [&](std::size_t index) {
    return index < bools && entry[bools_at + index] == 1;
  };
  d.auto_margins = flag(kAutoMarginsIndex);
  d.eats_newline = flag(kEatNewlineIndex);

  // A valid entry overrides the guess, even when it gives no colour count.
  d.colours = -1;
  if (numbers > kMaxColorsIndex) {
    const std::size_t at = numbers_at + kMaxColorsIndex * number_width;
    if (number_width == 2)
      d.colours = static_cast<std::int16_t>(word(at));
    else
      d.colours = static_cast<std::int32_t>(static_cast<std::uint32_t>(word(at)) |
                                            (static_cast<std::uint32_t>(word(at + 2)) << 16));
  }

  const auto text = [&](std::size_t index) -> std::string {
    if (index >= strings) return {};
    // Read as signed, so that 0xFFFF, the mark of an absent string, turns into -1 and is refused
    // below.
    const auto offset = static_cast<std::int16_t>(word(offsets_at + index * 2));
    if (offset < 0 || static_cast<std::size_t>(offset) >= table_size) return {};
    const auto* begin = reinterpret_cast<const char*>(entry.data() + table_at + offset);
    // The scan stops at the table's end, in case the last string has no terminating NUL.
    const std::size_t room = table_size - static_cast<std::size_t>(offset);
    std::size_t length = 0;
    while (length < room && begin[length] != '\0') ++length;
    return WithoutPadding(std::string_view(begin, length));
  };
  d.enter_alternate = text(kEnterCaModeIndex);
  d.leave_alternate = text(kExitCaModeIndex);
  // The two are kept only as a pair: entering the alternate screen with no way to leave it would
  // strand the user there.
  if (d.enter_alternate.empty() || d.leave_alternate.empty()) {
    d.enter_alternate.clear();
    d.leave_alternate.clear();
  }
  return d;
}

}  // namespace tb
