// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/row_columns.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace tb {
namespace {

// A short text built in place: texts, characters and whole numbers in decimal, each put after
// the last. N holds the longest text a field is made from.
template <std::size_t N>
class InPlace {
 public:
  InPlace& Add(std::string_view text) {
    size_ += static_cast<std::size_t>(std::copy(text.begin(), text.end(), end()) - end());
    return *this;
  }
  InPlace& Add(char c) {
    bytes_[size_++] = c;
    return *this;
  }
  InPlace& AddNumber(std::int64_t value) {
    size_ = static_cast<std::size_t>(std::to_chars(end(), bytes_.data() + N, value).ptr -
                                     bytes_.data());
    return *this;
  }
  // The number with a "0" before it when it has one digit.
  InPlace& AddTwoDigits(std::uint16_t value) {
    if (value < 10) Add('0');
    return AddNumber(value);
  }
  std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  char* end() { return bytes_.data() + size_; }

  std::array<char, N> bytes_;
  std::size_t size_ = 0;
};

// The longest decimal text of a 64-bit number, its sign included.
constexpr std::size_t kNumberRoom = 20;

InPlace<kNumberRoom> Number(std::int64_t value) {
  return InPlace<kNumberRoom>().AddNumber(value);
}

// The text with blanks after it up to N, then its first N characters; shown: with its control
// bytes as '?'.
template <std::size_t N>
Counted<N> LeftIn(std::string_view text, bool shown = false) {
  std::array<char, N> field;
  field.fill(' ');
  const std::size_t n = std::min(N, text.size());
  for (std::size_t i = 0; i < n; ++i) field[i] = shown ? ShownChar(text[i]) : text[i];
  return Counted<N>(std::string_view(field.data(), N));
}

// Blanks up to N, then the text; its first N characters when it is longer.
template <std::size_t N>
Counted<N> RightIn(std::string_view text) {
  if (text.size() >= N) return Counted<N>(text);
  std::array<char, N> field;
  field.fill(' ');
  std::copy(text.begin(), text.end(), field.end() - text.size());
  return Counted<N>(std::string_view(field.data(), N));
}

// The text with its control bytes as '?', its first N characters, not padded.
template <std::size_t N>
Counted<N> ShownIn(std::string_view text) {
  std::array<char, N> field;
  const std::size_t n = std::min(N, text.size());
  for (std::size_t i = 0; i < n; ++i) field[i] = ShownChar(text[i]);
  return Counted<N>(std::string_view(field.data(), n));
}

// "Local  " cut to the six characters of the column.
constexpr std::string_view kLocalBaud = "Local  ";

}  // namespace

CallerColumns CallerColumnsOf(const CallerEntry& entry) {
  CallerColumns columns;
  columns.name = LeftIn<21>(entry.Name.view(), true);
  columns.line = LeftIn<3>(Number(entry.Line).view());
  columns.baud = entry.Baud == 0 ? Counted<6>(kLocalBaud) : LeftIn<6>(Number(entry.Baud).view());
  columns.log_on = ShownIn<5>(entry.LogOn.view());
  columns.log_off = ShownIn<5>(entry.LogOff.view());
  columns.times = LeftIn<4>(Number(entry.Times).view());
  columns.city = LeftIn<21>(entry.City.view(), true);
  return columns;
}

MailColumns MailColumnsOf(const MailCallEntry& entry, bool with_cost) {
  MailColumns columns;
  columns.time =
      Counted<5>(InPlace<16>().AddTwoDigits(entry.Hour).Add(':').AddTwoDigits(entry.Minute).view());
  InPlace<32> address;
  address.AddNumber(entry.Zone).Add(':').AddNumber(entry.Net).Add('/').AddNumber(entry.Node);
  if (entry.Point != 0) address.Add('.').AddNumber(entry.Point);
  columns.address = LeftIn<14>(address.view());
  columns.system = LeftIn<25>(entry.SystemName.view(), true);
  columns.sent = RightIn<10>(Number(entry.Sent).view());
  columns.received = RightIn<10>(Number(entry.Received).view());
  if (with_cost) columns.cost = RightIn<5>(Number(entry.Cost).view());
  return columns;
}

}  // namespace tb
