// Finding the board's directories without a configuration file of our own: from a variable
// (RA, TALLYSYS) or by searching for a file in the current directory, the program's own
// directory and every PATH entry.
#pragma once

#include <string>
#include <string_view>

namespace tb {

// On success `found` is the path under which the file exists; on failure the name unchanged
// (an empty name leaves it untouched).
bool SearchFile(std::string_view name, std::string& found);

struct LocatedDir {
  bool located = false;
  // Empty (found as named), ending in a delimiter, or, when not located, the file name.
  std::string directory;
};

LocatedDir LocateDir(std::string_view variable, std::string_view file_name);

}  // namespace tb
