#include "app/locate.h"

#include "platform/environment.h"
#include "platform/file_system.h"
#include "report/text.h"

namespace tb {

bool SearchFile(std::string_view name, std::string& found) {
  if (name.empty()) return false;
  if (FileExists(name)) {
    found = name;
    return true;
  }
  const std::string own_dir = DirOfPath(ProgramPath());
  if (!own_dir.empty()) {
    found = WithBackslash(own_dir) + std::string(name);
    if (FileExists(found)) return true;
  }
  const std::string path = GetEnv("PATH");
  for (std::size_t start = 0; start < path.size();) {
    std::size_t end = path.find(kPathListSeparator, start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      found = WithBackslash(path.substr(start, end - start)) + std::string(name);
      if (FileExists(found)) return true;
    }
    start = end + 1;
  }
  found = name;
  return false;
}

LocatedDir LocateDir(std::string_view variable, std::string_view file_name) {
  const std::string value = GetEnv(variable);
  if (!value.empty()) {
    const char last = value.back();
    return {true, (last == '\\' || last == '/') ? value : value + kPathSeparator};
  }
  std::string found;
  if (SearchFile(file_name, found)) {
    std::size_t at = found.size();
    while (at > 0 && found[at - 1] != '\\' && found[at - 1] != '/' && found[at - 1] != ':') --at;
    return {true, found.substr(0, at)};
  }
  return {false, found};
}

}  // namespace tb
