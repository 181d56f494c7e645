// SPDX-License-Identifier: GPL-3.0-or-later
// Counted: a text field of fixed capacity N, held in place (as a length and N bytes), so that
// a list of rows takes no memory but its own. Storing a longer text keeps its leftmost N
// characters, which is where every cut of the report rows happens.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tb {

template <std::size_t N>
class Counted {
  static_assert(N > 0 && N <= 255, "a count of one byte, as in the stored rows");

 public:
  Counted() = default;
  explicit Counted(std::string_view text)
      : size_(static_cast<std::uint8_t>(std::min(N, text.size()))) {
    std::copy_n(text.data(), size_, bytes_.data());
  }
  // The room: the most bytes the text may have.
  static constexpr std::size_t kRoom = N;

  std::string_view view() const { return {bytes_.data(), size_}; }
  std::size_t size() const { return size_; }
  // The room's bytes: the text's, then zeros or what an earlier text left there.
  const char* data() const { return bytes_.data(); }
  bool operator==(const Counted& other) const { return view() == other.view(); }
  bool operator==(std::string_view text) const { return view() == text; }

 private:
  std::uint8_t size_ = 0;
  std::array<char, N> bytes_{};
};

}  // namespace tb
