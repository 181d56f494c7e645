// SPDX-License-Identifier: GPL-3.0-or-later
// The places of the run-time errors: one code for each I/O site, which the error line prints as
// SSSS:OOOO so that a sysop can tell which file operation failed.
#pragma once

#include <cstdint>

namespace tb {

// The place of a run-time error, printed as SSSS:OOOO. One per I/O site, fixed from build to
// build and listed in the user documentation; never renumber one.
enum class Place : std::uint32_t {
  kConsoleWrite = 0x0001'0010,
  kConfigClose = 0x0002'0010,
  kConfigLookup = 0x0002'0020,
  kCallersRead = 0x0003'0010,
  kCallersClose = 0x0003'0020,
  kCallersLookup = 0x0003'0030,
  kInboundRead = 0x0004'0010,
  kInboundClose = 0x0004'0020,
  kInboundLookup = 0x0004'0030,
  kOutboundRead = 0x0004'0110,
  kOutboundClose = 0x0004'0120,
  kOutboundLookup = 0x0004'0130,
  kAscCreate = 0x0005'0010,
  kAscWrite = 0x0005'0020,
  kAscFlush = 0x0005'0030,
  kAscSync = 0x0005'0040,
  kAscClose = 0x0005'0050,
  kAscRename = 0x0005'0060,
  kAnsCreate = 0x0005'0110,
  kAnsWrite = 0x0005'0120,
  kAnsFlush = 0x0005'0130,
  kAnsSync = 0x0005'0140,
  kAnsClose = 0x0005'0150,
  kAnsRename = 0x0005'0160,
  kHtmlCreate = 0x0005'0210,
  kHtmlWrite = 0x0005'0220,
  kHtmlFlush = 0x0005'0230,
  kHtmlSync = 0x0005'0240,
  kHtmlClose = 0x0005'0250,
  kHtmlRename = 0x0005'0260,
  kJsonCreate = 0x0005'0310,
  kJsonWrite = 0x0005'0320,
  kJsonFlush = 0x0005'0330,
  kJsonSync = 0x0005'0340,
  kJsonClose = 0x0005'0350,
  kJsonRename = 0x0005'0360,
  kMemory = 0x0006'0010,
};

// The operations on a report file that have places of their own.
enum class FileOperation : std::uint32_t {
  kCreate = 1,
  kWrite = 2,  // a full buffer handed to the system
  kFlush = 3,
  kSync = 4,
  kClose = 5,
  kRename = 6,
};

// The place of an operation on the file of a report format: segment 0005, the format's number
// (0 for the .ASC file, 1 for the .ANS file, 2 for tallybox.html, 3 for tallybox.json) in the
// offset's third digit, the operation in its fourth: 0005:0120 is a failed write of the .ANS
// file.
constexpr Place ReportFilePlace(std::uint32_t format, FileOperation operation) {
  return static_cast<Place>(0x0005'0000 + format * 0x100 +
                            static_cast<std::uint32_t>(operation) * 0x10);
}
// The named places of the report files are the ones these give.
static_assert([] {
  constexpr Place kNamed[4][6] = {{Place::kAscCreate, Place::kAscWrite, Place::kAscFlush,
                                   Place::kAscSync, Place::kAscClose, Place::kAscRename},
                                  {Place::kAnsCreate, Place::kAnsWrite, Place::kAnsFlush,
                                   Place::kAnsSync, Place::kAnsClose, Place::kAnsRename},
                                  {Place::kHtmlCreate, Place::kHtmlWrite, Place::kHtmlFlush,
                                   Place::kHtmlSync, Place::kHtmlClose, Place::kHtmlRename},
                                  {Place::kJsonCreate, Place::kJsonWrite, Place::kJsonFlush,
                                   Place::kJsonSync, Place::kJsonClose, Place::kJsonRename}};
  for (std::uint32_t format = 0; format < 4; ++format)
    for (std::uint32_t operation = 1; operation <= 6; ++operation)
      if (ReportFilePlace(format, static_cast<FileOperation>(operation)) !=
          kNamed[format][operation - 1])
        return false;
  return true;
}());

// Every place above, in order: a new place goes here too. The user documentation lists each
// one, and a test compares both lists with the enum.
inline constexpr Place kAllPlaces[] = {
    Place::kConsoleWrite,  Place::kConfigClose,   Place::kConfigLookup,  Place::kCallersRead,
    Place::kCallersClose,  Place::kCallersLookup, Place::kInboundRead,   Place::kInboundClose,
    Place::kInboundLookup, Place::kOutboundRead,  Place::kOutboundClose, Place::kOutboundLookup,
    Place::kAscCreate,     Place::kAscWrite,      Place::kAscFlush,      Place::kAscSync,
    Place::kAscClose,      Place::kAscRename,     Place::kAnsCreate,     Place::kAnsWrite,
    Place::kAnsFlush,      Place::kAnsSync,       Place::kAnsClose,      Place::kAnsRename,
    Place::kHtmlCreate,    Place::kHtmlWrite,     Place::kHtmlFlush,     Place::kHtmlSync,
    Place::kHtmlClose,     Place::kHtmlRename,    Place::kJsonCreate,    Place::kJsonWrite,
    Place::kJsonFlush,     Place::kJsonSync,      Place::kJsonClose,     Place::kJsonRename,
    Place::kMemory,
};

}  // namespace tb
