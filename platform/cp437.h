// SPDX-License-Identifier: GPL-3.0-or-later
// Code page 437: the character set of every text the program writes.
//
// Offers the 256-entry glyph table, the conversion of CP437 bytes to UTF-8 for the host,
// and the literal suffix `_cp437`, which turns readable UTF-8 source text into CP437 bytes
// at compile time ("Version 0.06ß"_cp437 is 13 bytes, the last 0xE1). A character that has
// no CP437 byte is a compile error. ASCII, control characters included, stays as it is.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tb {

// The glyph of each CP437 byte, 16 to a row. 0x00 to 0x1F are the PC glyphs, 0x7F is ⌂.
inline constexpr std::u32string_view kCp437Glyphs =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
    U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    U" !\"#$%&'()*+,-./"
    U"0123456789:;<=>?"
    U"@ABCDEFGHIJKLMNO"
    U"PQRSTUVWXYZ[\\]^_"
    U"`abcdefghijklmno"
    U"pqrstuvwxyz{|}~⌂"
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(kCp437Glyphs.size() == 256);

// Appends the UTF-8 form of one CP437 byte's glyph. Bytes below 0x20 are their PC glyphs.
void AppendGlyphUtf8(std::string& out, unsigned char byte);

// CP437 bytes to UTF-8. Bytes below 0x20 keep their control meaning (they are copied as
// they are); every other byte becomes its glyph.
std::string Cp437ToUtf8(std::string_view cp437);

namespace cp437_detail {

template <std::size_t N>
struct Utf8Literal {
  char text[N]{};
  consteval Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

// Decodes one UTF-8 sequence at text[i]; advances i.
constexpr char32_t DecodeOne(const char* text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return text[i++];
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  char32_t cp = lead & (0x3F >> extra);
  ++i;
  for (int k = 0; k < extra; ++k) cp = (cp << 6) | (byte(i++) & 0x3F);
  return cp;
}

constexpr std::size_t CountChars(const char* text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < n;) {
    DecodeOne(text, i);
    ++count;
  }
  return count;
}

constexpr char ToCp437(char32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  for (std::size_t b = 0x80; b < 256; ++b)
    if (kCp437Glyphs[b] == cp) return static_cast<char>(b);
  for (std::size_t b = 1; b < 0x80; ++b)
    if (kCp437Glyphs[b] == cp) return static_cast<char>(b);
  throw "character has no code page 437 byte";
}

template <Utf8Literal L>
struct Encoded {
  static constexpr std::size_t kSize = CountChars(L.text, sizeof(L.text));
  static constexpr std::array<char, kSize + 1> kBytes = [] {
    std::array<char, kSize + 1> out{};
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < sizeof(L.text);) out[at++] = ToCp437(DecodeOne(L.text, i));
    return out;
  }();
};

}  // namespace cp437_detail

// "Abc ■"_cp437: the CP437 bytes of a UTF-8 literal, as a string_view into static storage.
template <cp437_detail::Utf8Literal L>
constexpr std::string_view operator""_cp437() {
  using E = cp437_detail::Encoded<L>;
  return std::string_view(E::kBytes.data(), E::kSize);
}

}  // namespace tb
