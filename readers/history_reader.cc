// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/history_reader.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "base/out_of_memory.h"
#include "platform/at_once.h"
#include "platform/cpu_quota.h"
#include "platform/dos_error.h"
#include "readers/history_parts.h"
#include "readers/history_record.h"
#include "readers/input_open.h"

namespace tb {
namespace {

struct HistoryFile {
  Place read_place;
  Place close_place;
  Place lookup_place;
};

constexpr HistoryFile kInbound{Place::kInboundRead, Place::kInboundClose, Place::kInboundLookup};
constexpr HistoryFile kOutbound{Place::kOutboundRead, Place::kOutboundClose,
                                Place::kOutboundLookup};

// What reading one history file came to: today's calls and their sums, and how the run ends
// for that file when it failed (held by another program, or a run-time error).
struct HistoryOutcome {
  MailCallList calls;
  std::int64_t sent = 0;
  std::int64_t received = 0;
  std::int64_t cost = 0;
  Status status;
  bool cut = false;  // a part of the file that ended where the mailer cut the file
};

Status OutOfMemory() {
  return Status::IoError(kErrorOutOfMemory, Place::kMemory);
}

// Candidates copied out at a time: one read of the file checks them all.
constexpr std::size_t kCopyGroup = 64;

// Today's calls of `block`, whole records that `reader` last handed out, the first of them
// numbered `first_of_block` in its file. False when a copy-out ended the reader (a cut or a
// failed read).
bool ScanBlock(RecordReader& reader, std::span<const std::uint8_t> block,
               std::uint64_t first_of_block, const TodaysRecords& todays,
               const CandidateHook& on_candidate, HistoryOutcome& out) {
  const std::size_t size = todays.record_size();
  const std::size_t count = block.size() / size;
  std::array<const std::uint8_t*, kCopyGroup> found;
  std::array<std::uint8_t, kCopyGroup * kLargestHistoryRecordSize> copies;
  // A layout of larger records than the product's (one of a test) copies fewer at a time.
  const std::size_t group = std::min(kCopyGroup, copies.size() / size);
  // The date test looks at the block, read while the mailer may have been writing the file; the
  // records that pass are copied out as the file holds them, tested again and decoded from the
  // copies alone, so what is counted is what was tested.
  for (std::size_t i = todays.NextCandidate(block, 0); i < count;) {
    std::size_t n = 0;
    for (; i < count && n < group; i = todays.NextCandidate(block, i + 1)) {
      if (on_candidate) on_candidate(first_of_block + i);
      found[n++] = block.data() + i * size;
    }
    const std::size_t copied = reader.CopyOut(std::span(found.data(), n), size, copies.data());
    for (std::size_t k = 0; k < copied; ++k) {
      HistoryRecord call;
      if (!todays.Decode(std::span(copies.data() + k * size, size), call)) continue;
      out.calls.push_back(call);
      out.sent += call.Sent;
      out.received += call.Received;
      out.cost += call.Cost;
    }
    if (copied < n) return false;
  }
  return true;
}

// Today's calls of the records that `reader` hands out, the first of them numbered
// `first_record` in its file; a read error ends them with the file's read place.
void ScanRecords(RecordReader& reader, std::uint64_t first_record, const TodaysRecords& todays,
                 const CandidateHook& on_candidate, const HistoryFile& kind, HistoryOutcome& out) {
  std::uint64_t first_of_block = first_record;  // record number of the block's first record
  for (auto block = reader.NextRecords(); !block.empty(); block = reader.NextRecords()) {
    if (!ScanBlock(reader, block, first_of_block, todays, on_candidate, out)) break;
    first_of_block += block.size() / todays.record_size();
  }
  out.cut = reader.cut();
  if (!reader.status().ok())
    out.status = Status::IoError(reader.status().dos_error(), kind.read_place);
}

// The parts of a long file read at once, each on its thread with a reader of its own, and
// taken in file order up to the first that failed or ended where the file was cut: what one
// reader going through the whole file would have given.
void ScanParts(InputFile& file, const std::vector<RecordReader::Part>& parts,
               const TodaysRecords& todays, const CandidateHook& on_candidate,
               const HistoryFile& kind, HistoryOutcome& out) {
  std::vector<HistoryOutcome> read(parts.size());
  AtOnce(parts.size(), [&](std::size_t i) {
    const OutOfMemoryThrows out_of_memory_throws;
    try {
      const std::size_t size = todays.record_size();
      RecordReader reader(file, size, parts[i]);
      ScanRecords(reader, parts[i].start / size, todays, on_candidate, kind, read[i]);
    } catch (const std::bad_alloc&) {
      read[i] = HistoryOutcome{};
      read[i].status = OutOfMemory();
    }
  });
  for (HistoryOutcome& part : read) {
    if (!part.status.ok()) {
      out.status = std::move(part.status);
      return;
    }
    out.calls.insert(out.calls.end(), std::make_move_iterator(part.calls.begin()),
                     std::make_move_iterator(part.calls.end()));
    out.sent += part.sent;
    out.received += part.received;
    out.cost += part.cost;
    if (part.cut) return;
  }
}

// Today's calls of one history file in file order, with their sums. Records of other days cost
// only the read and the date test; nothing of them is kept. Touches nothing of the run but the
// file, so that both files can be read at once; the run ends in ApplyOutcome. `on_size`, where
// given, is told the file's size as the first read took it, before the rest is read.
HistoryOutcome ReadHistory(const std::string& path, const TodaysRecords& todays, bool share_loaded,
                           const OpenHooks& hooks, const CandidateHook& on_candidate,
                           const HistoryThreads& threads, const HistoryFile& kind,
                           const std::function<void(std::uint64_t)>& on_size = {}) {
  HistoryOutcome out;
  const OutOfMemoryThrows out_of_memory_throws;
  try {
    // The run found the file at start-up: a moment without it is a mailer packing it.
    InputOpening opening =
        OpenInput(path, share_loaded, kInputOpenPauseMs, Absence::kPassing, hooks);
    out.status = OpeningStatus(opening, path, kind.read_place, kind.lookup_place);
    if (!out.status.ok()) return out;
    InputFile& file = opening.file;
    const std::size_t size = todays.record_size();
    std::optional<RecordReader> reader(std::in_place, file, size, RecordReader::kBlockBytes,
                                       RecordReader::Mode::kSnapshot);
    // The first record is read alone. In FrontDoor's layout it is the mailer's header record,
    // passed over whatever its date, and a file too short to hold it has no calls, which is no
    // error; binkd writes no header record, and its first record is a call like the others.
    const bool header = todays.header_record_first();
    const auto first = reader->Next();
    if (on_size) on_size(reader->size_taken());
    if (!first.empty()) {
      const bool first_read = header || ScanBlock(*reader, first, 0, todays, on_candidate, out);
      // A long file is read in parts at once; a short one, or one whose first record could not
      // be copied out, by this reader alone.
      const std::vector<RecordReader::Part> parts =
          first_read ? PartsToRead(file, size, reader->size_taken(), size, threads)
                     : std::vector<RecordReader::Part>{};
      if (parts.size() > 1) {
        reader.reset();  // the first part's reader reads on from the second record
        ScanParts(file, parts, todays, on_candidate, kind, out);
      } else {
        ScanRecords(*reader, 1, todays, on_candidate, kind, out);
      }
      if (!out.status.ok()) return out;
    } else if (reader->error() != 0 && !(header && reader->error() == kErrorShortRead)) {
      // Only FrontDoor's header record cut short is a file without calls.
      out.status = Status::IoError(reader->error(), kind.read_place);
      return out;
    }
    reader.reset();
    if (const HostStatus closed = file.Close(); !closed.ok())
      out.status = Status::IoError(closed.dos_error(), kind.close_place);
  } catch (const std::bad_alloc&) {
    out = HistoryOutcome{};
    out.status = OutOfMemory();
  }
  return out;
}

// Ends the run as reading the file ended it, or adds its calls and sums to the run's.
void ApplyOutcome(RunEvents& run, const std::string& path, HistoryOutcome& outcome,
                  MailCallList& calls, std::int64_t& sent, std::int64_t& received,
                  std::int64_t* cost) {
  if (!outcome.status.ok()) run.End(outcome.status.OnPath(path));
  calls = std::move(outcome.calls);
  sent += outcome.sent;
  received += outcome.received;
  if (cost) *cost += outcome.cost;
}

}  // namespace

MailCalls ReadMailCalls(RunEvents& run, std::string_view mailer_dir, std::string_view inbound_name,
                        std::string_view outbound_name, DosDate today, bool share_loaded,
                        const OpenHooks& hooks, const CandidateHook& on_candidate,
                        const HistoryThreads& threads, HistoryFormat format) {
  run.ProgressMark();
  MailCalls mail;
  MailTotals& sums = mail.Totals;
  const std::string dir(mailer_dir);
  const std::string inbound_path = dir + std::string(inbound_name);
  const std::string outbound_path = dir + std::string(outbound_name);
  const TodaysRecords todays(format, today);
  // The outbound file is read on a thread of its own while this one reads the inbound file,
  // where the run may use more than one CPU and the inbound file is long enough to be worth a
  // thread (as a part of a file must be); the two outcomes are then taken in the order of one
  // thread: everything of the inbound file (its calls, or the end of the run it meets) before
  // the outbound file's. The run ends only once both reads are over. Otherwise, and where no
  // thread can be had, the files are read in turn.
  HistoryThreads per_run = threads;
  if (per_run.cpus == 0) per_run.cpus = UsableCpus();
  if (per_run.per_file == 0) per_run.per_file = ThreadsPerHistoryFile(per_run.cpus);
  HistoryOutcome outbound;
  std::thread outbound_reader;
  const auto start_outbound = [&](std::uint64_t inbound_size) {
    if (per_run.cpus < 2 || inbound_size < per_run.min_part_bytes) return;
    const OutOfMemoryThrows out_of_memory_throws;
    try {
      outbound_reader = std::thread([&] {
        outbound = ReadHistory(outbound_path, todays, share_loaded, hooks, on_candidate, per_run,
                               kOutbound);
      });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  };
  HistoryOutcome inbound = ReadHistory(inbound_path, todays, share_loaded, hooks, on_candidate,
                                       per_run, kInbound, start_outbound);
  const bool both_at_once = outbound_reader.joinable();
  if (both_at_once) outbound_reader.join();
  ApplyOutcome(run, inbound_path, inbound, mail.InboundCalls, sums.InboundSent,
               sums.InboundReceived, nullptr);
  run.ProgressMark();
  if (!both_at_once)
    outbound =
        ReadHistory(outbound_path, todays, share_loaded, hooks, on_candidate, per_run, kOutbound);
  ApplyOutcome(run, outbound_path, outbound, mail.OutboundCalls, sums.OutboundSent,
               sums.OutboundReceived, &sums.OutboundCost);
  return mail;
}

}  // namespace tb
