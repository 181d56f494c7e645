// SPDX-License-Identifier: GPL-3.0-or-later
// The process's TZ set to a zone of the host's time-zone database for as long as this lives,
// and instants written as UTC dates and times, for tests of local dates and times.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace tb::testing {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    EXPECT_TRUE(zone == "UTC" || std::filesystem::exists("/usr/share/zoneinfo/" + zone))
        << "the time-zone database (Debian package tzdata) has no " << zone;
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (had_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

// Seconds since 1970-01-01 00:00 UTC of a UTC date and time.
inline std::int64_t UtcSeconds(int year, int month, int day, int hour = 0, int minute = 0,
                               int second = 0) {
  std::tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  return static_cast<std::int64_t>(::timegm(&utc));
}

}  // namespace tb::testing
