// SPDX-License-Identifier: GPL-3.0-or-later
// The host's calendar: the local date and time of an instant (seconds since 1970-01-01 00:00
// UTC) under the host's TZ rules, for mailers that log their calls as such instants; and the
// local date and time now with its offset from UTC, for a report that says when it was made;
// and the offset from UTC of a local date and time, for a report that gives a call's start.
#pragma once

#include <cstdint>

namespace tb {

struct LocalClockTime {
  std::uint16_t year = 0;  // in full, such as 2026
  std::uint16_t month = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  bool operator==(const LocalClockTime&) const = default;
};

// The local date and time of the instant; false when the host cannot tell (an instant beyond
// what its clock type holds), `out` then unchanged.
bool LocalTimeAt(std::int64_t seconds, LocalClockTime& out);

// A moment as the host's clock and zone give it: its local date and time, and how far that
// local time is ahead of UTC (negative west of Greenwich), in whole minutes.
struct LocalMoment {
  LocalClockTime clock;
  std::int32_t utc_offset_minutes = 0;
  bool operator==(const LocalMoment&) const = default;
};

// Now, under the host's TZ rules (on Windows, its time zone settings).
LocalMoment LocalNow();

// How far the local date and time `wall` (as a mailer logs it, its seconds not read) is ahead
// of UTC under the same rules, in whole minutes: the offset that makes it an RFC 3339 time. A
// wall time that a clock change repeats or skips has one of the two offsets either side of the
// change. False when the host cannot tell (a date beyond its clock), `utc_offset_minutes` then
// unchanged.
bool UtcOffsetAt(const LocalClockTime& wall, std::int32_t& utc_offset_minutes);

// How the readers ask for local time: LocalTimeAt, or a fixed zone in tests.
using LocalTimeFn = bool (*)(std::int64_t seconds, LocalClockTime& out);

}  // namespace tb
