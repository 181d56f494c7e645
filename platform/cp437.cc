// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cp437.h"

namespace tb {
namespace {

// The CP437 byte of a character above ASCII, or "?" when it has none.
char Cp437ByteOf(char32_t code_point) {
  // The search starts at 0x80 because the caller has already copied ASCII. A glyph held only below
  // that, such as ☺ (0x01) or ⌂ (0x7F), therefore becomes "?".
  for (std::size_t b = 0x80; b < kCp437Glyphs.size(); ++b)
    if (kCp437Glyphs[b] == code_point) return static_cast<char>(b);
  return '?';
}

}  // namespace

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
    // 0 marks a byte that cannot lead a sequence: a stray continuation byte, 0xC0 and 0xC1
    // (overlong forms), or 0xF8 and above.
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
    // k reaches extra + 1 only when every continuation byte was there. Otherwise just the lead is
    // skipped, so 0xC3 followed by "A" gives "?A" and the "A" is kept.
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

void AppendGlyphUtf8(std::string& out, unsigned char byte) {
  const GlyphUtf8 utf8 = GlyphUtf8Of(byte);
  out.append(utf8.bytes.data(), utf8.size);
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    // The glyph table would turn a line feed (0x0A) into ◙, so control bytes bypass it.
    if (byte < 0x20)
      out.push_back(c);
    else
      AppendGlyphUtf8(out, byte);
  }
  return out;
}

}  // namespace tb
