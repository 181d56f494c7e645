// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/line_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>

#include "base/counted.h"
#include "base/text.h"
#include "report/row_columns.h"

namespace tb {
namespace {

constexpr std::size_t kPageWidth = 79;
constexpr std::string_view kTotalsLabel = "Totals for Today:";
constexpr std::size_t kTotalsGap = 33;
constexpr std::size_t kAmountWidth = 10;
constexpr std::size_t kCostWidth = 7;
constexpr std::size_t kNoCallsIndent = 30;

std::string_view ColumnHeader(PageKind kind) {
  switch (kind) {
    case PageKind::kCallers:
      return "Name                 Line  BaudRate  LogOn  LogOff  Times Location";
    case PageKind::kInbound:
      return "Time   Net/Node        System                           Sent    Received";
    case PageKind::kOutbound:
      break;
  }
  return "Time   Net/Node        System                           Sent    Received   Cost";
}

// A sum right-justified in its column; a wider sum is written whole and pushes the rest right.
std::string Amount(std::int64_t sum, std::size_t width) {
  return PadLeft(NumStr(sum), width);
}

// A piece of a line: its text and its tone.
struct Piece {
  std::string_view text;
  Tone tone = Tone::kKeep;
};

// The pieces of a row, each with its tone, to a sink: Field (a column, with its tone), Gap (blanks
// that keep the colour) and End (the line end).
template <typename Sink>
constexpr void RowPieces(Sink& sink, const CallerColumns& c, bool) {
  sink.Field(c.name, Tone::kCallerName);
  sink.Gap(" ");
  sink.Field(c.line, Tone::kCallerLine);
  sink.Gap("  ");
  sink.Field(c.baud, Tone::kCallerBaud);
  sink.Gap("    ");
  sink.Field(c.log_on, Tone::kCallerLogOn);
  sink.Gap("  ");
  sink.Field(c.log_off, Tone::kKeep);
  sink.Gap("   ");
  sink.Field(c.times, Tone::kCallerTimes);
  sink.Gap("  ");
  sink.Field(c.city, Tone::kCallerCity);
  sink.End();
}

template <typename Sink>
constexpr void RowPieces(Sink& sink, const MailColumns& c, bool with_cost) {
  sink.Field(c.time, Tone::kCallTime);
  sink.Gap("  ");
  sink.Field(c.address, Tone::kCallAddress);
  sink.Gap("  ");
  sink.Field(c.system, Tone::kCallSystem);
  sink.Gap("  ");
  sink.Field(c.sent, Tone::kCallAmount);
  sink.Gap("  ");
  sink.Field(c.received, Tone::kKeep);
  if (with_cost) {
    sink.Gap("  ");
    sink.Field(c.cost, Tone::kCallCost);
  }
  sink.End();
}

// The tone sequences of a style as rooms of a fixed size, for rows put straight into the
// file's buffer; a style with a longer sequence has its rows written piece by piece.
constexpr std::size_t kToneRoom = 16;
struct ToneRoom {
  std::array<char, kToneRoom> bytes{};
  std::size_t size = 0;
};

// The most bytes a row may take: every field's and tone's room, the gaps and the line end.
class RowRoom {
 public:
  template <std::size_t N>
  constexpr void Field(const Counted<N>&, Tone) {
    bytes += kToneRoom + N;
  }
  template <std::size_t N>
  constexpr void Gap(const char (&)[N]) {
    bytes += N - 1;
  }
  constexpr void End() { bytes += 2; }

  std::size_t bytes = 0;
};

template <typename Columns>
constexpr std::size_t RoomOfRow() {
  RowRoom room;
  RowPieces(room, Columns{}, true);
  return room.bytes;
}

// A row put into the room at the end of the file's buffer: each field and each tone copied in
// as many bytes as its room has (a copy of a size known here, without a call), the end then
// moved on by its own size, so that the next piece writes over the rest.
class RowInRoom {
 public:
  RowInRoom(char* at, const std::array<ToneRoom, kToneCount>& tones) : at_(at), tones_(tones) {}

  template <std::size_t N>
  void Field(const Counted<N>& field, Tone tone) {
    const ToneRoom& sequence = tones_[static_cast<std::size_t>(tone)];
    std::memcpy(at_, sequence.bytes.data(), kToneRoom);
    at_ += sequence.size;
    std::memcpy(at_, field.data(), N);
    at_ += field.size();
  }
  template <std::size_t N>
  void Gap(const char (&blanks)[N]) {
    std::memcpy(at_, blanks, N - 1);
    at_ += N - 1;
  }
  void End() {
    std::memcpy(at_, "\r\n", 2);
    at_ += 2;
  }
  char* end() const { return at_; }

