// SPDX-License-Identifier: GPL-3.0-or-later
// Code page 437: the character set of every text the program writes.
//
// Offers the 256-entry glyph table, the conversion of CP437 bytes to UTF-8 for the host,
// and the macro TB_CP437, which turns a readable UTF-8 string literal into CP437 bytes at
// compile time (TB_CP437("Version 0.06ß") is 13 bytes, the last 0xE1). A character that has
// no CP437 byte is a compile error. ASCII, control characters included, stays as it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// The UTF-8 form of one CP437 byte's glyph: its bytes and how many (1 to 3). Bytes below 0x20
// are their PC glyphs.
struct GlyphUtf8 {
  std::array<char, 3> bytes{};
  std::uint8_t size = 0;
};
constexpr GlyphUtf8 GlyphUtf8Of(unsigned char byte) {
  const char32_t cp = kCp437Glyphs[byte];
  GlyphUtf8 utf8;
  const auto put = [&utf8](char32_t part) { utf8.bytes[utf8.size++] = static_cast<char>(part); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
  return utf8;
}

// Appends the UTF-8 form of one CP437 byte's glyph (GlyphUtf8Of).
void AppendGlyphUtf8(std::string& out, unsigned char byte);

// CP437 bytes to UTF-8. Bytes below 0x20 keep their control meaning (they are copied as
// they are); every other byte becomes its glyph.
std::string Cp437ToUtf8(std::string_view cp437);

// UTF-8 (a host text) as code page 437 for the console: a character that has no CP437 byte,
// or a byte that is not UTF-8, becomes "?".
std::string Utf8ToCp437(std::string_view utf8);

namespace cp437_detail {

// The text of a string literal, its final NUL left out.
template <std::size_t N>
constexpr std::string_view Literal(const char (&text)[N]) {
  return std::string_view(text, N - 1);
}

// Decodes one UTF-8 sequence at text[i]; advances i.
constexpr char32_t DecodeOne(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  ++i;
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  char32_t cp = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) cp = (cp << 6) | (byte(i++) & 0x3F);
  return cp;
}

constexpr std::size_t CountChars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) DecodeOne(text, i);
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

// The CP437 bytes of the literal that Source (a captureless lambda) returns, with a final
// NUL, in static storage: one array for each use of TB_CP437. Being a constant, it is made
// at compile time, and a character with no CP437 byte stops the compile.
template <typename Source>
inline constexpr auto kEncoded = [] {
  constexpr std::string_view text = Source{}();
  std::array<char, CountChars(text) + 1> out{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < text.size();) out[at++] = ToCp437(DecodeOne(text, i));
  return out;
}();

template <typename Source>
constexpr std::string_view Encoded(Source) {
  return std::string_view(kEncoded<Source>.data(), kEncoded<Source>.size() - 1);
}

}  // namespace cp437_detail

}  // namespace tb

// TB_CP437("Abc ■"): the CP437 bytes of a UTF-8 string literal, made at compile time, as a
// std::string_view into static storage. The argument must be a string literal.
#define TB_CP437(literal) \
  (::tb::cp437_detail::Encoded([] { return ::tb::cp437_detail::Literal(literal); }))
