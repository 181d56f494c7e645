// SPDX-License-Identifier: GPL-3.0-or-later
// The three framed windows of an interactive run: the title bar, the credits and the
// progress window, and CloseWindows, which brings back the screen beneath them.
#pragma once

#include <string_view>

namespace tb {

class Console;

void OpenTitleWindow(Console& console);
void OpenCreditsWindow(Console& console, std::string_view header);
// An empty title gives the header " Do NOT disturb! ".
void OpenProgressWindow(Console& console, std::string_view title);
// Closes every open window, the most recent first; nothing when none was opened.
void CloseWindows(Console& console);

}  // namespace tb