 private:
  char* at_;
  const std::array<ToneRoom, kToneCount>& tones_;
};

class LineWriter final : public FormatWriter {
 public:
  LineWriter(TextFile& file, const LineStyle& style) : file_(file), style_(style) {
    for (std::size_t tone = 0; tone < kToneCount; ++tone) {
      const std::string_view sequence = style.tones[tone];
      if (sequence.size() > kToneRoom) {
        rows_in_room_ = false;
        continue;
      }
      std::copy(sequence.begin(), sequence.end(), tone_rooms_[tone].bytes.begin());
      tone_rooms_[tone].size = sequence.size();
    }
  }

  void PageStart(const PageHead& head) override {
    kind_ = head.kind;
    last_ = head.last;
    file_.Write(style_.page_start);
    Put({head.heading, Tone::kHeading});
    file_.Write(style_.heading_end);
    file_.EndLine();
    Line({{CenterText(head.title, kPageWidth), Tone::kTitle}});
    Line({{CenterWith(RepeatChar(style_.rule, head.title.size()), ' ', kPageWidth),
           Tone::kUnderline}});
    file_.EndLine();
    Line({{ColumnHeader(kind_), Tone::kColumnHeader}});
    Line({{RepeatChar(style_.rule, kPageWidth), Tone::kRule}});
  }

  // The fields with fixed gaps of blanks between them.
  void CallerRow(const CallerEntry&, const CallerColumns& c) override { Row(c, true); }

  // Sent before Received, as the column header has them.
  void MailRow(const MailCallEntry&, const MailColumns& c) override {
    Row(c, kind_ == PageKind::kOutbound);
  }

  void Totals(const PageTotals& totals) override {
    const bool outbound = kind_ == PageKind::kOutbound;
    std::string sums =
        Amount(totals.sent, kAmountWidth) + "  " + Amount(totals.received, kAmountWidth);
    if (outbound) sums += Amount(totals.cost, kCostWidth);
    file_.EndLine();
    Line({{kTotalsLabel, Tone::kTotalsLabel},
          {Spaces(kTotalsGap)},
          {sums, outbound ? Tone::kTotalsSums : Tone::kKeep}});
  }

  void Count(std::size_t count) override {
    file_.EndLine();
    Line({{"Total of ", Tone::kCountWords},
          {NumStr(static_cast<std::int64_t>(count)), Tone::kCountNumber},
          {" call(s) today.", Tone::kCountWords}});
  }

  void NoCalls(std::string_view notice) override {
    file_.EndLine();
    Line({{Spaces(kNoCallsIndent) + std::string(notice), Tone::kNotice}});
  }

  void PageEnd() override {
    file_.EndLine();
    Line({{"Press ", Tone::kPrompt},
          {"[ENTER]", Tone::kPromptKey},
          {" To Continue:\x01", Tone::kPromptAfterKey}});
    if (last_) return;
    file_.EndLine();
    file_.EndLine();
  }

 private:
  // The pieces of a row one by one through the file's buffer.
  class RowByPieces {
   public:
    explicit RowByPieces(LineWriter& writer) : writer_(writer) {}
    template <std::size_t N>
    void Field(const Counted<N>& field, Tone tone) {
      writer_.Put({field.view(), tone});
    }
    template <std::size_t N>
    void Gap(const char (&blanks)[N]) {
      writer_.file_.Write(std::string_view(blanks, N - 1));
    }
    void End() { writer_.file_.EndLine(); }

   private:
    LineWriter& writer_;
  };

  // A row straight into the buffer where its longest form fits there, else piece by piece: the
  // same bytes, and the buffer handed to the system at the same ones.
  template <typename Columns>
  void Row(const Columns& columns, bool with_cost) {
    static constexpr std::size_t kRoom = RoomOfRow<Columns>();
    if (char* room = rows_in_room_ ? file_.Room(kRoom) : nullptr) {
      RowInRoom row(room, tone_rooms_);
      RowPieces(row, columns, with_cost);
      file_.Took(row.end());
      return;
    }
    RowByPieces row(*this);
    RowPieces(row, columns, with_cost);
  }

  void Put(const Piece& piece) {
    const std::string_view before = style_.tones[static_cast<std::size_t>(piece.tone)];
    if (!before.empty()) file_.Write(before);
    file_.Write(piece.text);
  }
  void Line(std::span<const Piece> pieces) {
    for (const Piece& piece : pieces) Put(piece);
    file_.EndLine();
  }
  void Line(std::initializer_list<Piece> pieces) { Line(std::span(pieces.begin(), pieces.size())); }

  TextFile& file_;
  const LineStyle& style_;
  std::array<ToneRoom, kToneCount> tone_rooms_{};
  bool rows_in_room_ = true;
  PageKind kind_ = PageKind::kCallers;
  bool last_ = false;
};

}  // namespace

std::unique_ptr<FormatWriter> MakeLineWriter(TextFile& file, const LineStyle& style) {
  return std::make_unique<LineWriter>(file, style);
}

}  // namespace tb
