// SPDX-License-Identifier: GPL-3.0-or-later
// The fatal codes (namespace fatal): the program's own fatal conditions, each ending the run with
// its code as exit code. The app's Abort writes their messages.
#pragma once

#include <cstdint>

namespace tb {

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

}  // namespace tb
