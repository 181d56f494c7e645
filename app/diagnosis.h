// SPDX-License-Identifier: GPL-3.0-or-later
// The run's one diagnostic line, "tallybox: ...", which follows Abort's lines and the run-time
// error line: what failed, in words; the path the program built, the variable or the board file
// it came from, and the host path it became; why, in the host's words (or the error number's
// meaning); and what to do, where that is clear. Built from a failed Status and what the run
// knows of where its paths came from; the host is asked about the path once more (only looking)
// for the host path and the reason.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/place.h"

namespace tb {

inline constexpr std::string_view kDiagnosticPrefix = "tallybox: ";

// Where the run's paths came from, as far as the run has got.
struct RunOrigins {
  bool ra_set = false;        // RA named the RemoteAccess directory (else the search found it)
  bool tallysys_set = false;  // TALLYSYS named the mailer directory
  bool history_set = false;   // TALLYBOX_HISTORY was set (to a known layout)
  bool binkd = false;         // the history files are read in binkd's layout
};

// One failed start-up check (codes 241 to 247): the path it tested, or, for a search that found
// nothing, every path tried.
struct CheckFailure {
  std::uint8_t code = 0;
  FailureDetail detail;
};

// The line for a fatal code or a run-time error, CP437, without a line end.
std::string DiagnosticLine(const Status& status, const RunOrigins& origins);
// The line for the start-up checks that failed, in the order they ran: each of them, then what
// to do.
std::string StartupDiagnosticLine(std::span<const CheckFailure> failures,
                                  const RunOrigins& origins);

// What failed at a place, in the words of the user documentation's table of places; empty for
// a place without words of its own.
std::string_view PlaceWords(Place place);
// What a run-time error number means, in the words of the user documentation's table; empty
// for a number without words of its own.
std::string_view ErrorWords(int dos_error);

}  // namespace tb
