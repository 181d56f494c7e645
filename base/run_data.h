// SPDX-License-Identifier: GPL-3.0-or-later
// The run's data as the readers leave it: the five CONFIG.RA fields, today's callers and
// today's mail calls with their sums, all as ready-to-print rows. Filled once, then only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/counted.h"

namespace tb {

struct RaConfig {
  std::string DisplayDir;
  std::string LastCallDir;
  std::string BbsName;
  std::string SysopName;
  std::uint8_t ExcludeSysop = 0;
};

struct CallerEntry {
  Counted<3> Line;
  Counted<21> Name;
  Counted<21> City;
  Counted<6> Baud;
  Counted<4> Times;
  Counted<5> LogOn;
  Counted<5> LogOff;
};
// The listed callers in file order; CallerCount is its size.
using CallerList = std::vector<CallerEntry>;

struct MailCallEntry {
  Counted<5> Time;
  Counted<14> Address;
  Counted<25> System;
  Counted<10> Received;
  Counted<10> Sent;
  Counted<5> Cost;  // outbound entries only
};
// Today's mail calls of one history file in file order; the count is its size.
using MailCallList = std::vector<MailCallEntry>;

// The day's sums, 64 bits wide so that they never overflow.
struct MailTotals {
  std::int64_t InboundSent = 0;
  std::int64_t InboundReceived = 0;
  std::int64_t OutboundSent = 0;
  std::int64_t OutboundReceived = 0;
  std::int64_t OutboundCost = 0;
};

struct MailCalls {
  MailCallList InboundCalls;
  MailCallList OutboundCalls;
  MailTotals Totals;
};

}  // namespace tb
