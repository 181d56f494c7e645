// SPDX-License-Identifier: GPL-3.0-or-later
#include "winkit/sgr.h"

namespace tb::winkit {
namespace {

// Turns a PC attribute into one SGR sequence, swapping bits 0 and 2 of each colour number.
int SgrColourIndex(int pc) {
  return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
}

}  // namespace

// Attribute 0x1E gives 0;93;44: foreground 14 is bright with index 3, background 1 becomes 4.
std::string SgrForAttribute(std::uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  std::string out = "\x1b[0;";
  if (attr & 0x80) out += "5;";
  out += std::to_string((fg & 8 ? 90 : 30) + SgrColourIndex(fg));
  out += ';';
  out += std::to_string(40 + SgrColourIndex(bg));
  out += 'm';
  return out;
}

}  // namespace tb::winkit
