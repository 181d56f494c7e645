// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/text_file.h"

#include <cstring>

#include "base/text.h"

namespace tb {

void TextFile::Create(std::string_view path_text) {
  used_ = 0;
  create_error_ = output_.Create(path_text);
}

void TextFile::CheckCreated() {
  if (create_error_ != 0) failure_.Fail(create_error_, PlaceOf(FileOperation::kCreate));
}

void TextFile::Write(std::string_view text) {
  while (!text.empty()) {
    if (used_ == kBufferSize) Hand(FileOperation::kWrite);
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

void TextFile::CheckSynced(int error) {
  if (error != 0) failure_.Fail(error, PlaceOf(FileOperation::kSync));
}

void TextFile::Close() {
  if (const int error = output_.Close()) failure_.Fail(error, PlaceOf(FileOperation::kClose));
}

void TextFile::Hand(FileOperation operation) {
  if (used_ == 0) return;
  const int error = output_.Write(std::string_view(buffer_.data(), used_));
  used_ = 0;
  if (error != 0) failure_.Fail(error, PlaceOf(operation));
}

}  // namespace tb
