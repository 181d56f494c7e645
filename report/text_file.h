// SPDX-License-Identifier: GPL-3.0-or-later
// A report file as the report writer sees it: text, whole numbers and CR LF line ends go into a
// 4096-byte buffer, which reaches the system when it is full and at each explicit flush. Behind it
// is a temporary file beside the named file (platform/output_file.h) that takes the name only when
// the writer commits the report files together.
//
// A file never returns an error: a failure goes to the owner's failure routine, which removes
// the temporaries and ends the run with the run-time error of the failure's place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/place.h"
#include "platform/output_file.h"

namespace tb {

// Ends the run for a failed report-file operation. Never returns.
class FailureRoutine {
 public:
  [[noreturn]] virtual void Fail(int dos_error, Place place) = 0;

 protected:
  ~FailureRoutine() = default;
};

class TextFile {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  // format: the number of the report format whose file this is, which gives the places of its
  // failures (ReportFilePlace).
  TextFile(std::uint32_t format, FailureRoutine& failure) : format_(format), failure_(failure) {}
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Creates the file for the path text. A failure is kept, not reported: the owner tests it
  // with CheckCreated once both files have been created.
  void Create(std::string_view path_text);
  // Ends the run with the create error, if the create failed.
  void CheckCreated();

  void Write(std::string_view text);
  void WriteNumber(std::int64_t value);
  // CR LF.
  void EndLine();
  // Hands the buffer to the system.
  void Flush();
  // Ends the run with the error of the sync that made what was handed to the system reach the
  // disk (platform/output_file.h, SyncOutputFiles), if it failed.
  void CheckSynced(int error);
  void Close();

  OutputFile& output() { return output_; }
  Place PlaceOf(FileOperation operation) const { return ReportFilePlace(format_, operation); }

 private:
  void Hand(FileOperation operation);

  std::uint32_t format_;
  FailureRoutine& failure_;
  OutputFile output_;
  int create_error_ = 0;
  std::array<char, kBufferSize> buffer_{};
  std::size_t used_ = 0;
};

}  // namespace tb
