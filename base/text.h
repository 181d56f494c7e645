// SPDX-License-Identifier: GPL-3.0-or-later
// Text formatting helpers: numbers as text, fixed-width layout, ANSI colour sequences and the
// shown form of a text from an input file. Pure functions on CP437 byte strings; none of them
// cuts a text to a width (the reports cut the fields of their rows to the columns).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tb {

// Decimal digits with a leading "-" when negative; '0' for zero.
std::string NumStr(std::int64_t value);
// Decimal digits right-justified in 5 columns: always exactly 5 characters for 0..65535.
std::string NumStr5(std::uint16_t value);
// Decimal digits, with "0" put in front when that text is one character long.
std::string ZeroPad2(std::uint32_t value);
// ESC "[" attribute ";" colour "m".
std::string AnsiSgr(std::uint8_t attribute, std::uint8_t colour);

// A text from a field of an input file as the display files show it: every control byte
// (0x00-0x1F and 0x7F) becomes '?', one byte for one byte, so that no caller or remote system
// can put terminal sequences, pauses or line breaks into the reports and every column stays
// where it was. Bytes 0x80-0xFF are CP437 glyphs and stay.
std::string ShownText(std::string_view text);
// One byte of such a text as shown.
constexpr char ShownChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F ? '?' : c;
}
std::string RepeatChar(char fill, std::size_t count);
std::string Spaces(std::size_t count);
std::string PadRightWith(std::string_view text, char fill, std::size_t width);
std::string PadRight(std::string_view text, std::size_t width);
std::string PadLeftWith(std::string_view text, char fill, std::size_t width);
std::string PadLeft(std::string_view text, std::size_t width);
// Centred in width: floor((width - length) / 2) fill characters before, the rest after.
std::string CenterWith(std::string_view text, char fill, std::size_t width);
std::string CenterText(std::string_view text, std::size_t width);

}  // namespace tb
