// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/history_reader.h"

#include <array>

#include "app/fatal.h"
#include "app/run_end.h"
#include "console/console.h"
#include "platform/dos_error.h"
#include "platform/file_system.h"
#include "readers/history_record.h"
#include "readers/input_open.h"

namespace tb {
namespace {

struct HistoryFile {
  bool outbound;
  Place read_place;
  Place close_place;
};

constexpr HistoryFile kInbound{false, Place::kInboundRead, Place::kInboundClose};
constexpr HistoryFile kOutbound{true, Place::kOutboundRead, Place::kOutboundClose};

// Today's calls of one history file, appended to `calls` in file order, their amounts added to
// the sums. Records of other days cost only the read and the date test; nothing of them is kept.
void ReadHistory(Console& console, const std::string& path, DosDate today, bool share_loaded,
                 const OpenHooks& hooks, const CandidateHook& on_candidate, const HistoryFile& kind,
                 MailCallList& calls, std::int64_t& sent, std::int64_t& received,
                 std::int64_t* cost) {
  if (!FileExists(path)) return;
  InputFile file = OpenWithRetries(path, share_loaded, kInputOpenPauseMs, hooks);
  if (!file.is_open()) Abort(console, fatal::kInputHeld);

  RecordReader reader(file, kHistoryRecordSize, RecordReader::kBlockBytes,
                      RecordReader::Mode::kMapped);
  // The mailer's header record comes first; it is passed over, whatever its date. A file too
  // short to hold it has no calls, which is no error.
  if (!reader.Next().empty()) {
    const DateKey day = DateKeyOf(today);
    std::uint64_t first_of_block = 1;  // record number of the block's first record
    std::array<std::uint8_t, kHistoryRecordSize> copy;
    for (auto block = reader.NextRecords(); !block.empty(); block = reader.NextRecords()) {
      const std::size_t count = block.size() / kHistoryRecordSize;
      // The date test looks at the mapped file, which the mailer may be changing; a record
      // that passes is copied out, tested again and decoded from the copy alone, so what is
      // counted is what was tested.
      for (std::size_t i = NextDatedOn(block, 0, day); i < count;
           i = NextDatedOn(block, i + 1, day)) {
        if (on_candidate) on_candidate(first_of_block + i);
        if (!reader.CopyOut(block.subspan(i * kHistoryRecordSize, kHistoryRecordSize), copy.data()))
          break;
        if (!IsDatedOn(copy.data(), day)) continue;
        const HistoryRecord call = DecodeHistoryRecord(HistoryBytes(copy));
        calls.push_back(MakeMailCallEntry(call, kind.outbound));
        sent += call.Sent;
        received += call.Received;
        if (cost) *cost += call.Cost;
      }
      first_of_block += count;
    }
    if (reader.error() != 0) RuntimeError(reader.error(), kind.read_place);
  } else if (reader.error() != kErrorShortRead && reader.error() != 0) {
    RuntimeError(reader.error(), kind.read_place);
  }
  if (const int close_error = file.Close(); close_error != 0)
    RuntimeError(close_error, kind.close_place);
}

}  // namespace

MailCalls ReadMailCalls(Console& console, std::string_view mailer_dir,
                        std::string_view inbound_name, std::string_view outbound_name,
                        DosDate today, bool share_loaded, const OpenHooks& hooks,
                        const CandidateHook& on_candidate) {
  console.ProgressMark();
  MailCalls mail;
  MailTotals& sums = mail.Totals;
  const std::string dir(mailer_dir);
  ReadHistory(console, dir + std::string(inbound_name), today, share_loaded, hooks, on_candidate,
              kInbound, mail.InboundCalls, sums.InboundSent, sums.InboundReceived, nullptr);
  console.ProgressMark();
  ReadHistory(console, dir + std::string(outbound_name), today, share_loaded, hooks, on_candidate,
              kOutbound, mail.OutboundCalls, sums.OutboundSent, sums.OutboundReceived,
              &sums.OutboundCost);
  return mail;
}

}  // namespace tb
