// SPDX-License-Identifier: GPL-3.0-or-later
// The records of an input file, handed out from large reads: the same on every host, over the
// host's reads and its look at the file's size (host_files.h).
#include <algorithm>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/input_file.h"
#include "platform/system.h"

namespace tb {

RecordReader::RecordReader(InputFile& file, std::size_t record_size, std::size_t block_bytes,
                           Mode mode)
    : file_(file), record_size_(record_size == 0 ? 1 : record_size), block_bytes_(block_bytes) {
  snapshot_ = mode == Mode::kSnapshot;
}

void RecordReader::MakeBlock() {
  std::size_t bytes = block_bytes_;
  if (snapshot_) {
    const std::uint64_t to_read = (limit_ - std::min(begin_, limit_)) / kShortFileReads;
    bytes = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(to_read, std::min(kLeastBlockBytes, block_bytes_), block_bytes_));
  }
  buffer_.resize(std::max<std::size_t>(1, bytes / record_size_) * record_size_);
}

RecordReader::RecordReader(InputFile& file, std::size_t record_size, Part part)
    : RecordReader(file, record_size, kBlockBytes, Mode::kSnapshot) {
  have_limit_ = true;
  limit_ = part.end;
  begin_ = part.start;
}

bool RecordReader::CurrentSize(std::uint64_t& size) {
  if (HostStatus looked = host::SizeOf(file_.handle_, size); !looked.ok()) {
    status_ = std::move(looked);
    return false;
  }
  return true;
}

bool RecordReader::TakeSize() {
  if (have_limit_) return true;
  if (!CurrentSize(limit_)) return false;
  have_limit_ = true;
  return true;
}

// The file's size, taken once, ends inside the record at `record_start`: the mailer may be
// writing it. The size is looked at up to three times, with a pause after each look that
// does not find the record whole; a record completed meanwhile is read, nothing after it.
void RecordReader::AwaitPartialRecord(std::uint64_t record_start) {
  const std::uint64_t record_end = record_start + record_size_;
  for (int look = 0; look < kPartialRecordLooks; ++look) {
    std::uint64_t size = 0;
    if (!CurrentSize(size)) return;
    if (size >= record_end) {
      limit_ = record_end;
      return;
    }
    if (size < limit_) return;  // shortened: it ends where it now ends
    Delay(kPartialRecordPauseMs);
  }
}

// The file was cut shorter under the reader: it ends where it now ends (never past the size
// taken), with error 100 when that is inside a record, which the mailer may still be writing:
// the size is looked at again, as for a last record that was partial at the first read. The
// caller has left in the block only what may still be handed out.
void RecordReader::EndCut() {
  at_end_ = true;
  cut_ = true;
  auto inside_a_record = [&](std::uint64_t size) {
    const std::uint64_t end = std::min(size, limit_);
    return end % record_size_ != 0 && size < (end / record_size_ + 1) * record_size_;
  };
  for (int look = 0; look < kPartialRecordLooks; ++look) {
    std::uint64_t size = 0;
    if (!CurrentSize(size) || !inside_a_record(size)) return;
    Delay(kPartialRecordPauseMs);
  }
  status_ = HostStatus::Failed(kErrorShortRead);
}

bool RecordReader::Refill() {
  if (snapshot_ && !TakeSize()) return false;
  if (buffer_.size == 0) MakeBlock();
  // Whatever is left is less than a record; it moves to the front and the read completes it.
  const std::size_t left = filled_ - position_;
  if (left > 0) std::memmove(buffer_.data(), buffer_.data() + position_, left);
  position_ = 0;
  filled_ = left;
  std::span<std::uint8_t> room = buffer_.span().subspan(left);
  if (snapshot_) {
    // Never past the size taken at the first read. When that ends inside a record, the whole
    // records are read first, and the last one is waited for once the reads reach it.
    const std::uint64_t at = begin_ + read_;
    std::uint64_t end = limit_;
    if (limit_ % record_size_ != 0 && !awaited_) {
      const std::uint64_t last_start = limit_ - limit_ % record_size_;
      if (at < last_start) {
        end = last_start;
      } else {
        awaited_ = true;
        AwaitPartialRecord(last_start);
        end = limit_;
      }
    }
    room = room.first(
        static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), end - std::min(at, end))));
  }
  std::size_t n = 0;
  if (HostStatus read = snapshot_ ? file_.ReadAt(room, begin_ + read_, n) : file_.Read(room, n);
      !read.ok()) {
    status_ = std::move(read);
    return false;
  }
  read_ += n;
  filled_ += n;
  if (n < room.size() || (snapshot_ && begin_ + read_ >= limit_)) {
    at_end_ = true;
    if (snapshot_ && begin_ + read_ < limit_) {
      // Shortened since the size was taken: the whole records read are handed out, no more.
      const std::size_t partial = filled_ % record_size_;
      filled_ -= partial;
      read_ -= partial;
      EndCut();
    }
  }
  return true;
}

