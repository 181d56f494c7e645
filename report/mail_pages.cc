#include "report/mail_pages.h"

#include <string>

#include "report/text.h"

namespace tb {
namespace {

constexpr std::string_view kInboundPrefix = "Todays Mail Calls To ";
constexpr std::string_view kOutboundPrefix = "Todays Mail Calls From ";
constexpr std::string_view kInboundHeader =
    "Time   Net/Node        System                           Sent    Received";
constexpr std::string_view kOutboundHeader =
    "Time   Net/Node        System                           Sent    Received   Cost";
constexpr std::string_view kTotalsLabel = "Totals for Today:";
constexpr std::size_t kTotalsGap = 33;
constexpr std::size_t kAmountWidth = 10;
constexpr std::size_t kCostWidth = 7;
constexpr std::size_t kNoCallsIndent = 30;

enum class Direction { kInbound, kOutbound };

// The row prints Sent before Received, whatever order the entry holds them in.
void WriteMailRow(ReportFiles& files, const MailCallEntry& entry, Direction direction) {
  TextFile& asc = files.asc();
  asc.Write(entry.Time.view());
  asc.Write("  ");
  asc.Write(entry.Address.view());
  asc.Write("  ");
  asc.Write(entry.System.view());
  asc.Write("  ");
  asc.Write(entry.Sent.view());
  asc.Write("  ");
  asc.Write(entry.Received.view());
  if (direction == Direction::kOutbound) {
    asc.Write("  ");
    asc.Write(entry.Cost.view());
  }
  asc.EndLine();

  TextFile& ans = files.ans();
  ans.Write(Colour(1, 37));
  ans.Write(entry.Time.view());
  ans.Write("  ");
  ans.Write(Colour(1, 36));
  ans.Write(entry.Address.view());
  ans.Write("  ");
  ans.Write(Colour(1, 35));
  ans.Write(entry.System.view());
  ans.Write("  ");
  ans.Write(Colour(1, 33));
  ans.Write(entry.Sent.view());
  ans.Write("  ");
  ans.Write(entry.Received.view());
  if (direction == Direction::kOutbound) {
    ans.Write("  ");
    ans.Write(Colour(1, 31));
    ans.Write(entry.Cost.view());
  }
  ans.EndLine();
}

// A sum right-justified in its column; a wider sum is written whole and pushes the rest right.
std::string Amount(std::int64_t sum, std::size_t width) {
  return PadLeft(NumStr(sum), width);
}

// The totals line. On the inbound page the sums keep the colour of the label; on the outbound
// page they are switched to white once, before the first.
void WriteTotalsLine(ReportFiles& files, const std::string& sums, Direction direction) {
  TextFile& asc = files.asc();
  asc.Write(kTotalsLabel);
  asc.Write(Spaces(kTotalsGap));
  asc.Write(sums);
  asc.EndLine();

  TextFile& ans = files.ans();
  ans.Write(Colour(1, 34));
  ans.Write(kTotalsLabel);
  ans.Write(Spaces(kTotalsGap));
  if (direction == Direction::kOutbound) ans.Write(Colour(1, 37));
  ans.Write(sums);
  ans.EndLine();
}

void WriteNoCallsLine(ReportFiles& files, std::string_view notice) {
  const std::string line = Spaces(kNoCallsIndent) + std::string(notice);
  files.asc().Write(line);
  files.asc().EndLine();
  files.ans().Write(Colour(1, 31));
  files.ans().Write(line);
  files.ans().EndLine();
}

void WriteMailPage(ReportFiles& files, const Headings& headings, std::string_view title_prefix,
                   std::string_view bbs_name, std::string_view column_header,
                   const MailCallList& calls, const std::string& sums, std::string_view notice,
                   Direction direction, bool last_page) {
  WritePageTop(files, headings, std::string(title_prefix) + std::string(bbs_name), column_header);
  for (const MailCallEntry& entry : calls) WriteMailRow(files, entry, direction);
  WriteEmptyLine(files);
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
  const std::string sums = Amount(totals.OutboundSent, kAmountWidth) + "  " +
                           Amount(totals.OutboundReceived, kAmountWidth) +
                           Amount(totals.OutboundCost, kCostWidth);
  WriteMailPage(files, headings, kOutboundPrefix, bbs_name, kOutboundHeader, mail.OutboundCalls,
                sums, "No Outbound Calls Today", Direction::kOutbound, true);
}

}  // namespace tb
