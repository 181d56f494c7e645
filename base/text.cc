// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/text.h"

namespace tb {

// Builds each result as a new string and leaves its input alone. The space-filling forms pass
// through those that take a fill character, and a text already as wide as asked comes back whole.
std::string NumStr(std::int64_t value) {
  return std::to_string(value);
}

std::string NumStr5(std::uint16_t value) {
  return PadLeft(NumStr(value), 5);
}

std::string ZeroPad2(std::uint32_t value) {
  std::string digits = NumStr(value);
  return digits.size() == 1 ? "0" + digits : digits;
}

std::string AnsiSgr(std::uint8_t attribute, std::uint8_t colour) {
  return "\x1b[" + NumStr(attribute) + ";" + NumStr(colour) + "m";
}

std::string ShownText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) c = ShownChar(c);
  return shown;
}

std::string RepeatChar(char fill, std::size_t count) {
  return std::string(count, fill);
}

std::string Spaces(std::size_t count) {
  return RepeatChar(' ', count);
}

std::string PadRightWith(std::string_view text, char fill, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), fill);
  return out;
}

std::string PadRight(std::string_view text, std::size_t width) {
  return PadRightWith(text, ' ', width);
}

std::string PadLeftWith(std::string_view text, char fill, std::size_t width) {
  // This return also guards the subtraction below: both sizes are unsigned, so a longer text would
  // wrap round to a huge fill count.
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), fill).append(text);
}

std::string PadLeft(std::string_view text, std::size_t width) {
  return PadLeftWith(text, ' ', width);
}

std::string CenterWith(std::string_view text, char fill, std::size_t width) {
  if (text.size() >= width) return std::string(text);
  std::string out(width, fill);
  // An odd remainder puts the extra fill after the text: 3 characters in width 8 start at (8 - 3)
  // / 2 = 2 and leave 3 behind.
  out.replace((width - text.size()) / 2, text.size(), text);
  return out;
}

std::string CenterText(std::string_view text, std::size_t width) {
  return CenterWith(text, ' ', width);
}

}  // namespace tb
