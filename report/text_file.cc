// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/text_file.h"

#include <cstring>

#include "base/text.h"

namespace tb {

// Hands an empty buffer and an ok status to the calls that follow; a failed creation is kept in
// the status, and Hand and Close then leave the output alone.
void TextFile::Create(std::string_view path_text) {
  used_ = 0;
  status_ = {};
  if (const HostStatus created = output_.Create(path_text); !created.ok())
    Failed(created.dos_error(), FileOperation::kCreate);
}

void TextFile::WriteOver(std::string_view text) {
  while (!text.empty() && status_.ok()) {
    // A full buffer goes out only when more text follows. With 4000 bytes held, a text of 200 puts
    // in 96, hands over 4096 and leaves 104 in the buffer.
    if (used_ == kBufferSize) {
      Hand(FileOperation::kWrite);
      if (!status_.ok()) return;
    }
    const std::size_t room = kBufferSize - used_;
    const std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(buffer_.data() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void TextFile::WriteNumber(std::int64_t value) {
  Write(NumStr(value));
}

void TextFile::EndLine() {
  Write("\r\n");
}

void TextFile::Flush() {
  Hand(FileOperation::kFlush);
}

void TextFile::Synced(int error) {
  if (error != 0) Failed(error, FileOperation::kSync);
}

// Hands nothing over itself: bytes still in the buffer need a Flush before this.
void TextFile::Close() {
  if (!status_.ok()) return;
  if (const HostStatus closed = output_.Close(); !closed.ok())
    Failed(closed.dos_error(), FileOperation::kClose);
}

void TextFile::Hand(FileOperation operation) {
  if (used_ == 0 || !status_.ok()) return;
  const HostStatus written = output_.Write(std::string_view(buffer_.data(), used_));
  used_ = 0;
  if (!written.ok()) Failed(written.dos_error(), operation);
}

void TextFile::Failed(int dos_error, FileOperation operation) {
  // A later failure must not replace the first, whose place the report names.
  if (status_.ok()) status_ = Status::IoError(dos_error, PlaceOf(operation));
}

}  // namespace tb
