// SPDX-License-Identifier: GPL-3.0-or-later
// Which of the two builds is running, the 8086 build or the 80286 build (which differs only in
// its banner, "/286" after the name, its report heading and its --version line), and the
// version both show.
#pragma once

#include <string_view>

namespace tb {

struct Edition {
  bool is286 = false;
};

// "0.06ß" (CP437): the project's version, whose number the build sets (project() in
// CMakeLists.txt), as the --version line shows it.
std::string_view VersionNumber();
// "Version 0.06ß" (CP437), as the banner and the report heading show it.
std::string_view VersionText();

}  // namespace tb
