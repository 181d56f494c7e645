// SPDX-License-Identifier: GPL-3.0-or-later
// The environment on the POSIX host: variables as the C library holds them, and the program's
// own path from /proc/self/exe (Linux) or _NSGetExecutablePath (macOS) where the build found
// them, else from the path the program was started by, as dladdr tells it for the program's own
// code: a path with a "/" taken as it is, a name alone found along PATH as a shell finds it;
// either way made the real path.
#include "platform/environment.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#if defined(TALLYBOX_HAVE_NSGETEXECUTABLEPATH)
#include <mach-o/dyld.h>
#elif defined(TALLYBOX_HAVE_DLADDR)
#include <dlfcn.h>
#endif

namespace tb {

const char kPathListSeparator = ':';

std::string GetEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::string(value) : std::string();
}

namespace {

#if !defined(TALLYBOX_HAVE_PROC_SELF_EXE) && \
    (defined(TALLYBOX_HAVE_NSGETEXECUTABLEPATH) || defined(TALLYBOX_HAVE_DLADDR))
std::string RealPath(const char* path) {
  char resolved[PATH_MAX];
  if (::realpath(path, resolved) == nullptr) return {};
  return resolved;
}
#endif

#if !defined(TALLYBOX_HAVE_PROC_SELF_EXE) && !defined(TALLYBOX_HAVE_NSGETEXECUTABLEPATH) && \
    defined(TALLYBOX_HAVE_DLADDR)
// The first executable regular file of the name along PATH (an empty entry is the current
// folder), as a shell finds a command.
std::string FoundAlongPath(const std::string& name) {
  const std::string path = GetEnv("PATH");
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string folder = end > start ? path.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}
#endif

}  // namespace

std::string ProgramPath() {
#if defined(TALLYBOX_HAVE_PROC_SELF_EXE)
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
#elif defined(TALLYBOX_HAVE_NSGETEXECUTABLEPATH)
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> raw(size + 1, '\0');
  if (_NSGetExecutablePath(raw.data(), &size) != 0) return {};
  return RealPath(raw.data());
#elif defined(TALLYBOX_HAVE_DLADDR)
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ProgramPath), &info) == 0 || info.dli_fname == nullptr ||
      *info.dli_fname == '\0')
    return {};
  const std::string started(info.dli_fname);
  if (started.find('/') != std::string::npos) return RealPath(started.c_str());
  const std::string found = FoundAlongPath(started);
  return found.empty() ? std::string() : RealPath(found.c_str());
#else
  return {};
#endif
}

}  // namespace tb
