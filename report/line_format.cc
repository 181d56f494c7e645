// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/line_format.h"

#include <initializer_list>
#include <span>
#include <string>

#include "base/text.h"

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

class LineWriter final : public FormatWriter {
 public:
  LineWriter(TextFile& file, const LineStyle& style) : file_(file), style_(style) {}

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
  void CallerRow(const CallerEntry&, const CallerColumns& c) override {
    Line({{c.name.view(), Tone::kCallerName},
          {" "},
          {c.line.view(), Tone::kCallerLine},
          {"  "},
          {c.baud.view(), Tone::kCallerBaud},
          {"    "},
          {c.log_on.view(), Tone::kCallerLogOn},
          {"  "},
          {c.log_off.view()},
          {"   "},
          {c.times.view(), Tone::kCallerTimes},
          {"  "},
          {c.city.view(), Tone::kCallerCity}});
  }

  // Sent before Received, as the column header has them.
  void MailRow(const MailCallEntry&, const MailColumns& c) override {
    const bool with_cost = kind_ == PageKind::kOutbound;
    const Piece pieces[] = {{c.time.view(), Tone::kCallTime},
                            {"  "},
                            {c.address.view(), Tone::kCallAddress},
                            {"  "},
                            {c.system.view(), Tone::kCallSystem},
                            {"  "},
                            {c.sent.view(), Tone::kCallAmount},
                            {"  "},
                            {c.received.view()},
                            {"  "},
                            {c.cost.view(), Tone::kCallCost}};
    Line(std::span(pieces).first(std::size(pieces) - (with_cost ? 0 : 2)));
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
  PageKind kind_ = PageKind::kCallers;
  bool last_ = false;
};

}  // namespace

std::unique_ptr<FormatWriter> MakeLineWriter(TextFile& file, const LineStyle& style) {
  return std::make_unique<LineWriter>(file, style);
}

}  // namespace tb
