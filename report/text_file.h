// SPDX-License-Identifier: GPL-3.0-or-later
// A report file as the report writer sees it: text, whole numbers and CR LF line ends go into a
// 4096-byte buffer, which reaches the system when it is full and at each explicit flush. Behind it
// is a temporary file beside the named file (platform/output_file.h) that takes the name only when
// the writer commits the report files together.
//
// A failure is kept as the file's status, which its owner looks at after each step; the file
// does nothing more once it has failed, so that no system call follows the one that failed.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/failure.h"
#include "base/place.h"
#include "platform/output_file.h"

namespace tb {

class TextFile {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  // format: the number of the report format whose file this is, which gives the places of its
  // failures (ReportFilePlace).
  explicit TextFile(std::uint32_t format) : format_(format) {}
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Creates the file for the path text.
  void Create(std::string_view path_text);

  void Write(std::string_view text) {
    if (text.size() <= kBufferSize - used_) {
      std::copy(text.begin(), text.end(), buffer_.data() + used_);
      used_ += text.size();
    } else {
      WriteOver(text);
    }
  }
  // Room for at most `bytes` bytes at the end of the buffer, where they fit without handing
  // the buffer to the system; else nullptr (then the text goes in by Write, so that the buffer
  // reaches the system at the same bytes as ever). What is put there counts once Took is told
  // where it ends.
  char* Room(std::size_t bytes) {
    return bytes <= kBufferSize - used_ ? buffer_.data() + used_ : nullptr;
  }
  void Took(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
  void WriteNumber(std::int64_t value);
  // CR LF.
  void EndLine();
  // Hands the buffer to the system.
  void Flush();
  // Takes the result of the sync that made what was handed to the system reach the disk
  // (platform/output_file.h, SyncOutputFiles): 0 or its DOS error.
  void Synced(int error);
  void Close();

  // The first failure of the operations above, at the place of the operation that met it. Once
  // the file has failed, every operation does nothing.
  const Status& status() const { return status_; }

  OutputFile& output() { return output_; }
  Place PlaceOf(FileOperation operation) const { return ReportFilePlace(format_, operation); }

 private:
  // A write that fills the buffer: what fits, the buffer handed to the system, the rest.
  void WriteOver(std::string_view text);
  void Hand(FileOperation operation);
  void Failed(int dos_error, FileOperation operation);

  std::uint32_t format_;
  OutputFile output_;
  Status status_;
  std::array<char, kBufferSize> buffer_{};
  std::size_t used_ = 0;
};

}  // namespace tb