std::size_t RecordReader::CopyOut(std::span<const std::uint8_t* const> starts, std::size_t each,
                                  std::uint8_t* to) {
  if (starts.empty()) return 0;
  for (std::size_t k = 0; k < starts.size(); ++k) std::memcpy(to + k * each, starts[k], each);
  if (!snapshot_) return starts.size();
  // The block was read while the mailer may have been writing the file, so a run may hold half
  // old and half new bytes: the runs are read again (in one read from the first to the last)
  // until a read agrees with the copies, so that each is one version of itself. A run that the
  // file no longer holds whole was cut or is being appended again after a pack: the file ends
  // there, as a file cut shorter does.
  const std::uint64_t block_at = begin_ + read_ - filled_;  // file offset of the block
  auto offset_of = [&](std::size_t k) {
    return block_at + static_cast<std::uint64_t>(starts[k] - buffer_.data());
  };
  const std::uint64_t first = offset_of(0);
  const auto span = static_cast<std::size_t>(offset_of(starts.size() - 1) + each - first);
  if (again_.size < span) again_.resize(span);
  for (int read = 0; read < kStableCopyTries; ++read) {
    std::size_t got = 0;
    if (HostStatus again = file_.ReadAt(again_.span().first(span), first, got); !again.ok()) {
      status_ = std::move(again);
      at_end_ = true;
      position_ = filled_;
      return 0;
    }
    bool changed = false;
    std::size_t whole = 0;
    for (; whole < starts.size() &&
           offset_of(whole) + each <= first + static_cast<std::uint64_t>(got);
         ++whole) {
      const std::uint8_t* now = again_.data() + (offset_of(whole) - first);
      std::uint8_t* copy = to + whole * each;
      if (std::memcmp(copy, now, each) != 0) {
        std::memcpy(copy, now, each);
        changed = true;
      }
    }
    if (whole < starts.size()) {
      position_ = filled_;
      EndCut();
      return status_.ok() ? whole : 0;
    }
    if (!changed) break;
  }
  return starts.size();
}

bool RecordReader::CopyOut(std::span<const std::uint8_t> from, std::uint8_t* to) {
  if (from.empty()) return true;
  const std::uint8_t* const start = from.data();
  return CopyOut(std::span(&start, 1), from.size(), to) == 1;
}

bool RecordReader::HaveRecord() {
  if (!status_.ok()) return false;
  if (filled_ - position_ >= record_size_) return true;
  if (!at_end_ && !Refill()) return false;
  if (!status_.ok()) return false;
  if (filled_ - position_ >= record_size_) return true;
  // The end of the file: a clean one, or a last record cut short.
  if (filled_ > position_) status_ = HostStatus::Failed(kErrorShortRead);
  position_ = filled_;
  return false;
}

std::span<const std::uint8_t> RecordReader::Next() {
  if (!HaveRecord()) return {};
  const std::span<const std::uint8_t> record(buffer_.data() + position_, record_size_);
  position_ += record_size_;
  return record;
}

std::span<const std::uint8_t> RecordReader::NextRecords() {
  if (!HaveRecord()) return {};
  const std::size_t whole = (filled_ - position_) / record_size_ * record_size_;
  const std::span<const std::uint8_t> records(buffer_.data() + position_, whole);
  position_ += whole;
  return records;
}

}  // namespace tb
