// SPDX-License-Identifier: GPL-3.0-or-later
// CONFIG.RA: the first 6331-byte record, of which five fields are used.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "readers/input_open.h"
#include "readers/run_data.h"

namespace tb {

class Console;

inline constexpr std::size_t kConfigRecordSize = 6331;

// The five fields of one whole record.
RaConfig DecodeConfig(std::span<const std::uint8_t, kConfigRecordSize> record);

// Reads directory + "CONFIG.RA". Every failure ends the run (Abort 244). `hooks` replace the
// open attempt and the pause (for counting them).
RaConfig ReadConfig(Console& console, std::string_view directory, bool share_loaded,
                    const OpenHooks& hooks = {});

}  // namespace tb
