// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/locate.h"

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/path_text.h"

namespace tb {
namespace {

// A separator at the end of a value from the environment: "\" or the host's "/", not ":".
bool EndsInSeparator(std::string_view text) {
  return !text.empty() && (text.back() == '\\' || text.back() == '/');
}

// The directory part of a found path: up to and including its last separator or colon.
std::string DirectoryPart(std::string_view found) {
  std::size_t at = found.size();
  while (at > 0 && found[at - 1] != '\\' && found[at - 1] != '/' && found[at - 1] != ':') --at;
  return std::string(found.substr(0, at));
}

}  // namespace

bool SearchFile(std::string_view name, std::string& found, std::vector<std::string>* tried) {
  if (name.empty()) return false;
  const auto exists = [tried](const std::string& path) {
    if (tried) tried->push_back(path);
    return FileExists(path);
  };
  if (exists(std::string(name))) {
    found = name;
    return true;
  }
  // The host always tells the program's own path, as DOS 3.0 and later do.
  const std::string own_dir = DirOfPath(ProgramPath());
  if (!own_dir.empty()) {
    found = WithBackslash(own_dir) + std::string(name);
    if (exists(found)) return true;
  }
  const std::string path = GetDosEnv("PATH");
  for (std::size_t start = 0; start < path.size();) {
    std::size_t end = path.find(kPathListSeparator, start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {  // empty entries are skipped; the others are used as they stand
      found = WithBackslash(std::string_view(path).substr(start, end - start)) + std::string(name);
      if (exists(found)) return true;
    }
    start = end + 1;
  }
  found = name;
  return false;
}

LocatedDir LocateDir(std::string_view variable, std::string_view file_name) {
  const std::string value = GetDosEnv(variable);
  LocatedDir located;
  if (!value.empty()) {
    located.located = located.from_variable = true;
    located.directory = EndsInSeparator(value) ? value : value + kPathSeparator;
    return located;
  }
  std::string found;
  located.located = SearchFile(file_name, found, &located.tried);
  located.directory = located.located ? DirectoryPart(found) : found;
  return located;
}

}  // namespace tb
