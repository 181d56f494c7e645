// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal description database says of a terminal type: the few capabilities the
// console asks about, read from the compiled terminfo entry (legacy and extended-number
// formats).
#pragma once

#include <string>
#include <string_view>

namespace tb {

struct TerminalDescription {
  bool found = false;  // an entry was read
  // max_colors; -1 when the entry gives none (or, without an entry, a guess from the name).
  int colours = -1;
  // auto_right_margin (am): writing the last column wraps; eat_newline_glitch (xenl): the wrap
  // waits for the next character, so the last column of the last row can be written.
  bool auto_margins = true;
  bool eats_newline = false;
  // enter_ca_mode / exit_ca_mode (smcup / rmcup), padding removed; both empty where the
  // terminal has no alternate screen.
  std::string enter_alternate;
  std::string leave_alternate;
};

// TERM's description. Without an entry: no alternate screen, wrapping at once at the last
// column, and a colour guess from the name.
TerminalDescription DescribeTerminal(std::string_view term);

}  // namespace tb
