// SPDX-License-Identifier: GPL-3.0-or-later
// The run's data as the readers leave it: the five CONFIG.RA fields, today's callers and
// today's mail calls with their sums, every value as the input files store it (the reports lay
// them out in their columns). Filled once, then only read. A row holds its texts in place
// (Counted), so a list of rows costs no memory but its own.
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

// A listed caller: the fields of its LASTCALL.BBS record, as stored.
struct CallerEntry {
  std::uint8_t Line = 0;
  Counted<35> Name;
  Counted<25> City;
  std::uint16_t Baud = 0;
  std::int32_t Times = 0;
  Counted<5> LogOn;
  Counted<5> LogOff;
};
// The listed callers in file order; the count of today's callers is its size.
using CallerList = std::vector<CallerEntry>;

// One of today's mail calls: the fields of its history record, as stored or, where the mailer
// stores an instant (binkd), as the local date and time of its start.
struct MailCallEntry {
  std::uint16_t Year = 0;
  std::uint16_t Month = 0;
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Zone = 0;
  std::uint16_t Net = 0;
  std::uint16_t Node = 0;
  std::uint16_t Point = 0;  // 0: the address has no point part
  Counted<31> SystemName;   // FrontDoor's room is 30 characters, binkd's 31
  // Wide enough for both layouts: signed 32-bit amounts and a 16-bit cost in FrontDoor's,
  // unsigned 32-bit ones in binkd's.
  std::int64_t Received = 0;
  std::int64_t Sent = 0;
  std::uint32_t Cost = 0;  // shown and summed for outbound calls only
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
