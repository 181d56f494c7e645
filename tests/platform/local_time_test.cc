// SPDX-License-Identifier: GPL-3.0-or-later
// The host's local time now: its offset from UTC in zones ahead of and behind Greenwich, also
// where the local date is another day than UTC's, and a clock that agrees with that offset; and
// the offset of a wall time under its zone's rules of the day, summer time or not.
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/scoped_time_zone.h"

namespace tb {
namespace {

// Minutes since 1970-01-01 00:00 of a date and time, as if it were UTC.
std::int64_t MinutesOf(const LocalClockTime& clock) {
  const std::chrono::sys_days day = std::chrono::year_month_day(
      std::chrono::year(clock.year), std::chrono::month(clock.month), std::chrono::day(clock.day));
  return std::chrono::duration_cast<std::chrono::minutes>(day.time_since_epoch()).count() +
         clock.hour * 60 + clock.minute;
}

TEST(LocalTime, NowCarriesTheZonesOffsetFromUtc) {
  const struct {
    const char* zone;
    int offset_minutes;
  } cases[] = {{"UTC", 0},
               {"Asia/Kolkata", 330},
               {"America/Sao_Paulo", -180},
               {"Pacific/Kiritimati", 840},
               {"Pacific/Pago_Pago", -660}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    testing::ScopedTimeZone zone(c.zone);
    const LocalMoment now = LocalNow();
    EXPECT_EQ(now.utc_offset_minutes, c.offset_minutes);
    const auto utc = std::chrono::duration_cast<std::chrono::minutes>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::int64_t local_as_utc = MinutesOf(now.clock) - now.utc_offset_minutes;
    EXPECT_LE(utc - local_as_utc, 1);
    EXPECT_GE(utc - local_as_utc, 0);
  }
}

TEST(LocalTime, AWallTimeHasTheOffsetItsZoneHadThen) {
  const struct {
    const char* zone;
    LocalClockTime wall;
    int offset_minutes;
  } cases[] = {
      {"UTC", {2026, 7, 1, 12, 0, 0}, 0},
      {"Europe/Berlin", {2026, 1, 15, 9, 30, 0}, 60},
      {"Europe/Berlin", {2026, 7, 15, 9, 30, 0}, 120},
      // Either side of the change to summer time (29 March 2026, 02:00 to 03:00).
      {"Europe/Berlin", {2026, 3, 29, 1, 59, 0}, 60},
      {"Europe/Berlin", {2026, 3, 29, 3, 0, 0}, 120},
      // In Berlin, the hour that the clock skips has the offset before the change, and the hour
      // it repeats at the change to winter time (25 October 2026, 03:00 to 02:00) the one after.
      {"Europe/Berlin", {2026, 3, 29, 2, 30, 0}, 60},
      {"Europe/Berlin", {2026, 10, 25, 1, 59, 0}, 120},
      {"Europe/Berlin", {2026, 10, 25, 2, 30, 0}, 60},
      {"Europe/Berlin", {2026, 10, 25, 3, 0, 0}, 60},
      // West of Greenwich the other way round; either is one of the two.
      {"America/New_York", {2026, 3, 8, 2, 30, 0}, -240},
      {"America/New_York", {2026, 11, 1, 1, 30, 0}, -240},
      {"America/New_York", {2026, 11, 1, 2, 0, 0}, -300},
      // Summer time in the south is in January; Lord Howe's is half an hour.
      {"America/Sao_Paulo", {1999, 1, 10, 23, 0, 0}, -120},
      {"Australia/Lord_Howe", {2026, 1, 10, 8, 0, 0}, 660},
      {"Australia/Lord_Howe", {2026, 7, 10, 8, 0, 0}, 630},
      {"America/Los_Angeles", {1985, 12, 31, 23, 59, 0}, -480},
      {"Asia/Kolkata", {2107, 12, 31, 0, 0, 0}, 330},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.wall.month) + "/" +
                 std::to_string(c.wall.day) + " " + std::to_string(c.wall.hour));
    testing::ScopedTimeZone zone(c.zone);
    std::int32_t offset = 12345;
    ASSERT_TRUE(UtcOffsetAt(c.wall, offset));
    EXPECT_EQ(offset, c.offset_minutes);
  }
}

}  // namespace
}  // namespace tb
