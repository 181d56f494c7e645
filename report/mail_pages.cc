// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/mail_pages.h"

#include <string>

#include "base/text.h"

namespace tb {
namespace {

// Lays out the inbound and outbound mail pages and writes them to the .ASC and .ANS files together
// through the helpers of page_frame.h. Each public function formats the day's sums, then hands
// them with its texts and call list to one shared page routine. That routine writes the frame
// around the rows and closes with either the totals and count or the notice. The direction decides
// whether a row shows its cost and which colour the sums take.
constexpr std::string_view kInboundPrefix = "Todays Mail Calls To ";
constexpr std::string_view kOutboundPrefix = "Todays Mail Calls From ";
constexpr std::string_view kInboundHeader =
    "Time   Net/Node        System                           Sent    Received";
constexpr std::string_view kOutboundHeader =
    "Time   Net/Node        System                           Sent    Received   Cost";
constexpr std::string_view kTotalsLabel = "Totals for Today:";
// The label's 17 characters and these 33 blanks make 50, so the sent sum ends in column 60, the
// received sum in column 72 after its two blanks, and the cost in column 79, the page's right
// edge. A change to one width shifts every sum after it.
constexpr std::size_t kTotalsGap = 33;
constexpr std::size_t kAmountWidth = 10;
constexpr std::size_t kCostWidth = 7;
constexpr std::size_t kNoCallsIndent = 30;

enum class Direction { kInbound, kOutbound };

// The row prints Sent before Received, whatever order the entry holds them in.
void WriteMailRow(ReportFiles& files, const MailCallEntry& entry, Direction direction) {
  const Piece pieces[] = {{entry.Time.view(), ans::kWhite},
                          {"  "},
                          {entry.Address.view(), ans::kCyan},
                          {"  "},
                          {entry.System.view(), ans::kMagenta},
                          {"  "},
                          {entry.Sent.view(), ans::kYellow},
                          {"  "},
                          {entry.Received.view()},
                          {"  "},
                          {entry.Cost.view(), ans::kRed}};
  // The last two pieces are the gap and the cost, so an inbound row writes 9 of the 11 and ends at
  // Received without trailing blanks. New pieces belong before that pair, or this count must
  // change with them.
  const std::size_t cost_pieces = direction == Direction::kOutbound ? 0 : 2;
  WriteLine(files, std::span(pieces).first(std::size(pieces) - cost_pieces));
}

// A sum right-justified in its column; a wider sum is written whole and pushes the rest right.
std::string Amount(std::int64_t sum, std::size_t width) {
  return PadLeft(NumStr(sum), width);
}

// The totals line. On the inbound page the sums keep the colour of the label; on the outbound
// page they are switched to white once, before the first.
void WriteTotalsLine(ReportFiles& files, const std::string& sums, Direction direction) {
  const std::string_view sums_colour = direction == Direction::kOutbound ? ans::kWhite : "";
  // The views may point into the temporary from Spaces because it lives until WriteLine returns;
  // pieces kept in a named array would outlast it.
  WriteLine(files, {{kTotalsLabel, ans::kBlue}, {Spaces(kTotalsGap)}, {sums, sums_colour}});
}

void WriteNoCallsLine(ReportFiles& files, std::string_view notice) {
  const std::string line = Spaces(kNoCallsIndent) + std::string(notice);
  WriteLine(files, {{line, ans::kRed}});
}

void WriteMailPage(ReportFiles& files, const Headings& headings, std::string_view title_prefix,
                   std::string_view bbs_name, std::string_view column_header,
                   const MailCallList& calls, const std::string& sums, std::string_view notice,
                   Direction direction, bool last_page) {
  WritePageTop(files, headings, std::string(title_prefix) + std::string(bbs_name), column_header);
  for (const MailCallEntry& entry : calls) WriteMailRow(files, entry, direction);
  WriteEmptyLine(files);
  // With no calls the sums passed in go unused and the notice stands alone, with no count line.
  if (calls.empty()) {
    WriteNoCallsLine(files, notice);
  } else {
    WriteTotalsLine(files, sums, direction);
    WriteEmptyLine(files);
    WriteCountLine(files, calls.size());
  }
  WritePageBottom(files, last_page);
}

}  // namespace

void WriteInboundPage(ReportFiles& files, const Headings& headings, std::string_view bbs_name,
                      const MailCalls& mail) {
  const MailTotals& totals = mail.Totals;
  const std::string sums = Amount(totals.InboundSent, kAmountWidth) + "  " +
                           Amount(totals.InboundReceived, kAmountWidth);
  WriteMailPage(files, headings, kInboundPrefix, bbs_name, kInboundHeader, mail.InboundCalls, sums,
                "No Inbound Calls Today", Direction::kInbound, false);
}

void WriteOutboundPage(ReportFiles& files, const Headings& headings, std::string_view bbs_name,
                       const MailCalls& mail) {
  const MailTotals& totals = mail.Totals;
  // The cost has no gap of its own, as its width of 7 includes the blanks: 125 is written as four
  // blanks and the digits.
  const std::string sums = Amount(totals.OutboundSent, kAmountWidth) + "  " +
                           Amount(totals.OutboundReceived, kAmountWidth) +
                           Amount(totals.OutboundCost, kCostWidth);
  WriteMailPage(files, headings, kOutboundPrefix, bbs_name, kOutboundHeader, mail.OutboundCalls,
                sums, "No Outbound Calls Today", Direction::kOutbound, true);
}

}  // namespace tb
