// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cp437.h"

namespace tb {

void AppendGlyphUtf8(std::string& out, unsigned char byte) {
  const char32_t cp = kCp437Glyphs[byte];
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20)
      out.push_back(c);
    else
      AppendGlyphUtf8(out, byte);
  }
  return out;
}

}  // namespace tb
