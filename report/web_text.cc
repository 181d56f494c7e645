// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/web_text.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "base/text.h"
#include "platform/cp437.h"

namespace tb {
namespace {

// What one byte of a field becomes, made once for all 256 bytes.
struct Encoded {
  // Six bytes hold the longest encoding, "&quot;". The length also sets how much AppendEncoded
  // copies for each byte and how much room it reserves.
  std::array<char, 6> bytes{};
  std::uint8_t size = 0;
  constexpr std::string_view view() const { return {bytes.data(), size}; }
};

// The text may have six characters at most. The tables are made at compile time, so a longer one
// would index past the array and stop the build.
constexpr Encoded Literal(std::string_view text) {
  Encoded encoded;
  for (char c : text) encoded.bytes[encoded.size++] = c;
  return encoded;
}

// A field's byte as shown (ShownChar), then its glyph.
constexpr Encoded GlyphOf(std::size_t byte) {
  const GlyphUtf8 utf8 =
      GlyphUtf8Of(static_cast<unsigned char>(ShownChar(static_cast<char>(byte))));
  Encoded encoded;
  for (; encoded.size < utf8.size; ++encoded.size)
    encoded.bytes[encoded.size] = utf8.bytes[encoded.size];
  return encoded;
}

constexpr std::array<Encoded, 256> HtmlTable() {
  std::array<Encoded, 256> table{};
  // The glyphs go in for all 256 bytes first and the escapes replace five of them after; the other
  // way round the loop would overwrite the escapes.
  for (std::size_t byte = 0; byte < 256; ++byte) table[byte] = GlyphOf(byte);
  table['&'] = Literal("&amp;");
  table['<'] = Literal("&lt;");
  table['>'] = Literal("&gt;");
  table['"'] = Literal("&quot;");
  table['\''] = Literal("&#39;");
  return table;
}
constexpr std::array<Encoded, 256> kHtml = HtmlTable();

constexpr std::array<Encoded, 256> JsonTable() {
  std::array<Encoded, 256> table{};
  for (std::size_t byte = 0; byte < 256; ++byte) table[byte] = GlyphOf(byte);
  // These two are enough: JSON also forbids raw control characters in a string, but GlyphOf has
  // already turned those bytes into '?'.
  table['"'] = Literal("\\\"");
  table['\\'] = Literal("\\\\");
  return table;
}
constexpr std::array<Encoded, 256> kJson = JsonTable();

// Whether each byte's encoding in the table is the byte itself.
constexpr std::array<bool, 256> ItselfIn(const std::array<Encoded, 256>& table) {
  std::array<bool, 256> itself{};
  // Both tests are needed. '&' fails in the HTML table by its size of five; a control byte has a
  // one-byte encoding, '?', but that is not the byte itself, so it must go through the table too.
  for (std::size_t byte = 0; byte < 256; ++byte)
    itself[byte] =
        table[byte].size == 1 && static_cast<unsigned char>(table[byte].bytes[0]) == byte;
  return itself;
}
constexpr std::array<bool, 256> kHtmlItself = ItselfIn(kHtml);
constexpr std::array<bool, 256> kJsonItself = ItselfIn(kJson);

// Each byte's encoding: the bytes up to the first that does not stand for itself at once (most
// fields are such bytes only), the rest written in place, room for the longest encodings first
// and the rest cut off after.
void AppendEncoded(std::string& out, std::string_view cp437, const std::array<Encoded, 256>& table,
                   const std::array<bool, 256>& itself) {
  std::size_t plain = 0;
  while (plain < cp437.size() && itself[static_cast<unsigned char>(cp437[plain])]) ++plain;
  out.append(cp437.data(), plain);
  if (plain == cp437.size()) return;
  const std::string_view rest = cp437.substr(plain);
  const std::size_t at = out.size();
  // Six bytes for each byte left, the most it can become. For "a<b" in HTML, "a" is appended as it
  // is, "<b" gets room for 12 bytes and uses 5, and the last resize leaves "a&lt;b".
  out.resize(at + rest.size() * std::tuple_size_v<decltype(Encoded::bytes)>);
  char* end = out.data() + at;
  for (const char c : rest) {
    // The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative
    // index.
    const Encoded& encoded = table[static_cast<unsigned char>(c)];
    // Copies all six bytes whatever the encoding's size, so the length is a constant. The surplus
    // is overwritten by the next encoding or cut off at the end, and it stays within the room
    // because each step moves on by six at most.
    std::memcpy(end, encoded.bytes.data(), encoded.bytes.size());
    end += encoded.size;
  }
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// A decimal digit, for numbers of two digits (a date's, a time's: below 100).
constexpr char Digit(unsigned value) {
  // The remainder keeps the result a digit but hides a number that is too large: 123 passed as
  // tens and units would come out as "23".
  return static_cast<char>('0' + value % 10);
}

// The width is a minimum, filled with zeros in front: 5 in width 2 gives "05", while 123 stays
// "123".
void AppendDigits(std::string& out, unsigned value, std::size_t width) {
  char digits[16];
  const auto size =
      static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  out.append(size < width ? width - size : 0, '0');
  out.append(digits, size);
}

}  // namespace

void AppendHtmlText(std::string& out, std::string_view cp437) {
  AppendEncoded(out, cp437, kHtml, kHtmlItself);
}

void AppendJsonString(std::string& out, std::string_view cp437) {
  out += '"';
  AppendEncoded(out, cp437, kJson, kJsonItself);
  out += '"';
}

bool IsRealDate(DosDate date) {
  // The month is checked here before it serves as an index into kDays below.
  if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1)
    return false;
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 1996 and 2000 are leap years, 1900 is not: a century year counts only when 400 divides it.
  const bool leap = date.year % 4 == 0 && (date.year % 100 != 0 || date.year % 400 == 0);
  return date.day <= kDays[date.month - 1] + (date.month == 2 && leap ? 1 : 0);
}

bool IsRealTimeOfDay(unsigned hour, unsigned minute) {
  return hour < 24 && minute < 60;
}

void AppendDate(std::string& out, DosDate date) {
  // The year is padded to four digits, so year 994 gives "0994"; the upper limit of 9999 in
  // IsRealDate keeps it from growing wider.
  AppendDigits(out, date.year, 4);
  const char rest[] = {'-', Digit(date.month / 10), Digit(date.month % 10),
                       '-', Digit(date.day / 10),   Digit(date.day % 10)};
  out.append(rest, sizeof rest);
}

void AppendLocalDateTime(std::string& out, DosDate date, unsigned hour, unsigned minute,
                         unsigned second) {
  AppendDate(out, date);
  const char time[] = {'T', Digit(hour / 10),   Digit(hour % 10),
                       ':', Digit(minute / 10), Digit(minute % 10),
                       ':', Digit(second / 10), Digit(second % 10)};
  out.append(time, sizeof time);
}

void AppendMoment(std::string& out, const LocalMoment& moment) {
  const LocalClockTime& clock = moment.clock;
  AppendLocalDateTime(out, {clock.year, clock.month, clock.day}, clock.hour, clock.minute,
                      clock.second);
  const std::int32_t offset = moment.utc_offset_minutes;
  out += offset < 0 ? '-' : '+';
  // The sign is written already, so hours and minutes are split from the magnitude. An offset of
  // -210 gives "-03:30"; dividing the negative number would put a sign into each part. Zero comes
  // out as "+00:00".
  const auto magnitude = static_cast<unsigned>(offset < 0 ? -offset : offset);
  AppendDigits(out, magnitude / 60, 2);
  out += ':';
  AppendDigits(out, magnitude % 60, 2);
}

}  // namespace tb
