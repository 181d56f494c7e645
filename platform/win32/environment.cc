// SPDX-License-Identifier: GPL-3.0-or-later
// The environment on a Windows host: the wide environment as UTF-8, the host bytes of this
// host's paths, and the program's own path from GetModuleFileNameW.
#include "platform/environment.h"

#include "platform/win32/host.h"

namespace tb {

const char kPathListSeparator = ';';

std::string GetEnv(std::string_view name) {
  const std::wstring wide_name = win32::Widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                              static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) return win32::Narrow(std::wstring_view(value.data(), n));
    value.resize(n);
  }
}

std::string ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return win32::Narrow(std::wstring_view(path.data(), n));
    path.resize(path.size() * 2);
  }
}

}  // namespace tb
