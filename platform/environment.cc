// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/environment.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(_WIN32)
#include "platform/win32/host.h"
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <unistd.h>
#endif

namespace tb {

std::string GetEnv(std::string_view name) {
#if defined(_WIN32)
  // The wide environment as UTF-8, the host bytes of this host's paths.
  const std::wstring wide_name = win32::Widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                              static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) return win32::Narrow(std::wstring_view(value.data(), n));
    value.resize(n);
  }
#else
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::string(value) : std::string();
#endif
}

std::string GetDosEnv(std::string_view name) {
  std::string capitals(name);
  for (char& c : capitals)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  return GetEnv(capitals);
}

std::string ProgramPath() {
#if defined(_WIN32)
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return win32::Narrow(std::wstring_view(path.data(), n));
    path.resize(path.size() * 2);
  }
#elif defined(__APPLE__)
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> raw(size + 1, '\0');
  if (_NSGetExecutablePath(raw.data(), &size) != 0) return {};
  char resolved[PATH_MAX];
  if (::realpath(raw.data(), resolved) == nullptr) return {};
  return resolved;
#else
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
#endif
}

}  // namespace tb
