// SPDX-License-Identifier: GPL-3.0-or-later
// The control bytes a report file may hold, for the tests and the fuzz target of the reports:
// the frame's own (CR LF line ends, the byte 0x01 that ends each closing prompt, and in the
// .ANS file the colour and clear-screen sequences and the heading's LF CR) and no other.
#pragma once

#include <cstddef>
#include <string_view>

namespace tb::testing {

// The end (one past the final letter) of the colour or clear-screen sequence at `at`: ESC, "[",
// digits and semicolons, then "m" or "J"; `at` itself when none starts there.
inline std::size_t SequenceEnd(std::string_view text, std::size_t at) {
  if (text.compare(at, 2, "\x1b[") != 0) return at;
  std::size_t end = at + 2;
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ';')) ++end;
  return end < text.size() && (text[end] == 'm' || text[end] == 'J') ? end + 1 : at;
}

// Where the first control byte (0x00-0x1F, 0x7F) stands that the frame does not put there, or
// npos when there is none.
inline std::size_t StrayControl(std::string_view file, bool ans) {
  constexpr std::string_view kPrompt = " To Continue:\x01\r\n";
  constexpr std::size_t kBeforePause = kPrompt.size() - 3;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const auto byte = static_cast<unsigned char>(file[i]);
    if (byte >= 0x20 && byte != 0x7F) continue;
    if (file.compare(i, 2, "\r\n") == 0 || (ans && file.compare(i, 2, "\n\r") == 0)) {
      ++i;
      continue;
    }
    if (byte == 0x01 && i >= kBeforePause &&
        file.compare(i - kBeforePause, kPrompt.size(), kPrompt) == 0)
      continue;
    if (ans && SequenceEnd(file, i) != i) {
      i = SequenceEnd(file, i) - 1;
      continue;
    }
    return i;
  }
  return std::string_view::npos;
}

}  // namespace tb::testing
