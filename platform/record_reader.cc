// SPDX-License-Identifier: GPL-3.0-or-later
// The part of RecordReader that is the same on every host: the buffered reads, the size taken
// at the first read of a history file, the looks for a partial last record, and the records
// handed out. The host's input_file.cc has the rest (the file's size, the mapped windows).
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dos_error.h"
#include "platform/input_file.h"
#include "platform/system.h"

namespace tb {

RecordReader::RecordReader(InputFile& file, std::size_t record_size, Part part)
    : RecordReader(file, record_size, kBlockBytes, Mode::kMapped) {
  have_limit_ = true;
  limit_ = part.end;
  begin_ = part.start;
  offset_ = part.start;  // where the first window starts from
  window_bytes_ = kPartWindowBytes;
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

bool RecordReader::RefillBuffered() {
  // Whatever is left is less than a record; it moves to the front and the read completes it.
  const std::size_t left = filled_ - position_;
  if (left > 0) std::memmove(buffer_.data(), buffer_.data() + position_, left);
  position_ = 0;
  filled_ = left;
  std::span<std::uint8_t> room = buffer_.span().subspan(left);
  if (snapshot_) {
    // Never past the size taken at the first read; its last record may be completed meanwhile.
    if (!TakeSize()) return false;
    const std::uint64_t at = begin_ + read_;
    if (limit_ - std::min(at, limit_) < room.size()) {
      if (limit_ % record_size_ != 0 && !awaited_) {
        awaited_ = true;
        AwaitPartialRecord(limit_ - limit_ % record_size_);
      }
      room = room.first(static_cast<std::size_t>(
          std::min<std::uint64_t>(room.size(), limit_ - std::min(at, limit_))));
    }
  }
  int dos_error = 0;
  const long n =
      snapshot_ ? file_.ReadAt(room, begin_ + read_, dos_error) : file_.Read(room, dos_error);
  if (n < 0) {
    error_ = dos_error;
    return false;
  }
  read_ += static_cast<std::uint64_t>(n);
  filled_ += static_cast<std::size_t>(n);
  if (filled_ < buffer_.size) {
    at_end_ = true;
    if (snapshot_ && begin_ + read_ < limit_) cut_ = true;  // shortened since the size was taken
  }
  return true;
}

// A block read while the mailer writes the file may hold a record half old and half new: the
// record is read again from the file until a read agrees with the copy, so that it is one
// version of it. A read that comes back short (the file was cut meanwhile) leaves the copy as
// the block had it; the reader meets the cut at its next read.
void RecordReader::CopyOutBuffered(std::span<const std::uint8_t> from, std::uint8_t* to) {
  if (from.empty()) return;
  std::memcpy(to, from.data(), from.size());
  if (!snapshot_) return;
  const std::uint64_t at =
      begin_ + read_ - filled_ + static_cast<std::uint64_t>(from.data() - buffer_.data());
  std::vector<std::uint8_t> again(from.size());
  for (int read = 0; read < kStableCopyTries; ++read) {
    int dos_error = 0;
    if (file_.ReadAt(again, at, dos_error) != static_cast<long>(again.size())) return;
    if (std::memcmp(again.data(), to, again.size()) == 0) return;
    std::memcpy(to, again.data(), again.size());
  }
}

bool RecordReader::CopyOut(std::span<const std::uint8_t> from, std::uint8_t* to) {
  if (from.empty()) return true;
  const std::uint8_t* const start = from.data();
  return CopyOut(std::span(&start, 1), from.size(), to) == 1;
}

bool RecordReader::HaveRecord() {
  if (error_ != 0) return false;
  if (filled_ - position_ >= record_size_) return true;
  if (mapped_) {
    if (at_end_ || !RefillMapped()) return false;
    return HaveRecord();  // a whole record now, or the buffered reads if mapping failed
  }
  if (!at_end_ && !Refill()) return false;
  if (filled_ - position_ >= record_size_) return true;
  // The end of the file: a clean one, or a last record cut short.
  if (filled_ > position_) error_ = kErrorShortRead;
  position_ = filled_;
  return false;
}

std::span<const std::uint8_t> RecordReader::Next() {
  if (!HaveRecord()) return {};
  const std::span<const std::uint8_t> record(data_ + position_, record_size_);
  position_ += record_size_;
  return record;
}

std::span<const std::uint8_t> RecordReader::NextRecords() {
  if (!HaveRecord()) return {};
  const std::size_t whole = (filled_ - position_) / record_size_ * record_size_;
  const std::span<const std::uint8_t> records(data_ + position_, whole);
  position_ += whole;
  return records;
}

}  // namespace tb
