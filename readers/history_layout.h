// SPDX-License-Identifier: GPL-3.0-or-later
// A layout of the mail history files, as one entry of the table of layouts (history_layouts.h):
// the name that TALLYBOX_HISTORY gives it, its lines of --help, the names of its two files, its
// record size and whether a header record comes first, and how today's records are found and
// decoded (LayoutDay, made once a run for the day). Everything the run does with the history
// files asks the entry; a layout is its record module, which holds the entry, and one line of
// the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/run_data.h"
#include "platform/local_time.h"
#include "platform/system.h"

namespace tb {

struct HistoryFormat;

// Today's records in one layout: the candidate test and the decoder, with what they need of the
// day worked out once.
class LayoutDay {
 public:
  virtual ~LayoutDay() = default;

  // The index of the first record at or after `from` in a run of whole records that may be
  // today's, or the number of records. Reads no record past the run; the run may be changing
  // under the scan, so what it finds is a candidate, to be copied out and decoded.
  virtual std::size_t NextCandidate(std::span<const std::uint8_t> records,
                                    std::size_t from) const = 0;

  // The call of a candidate record (one whole record, copied out of the file): its date is
  // tested again on these bytes; false when it is not today's after all.
  virtual bool Decode(std::span<const std::uint8_t> record, MailCallEntry& call) const = 0;
};

// Whether the mailer's own header record comes first in each file: passed over whatever it
// holds, a file too short to hold it being a file without calls.
enum class HeaderRecord : bool { kNone, kFirst };
// Whether TALLYBOX_BINKD_TZOFF tells how the layout's times count (HistoryFormat::binkd_times);
// else that variable is not looked at.
enum class Tzoff : bool { kIgnored, kRead };

struct HistoryLayout {
  // TALLYBOX_HISTORY's value for it, in lower case (matched in any mix of case). The first
  // layout of a table is also the one of the unset variable.
  std::string_view name;
  // Its lines of --help, each ended by '\n'; empty for none.
  std::string_view help;
  // Its two files in the mailer directory, as the run builds their paths.
  std::string_view inbound_name;
  std::string_view outbound_name;
  std::size_t record_size;
  HeaderRecord header;
  Tzoff tzoff;
  // The candidate test and the decoder of one day's records; `local_time` answers the host's
  // local time of an instant, for a layout that stores instants.
  std::unique_ptr<const LayoutDay> (*day_of)(DosDate today, const HistoryFormat& format,
                                             LocalTimeFn local_time);
};

using HistoryLayouts = std::span<const HistoryLayout* const>;

// The layout of `layouts` that a name stands for: its name in any mix of case, or the empty
// name (the variable unset) for the first; nothing for any other name.
const HistoryLayout* HistoryLayoutIn(HistoryLayouts layouts, std::string_view name);

// The names of the layouts in their order, each between `quote`s, the last two joined by " or "
// and the others by ", ": "\"frontdoor\" or \"binkd\"".
std::string LayoutNamesInWords(HistoryLayouts layouts, std::string_view quote);

// The largest record size of the layouts.
constexpr std::size_t LargestRecordSize(HistoryLayouts layouts) {
  std::size_t largest = 0;
  for (const HistoryLayout* layout : layouts)
    if (layout->record_size > largest) largest = layout->record_size;
  return largest;
}

}  // namespace tb
