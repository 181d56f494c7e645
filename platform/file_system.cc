#include "platform/file_system.h"

#include <sys/stat.h>

#include "platform/cp437.h"
#include "platform/environment.h"

namespace tb {

HostPathResult ResolveHostPath(std::string_view text) {
  HostPathResult result;
  std::string rest(text);
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    const char letter = static_cast<char>(rest[0] & ~0x20);
    const std::string root = GetEnv(std::string("TALLYBOX_DRIVE_") + letter);
    if (root.empty()) return {std::string(), 3};
    result.path = root + "/";
    rest = rest.substr(2);
  }
  for (char& c : rest)
    if (c == '\\') c = '/';
  result.path += Cp437ToUtf8(rest);
  return result;
}

bool FileExists(std::string_view text) {
  if (text.empty()) return false;
  const HostPathResult host = ResolveHostPath(text);
  if (host.dos_error != 0) return false;
  struct stat st {};
  return ::stat(host.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace tb
