// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/environment.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/cp437.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <unistd.h>
#endif

namespace tb {
namespace {

// The CP437 byte of a character above ASCII, or "?" when it has none.
char Cp437ByteOf(char32_t code_point) {
  for (std::size_t b = 0x80; b < kCp437Glyphs.size(); ++b)
    if (kCp437Glyphs[b] == code_point) return static_cast<char>(b);
  return '?';
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    const std::size_t extra = lead >= 0xF0 && lead < 0xF8   ? 3
                              : lead >= 0xE0 && lead < 0xF0 ? 2
                              : lead >= 0xC2 && lead < 0xE0 ? 1
                                                            : 0;
    char32_t code_point = lead & (0x3Fu >> extra);
    std::size_t k = 1;
    for (; extra != 0 && k <= extra && i + k < utf8.size(); ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) break;
      code_point = (code_point << 6) | (next & 0x3Fu);
    }
    if (extra == 0 || k != extra + 1) {
      out += '?';  // not UTF-8: one byte at a time
      ++i;
      continue;
    }
    out += Cp437ByteOf(code_point);
    i += extra + 1;
  }
  return out;
}

}  // namespace

std::string GetEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::string(value) : std::string();
}

std::string GetDosEnv(std::string_view name) {
  std::string capitals(name);
  for (char& c : capitals)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  return Utf8ToCp437(GetEnv(capitals));
}

std::string ProgramPath() {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> raw(size + 1, '\0');
  if (_NSGetExecutablePath(raw.data(), &size) != 0) return {};
  char resolved[PATH_MAX];
  if (::realpath(raw.data(), resolved) == nullptr) return {};
  return Utf8ToCp437(resolved);
#else
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size())
      return Utf8ToCp437(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    buffer.resize(buffer.size() * 2);
  }
#endif
}

}  // namespace tb
