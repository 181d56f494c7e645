// SPDX-License-Identifier: GPL-3.0-or-later
// The host's clock primitive beside the pauses and today's date of system.h: the local
// calendar time of an instant under the host's own zone rules. Each host implements it in
// platform/<host>/clock.cc; local_time.cc makes the program's LocalClockTime of it.
#pragma once

#include <cstdint>
#include <ctime>

namespace tb::host {

// The local date and time of the instant (seconds since 1970-01-01 00:00 UTC), as the C
// library's struct tm; false when the host cannot tell.
bool LocalCalendarTime(std::int64_t seconds, std::tm& local);

}  // namespace tb::host
