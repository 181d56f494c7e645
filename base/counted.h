// SPDX-License-Identifier: GPL-3.0-or-later
// Counted: a text field of fixed capacity N. Storing a longer text keeps its leftmost N
// characters, which is where every cut of the report rows happens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tb {

template <std::size_t N>
class Counted {
 public:
  Counted() = default;
  explicit Counted(std::string_view text) : text_(text.substr(0, N)) {}
  std::string_view view() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool operator==(const Counted&) const = default;

 private:
  std::string text_;
};

}  // namespace tb
