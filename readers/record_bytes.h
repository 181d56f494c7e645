// SPDX-License-Identifier: GPL-3.0-or-later
// Fields of an input record, by offset: little-endian numbers and counted strings (a length
// byte, then the characters). A counted string never takes more than its room, so a damaged
// length byte cannot reach into the fields after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tb {

inline std::uint8_t U8At(std::span<const std::uint8_t> record, std::size_t offset) {
  return record[offset];
}

inline std::uint16_t U16At(std::span<const std::uint8_t> record, std::size_t offset) {
  return static_cast<std::uint16_t>(record[offset] | (record[offset + 1] << 8));
}

inline std::int32_t I32At(std::span<const std::uint8_t> record, std::size_t offset) {
  const std::uint32_t value = static_cast<std::uint32_t>(record[offset]) |
                              (static_cast<std::uint32_t>(record[offset + 1]) << 8) |
                              (static_cast<std::uint32_t>(record[offset + 2]) << 16) |
                              (static_cast<std::uint32_t>(record[offset + 3]) << 24);
  return static_cast<std::int32_t>(value);
}

// The counted string at offset: at most `room` characters, and never past the record's end.
inline std::string_view CountedViewAt(std::span<const std::uint8_t> record, std::size_t offset,
                                      std::size_t room) {
  std::size_t length = record[offset];
  if (length > room) length = room;
  const std::size_t left = record.size() - offset - 1;
  if (length > left) length = left;
  return {reinterpret_cast<const char*>(record.data() + offset + 1), length};
}
inline std::string CountedAt(std::span<const std::uint8_t> record, std::size_t offset,
                             std::size_t room) {
  return std::string(CountedViewAt(record, offset, room));
}

}  // namespace tb
