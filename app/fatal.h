// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own fatal conditions: the FatalCode values and Abort, which writes the
// messages of a code, the blinking "Aborting! (" line, and ends the run with the code.
#pragma once

#include <cstdint>
#include <string_view>

namespace tb {

class Console;

namespace fatal {
inline constexpr std::uint8_t kRaDirNotLocated = 241;
inline constexpr std::uint8_t kMailerDirNotLocated = 242;
inline constexpr std::uint8_t kUnknownHistoryLayout = 243;
inline constexpr std::uint8_t kConfigUnreadable = 244;
inline constexpr std::uint8_t kInboundMissing = 245;
inline constexpr std::uint8_t kOutboundMissing = 246;
inline constexpr std::uint8_t kConfigMissing = 247;
inline constexpr std::uint8_t kInputHeld = 250;
}  // namespace fatal

// The message lines that Abort writes for a code, before "Aborting! (": CP437, line ends as
// CR LF. mailer_dir is the located mailer directory, host bytes (codes 245 and 246 name it,
// converted for the console).
std::string MessageLines(std::uint8_t code, std::string_view mailer_dir);

// Never returns. Writes into whatever text window is current (the windows stay on screen).
[[noreturn]] void Abort(Console& console, std::uint8_t code, std::string_view mailer_dir = {});

}  // namespace tb
