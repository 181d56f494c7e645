// SPDX-License-Identifier: GPL-3.0-or-later
// PC text attributes as ANSI SGR sequences: foreground 30-37 or 90-97 (intensity), background
// 40-47, bit 7 as blink (SGR 5). The BIOS colour bits run blue-green-red, SGR's red-green-blue.
#pragma once

#include <cstdint>
#include <string>

namespace tb::winkit {

// ESC "[0;..m": resets, then sets the attribute's blink, foreground and background.
std::string SgrForAttribute(std::uint8_t attr);

inline constexpr const char* kSgrReset = "\x1b[0m";
inline constexpr const char* kCursorShow = "\x1b[?25h";
inline constexpr const char* kCursorHide = "\x1b[?25l";

}  // namespace tb::winkit
