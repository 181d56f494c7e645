// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal description database says of a terminal type.
#pragma once

#include <string_view>

namespace tb {

// The number of colours that TERM's compiled terminfo entry gives (max_colors); -1 when no
// entry is found or it gives none.
int TerminalColourCount(std::string_view term);

}  // namespace tb
