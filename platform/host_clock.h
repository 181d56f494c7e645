// SPDX-License-Identifier: GPL-3.0-or-later
// The host's clock primitives beside the pauses and today's date of system.h: the local
// calendar time of an instant, and of now with its offset from UTC, under the host's own zone
// rules. Each host implements them in platform/<host>/clock.cc; local_time.cc makes the
// program's LocalClockTime and LocalMoment of them.
#pragma once

#include <cstdint>
#include <ctime>

namespace tb::host {

// The local date and time of the instant (seconds since 1970-01-01 00:00 UTC), as the C
// library's struct tm; false when the host cannot tell.
bool LocalCalendarTime(std::int64_t seconds, std::tm& local);

// Now, as the host's clock and zone give it: the local date and time, and how far that is ahead
// of UTC (negative west of Greenwich) in whole minutes. Where the zone cannot be applied, the
// local time is UTC.
void LocalCalendarNow(std::tm& local, std::int32_t& utc_offset_minutes);

}  // namespace tb::host
