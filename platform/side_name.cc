// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/side_name.h"

#include <algorithm>

namespace tb {
namespace {

// Builds side-file names and recognises them again. SideName writes the token as fixed-width
// hexadecimal; IsSideNameOf strips the name and dot from the front and the suffix from the back,
// then lets IsToken judge what is left. SideName's digit count comes from its own loop, so that
// loop and kTokenDigits must change together.
constexpr std::size_t kTokenDigits = 16;

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
  const char lower = AsciiLower(c);
  return IsDigit(c) || (lower >= 'a' && lower <= 'f');
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// A token of this version, or a process id with an optional attempt of an earlier one.
bool IsToken(std::string_view text) {
  if (text.size() == kTokenDigits && std::all_of(text.begin(), text.end(), IsHexDigit)) return true;
  // The first dash splits the text, so "12-3-4" fails on "3-4", and "12-" fails because AllDigits
  // rejects an empty part.
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return AllDigits(text);
  return AllDigits(text.substr(0, dash)) && AllDigits(text.substr(dash + 1));
}

}  // namespace

std::string SideName(const std::string& path, std::uint64_t token, std::string_view suffix) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = path + ".";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(token >> shift) & 15];
  return name.append(suffix);
}

bool IsSideNameOf(std::string_view entry, std::string_view name) {
  static_assert(kTempSuffix.size() == kBackupSuffix.size());
  // At least one token character must remain, which also keeps the indexing and trimming below in
  // range: a 5-character name needs an entry of 11 or more.
  if (entry.size() <= name.size() + 1 + kTempSuffix.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (AsciiLower(entry[i]) != AsciiLower(name[i])) return false;
  std::string_view rest = entry.substr(name.size());
  if (rest.front() != '.') return false;
  rest.remove_prefix(1);
  if (!rest.ends_with(kTempSuffix) && !rest.ends_with(kBackupSuffix)) return false;
  rest.remove_suffix(kTempSuffix.size());
  return IsToken(rest);
}

}  // namespace tb
