// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/path_text.h"

namespace tb {

bool IsPathDelimiter(char c) {
  return c == '\\' || c == '/' || c == ':' || c == '\0';
}

std::string DirOfPath(std::string_view path) {
  std::size_t at = path.size();
  while (at > 0 && !IsPathDelimiter(path[at - 1])) --at;
  // No delimiter at all: the path is a bare name.
  if (at == 0) return {};
  const std::size_t delimiter = at - 1;
  // A delimiter in first place is itself the directory, "/X" giving "/"; returning here also keeps
  // the look at delimiter - 1 below in range.
  if (delimiter == 0) return std::string(path.substr(0, 1));
  const char c = path[delimiter];
  if ((c == '\\' || c == '/') && path[delimiter - 1] != ':')
    return std::string(path.substr(0, delimiter));
  // A ":" stays, as does a slash right after one: "C:X" gives "C:".
  return std::string(path.substr(0, delimiter + 1));
}

std::string WithBackslash(std::string_view directory) {
  // The empty test comes first because back() is undefined on an empty view.
  if (directory.empty() || IsPathDelimiter(directory.back())) return std::string(directory);
  return std::string(directory) + kPathSeparator;
}

std::string FileInDirectory(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty()) path += kPathSeparator;
  return path.append(name);
}

}  // namespace tb
