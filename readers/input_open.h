// SPDX-License-Identifier: GPL-3.0-or-later
// Opening an input file the way every reader does: read-only in the open mode chosen from
// ShareLoaded, up to three attempts, and a pause after every failed attempt (the last one
// included), so that a file the board or the mailer holds for a moment is still read. The
// attempt and the pause can be replaced, so that the attempts and pauses can be counted.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/input_file.h"
#include "platform/system.h"

namespace tb {

inline constexpr int kOpenAttempts = 3;
inline constexpr unsigned kConfigOpenPauseMs = 250;
inline constexpr unsigned kInputOpenPauseMs = 50;

// 0x40 (read, deny none) when SHARE is loaded, 0x00 (read, compatibility mode) otherwise.
std::uint8_t InputOpenMode(bool share_loaded);

struct OpenHooks {
  std::function<InputFile(std::string_view path, std::uint8_t open_mode)> attempt = TryOpenInput;
  std::function<void(unsigned milliseconds)> pause = Delay;
};

// The open file, or, when all attempts failed (each followed by its pause), the closed file of
// the last attempt, which tells its open error.
InputFile OpenWithRetries(std::string_view path, bool share_loaded, unsigned pause_ms,
                          const OpenHooks& hooks = {});

}  // namespace tb
