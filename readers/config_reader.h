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
// A CONFIG.RA that reads short is read again this many times, this far apart, before it counts
// as too short: RemoteAccess writes it anew after cutting it to nothing.
inline constexpr int kShortConfigLooks = RecordReader::kPartialRecordLooks;
inline constexpr unsigned kShortConfigPauseMs = RecordReader::kPartialRecordPauseMs;

// The five fields of one whole record.
RaConfig DecodeConfig(std::span<const std::uint8_t, kConfigRecordSize> record);

// Reads directory + "CONFIG.RA". Every failure ends the run: fatal code 244 (held, unreadable,
// no regular file, gone, or shorter than a record at the first read and at the looks again),
// or, when the file cannot be opened and a look at it fails, that look's DOS error at the
// configuration's lookup place. `hooks` replace the look, the open attempt and the pause (for
// counting them).
RaConfig ReadConfig(RunEvents& run, std::string_view directory, bool share_loaded,
                    const OpenHooks& hooks = {});

}  // namespace tb
