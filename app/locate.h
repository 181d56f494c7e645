// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the board's directories without a configuration file of our own: from a variable
// (RA, TALLYSYS) or by searching for a file in the current directory, the program's own
// directory and every PATH entry. A file name is appended to a located directory directly,
// so a located directory is empty (the current directory) or ends in "\", "/" or ":".
// Located directories are never cut: a cut host path would name a different file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tb {

// Looks for a file as named, then in the program's own directory, then in each non-empty
// PATH entry in order (entries split on the host's separator and used as they stand). On
// success `found` is the path under which the file exists; on failure the name unchanged (an
// empty name gives false and leaves it untouched). Each path tested is added to `tried`, when
// given, in order.
bool SearchFile(std::string_view name, std::string& found,
                std::vector<std::string>* tried = nullptr);

struct LocatedDir {
  bool located = false;
  // Empty (found as named), ending in a delimiter, or, when not located, the file name.
  std::string directory;
  // Whether the directory came from the variable (else from the search).
  bool from_variable = false;
  // The paths the search tested, in order (none when the variable is set).
  std::vector<std::string> tried;
};

// A non-empty variable is the directory, with "/" appended unless it ends in "\" or "/"; it
// is not tested. Otherwise the directory part of SearchFile's path for the file, when found.
LocatedDir LocateDir(std::string_view variable, std::string_view file_name);

}  // namespace tb
