// SPDX-License-Identifier: GPL-3.0-or-later
// CONFIG.RA: the first 6331-byte record, of which five fields are used.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/run_data.h"
#include "base/run_events.h"
#include "readers/input_open.h"

namespace tb {

inline constexpr std::size_t kConfigRecordSize = 6331;

// The five fields of one whole record.
RaConfig DecodeConfig(std::span<const std::uint8_t, kConfigRecordSize> record);

// Reads directory + "CONFIG.RA". Every failure ends the run (fatal code 244). `hooks` replace the
// open attempt and the pause (for counting them).
RaConfig ReadConfig(RunEvents& run, std::string_view directory, bool share_loaded,
                    const OpenHooks& hooks = {});

}  // namespace tb
