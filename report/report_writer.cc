// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/report_writer.h"

#include "base/text.h"
#include "platform/cp437.h"
#include "report/report_files.h"

namespace tb {
namespace {

constexpr std::string_view kTitlePhrase = "Tallybox Bulletin Board & Mail Callers Summary!";

// The heading of every page. The blanks put the text after them in the middle of an 80-column
// line.
std::string HeadingText(bool is286, std::string_view version) {
  std::string heading = is286 ? Spaces(5) : Spaces(8);
  heading += kTitlePhrase;
  if (is286) heading += " (286)";
  heading += TB_CP437(" ∙ ");
  heading += version;
  return heading;
}

// One step of a page in every format's file, in the order of the formats.
template <typename Step>
void InEachFormat(ReportFiles& files, const Step& step) {
  for (const auto& writer : files.writers()) step(*writer);
}

void StartPage(ReportFiles& files, const std::string& heading, PageKind kind,
               std::string_view title_prefix, std::string_view bbs_name) {
  const std::string title = std::string(title_prefix) + std::string(bbs_name);
  const PageHead head{kind, heading, title, kind == PageKind::kOutbound};
  InEachFormat(files, [&](FormatWriter& writer) { writer.PageStart(head); });
}

void WriteCallersPage(ReportFiles& files, const std::string& heading, std::string_view bbs_name,
                      const CallerList& callers) {
  StartPage(files, heading, PageKind::kCallers, "Todays Callers on ", bbs_name);
  for (const CallerEntry& entry : callers)
    InEachFormat(files, [&](FormatWriter& writer) { writer.CallerRow(entry); });
  InEachFormat(files, [&](FormatWriter& writer) { writer.Count(callers.size()); });
  InEachFormat(files, [](FormatWriter& writer) { writer.PageEnd(); });
}

// The totals and the count close a page of calls; a page without calls gets the notice.
void WriteMailPage(ReportFiles& files, const std::string& heading, PageKind kind,
                   std::string_view title_prefix, std::string_view bbs_name,
                   const MailCallList& calls, const PageTotals& totals, std::string_view notice) {
  StartPage(files, heading, kind, title_prefix, bbs_name);
  for (const MailCallEntry& entry : calls)
    InEachFormat(files, [&](FormatWriter& writer) { writer.MailRow(entry); });
  if (calls.empty()) {
    InEachFormat(files, [&](FormatWriter& writer) { writer.NoCalls(notice); });
  } else {
    InEachFormat(files, [&](FormatWriter& writer) { writer.Totals(totals); });
    InEachFormat(files, [&](FormatWriter& writer) { writer.Count(calls.size()); });
  }
  InEachFormat(files, [](FormatWriter& writer) { writer.PageEnd(); });
}

}  // namespace

void WriteReports(RunEvents& run, const ReportInput& input,
                  std::span<const ReportFormat* const> formats) {
  // The first mark stands for the first page and comes before anything is created.
  if (input.quiet) run.ProgressMark();
  const std::string heading = HeadingText(input.is286, input.version);
  const std::string bbs_name = ShownText(input.bbs_name);
  ReportFiles files(run);
  files.Create(formats, input.display_dir, input.program_name);

  WriteCallersPage(files, heading, bbs_name, *input.callers);
  files.FlushPage();
  if (input.quiet) run.ProgressMark();

  const MailCalls& mail = *input.mail;
  const MailTotals& sums = mail.Totals;
  WriteMailPage(files, heading, PageKind::kInbound, "Todays Mail Calls To ", bbs_name,
                mail.InboundCalls, {sums.InboundSent, sums.InboundReceived, 0},
                "No Inbound Calls Today");
  files.FlushPage();
  if (input.quiet) run.ProgressMark();

  WriteMailPage(files, heading, PageKind::kOutbound, "Todays Mail Calls From ", bbs_name,
                mail.OutboundCalls, {sums.OutboundSent, sums.OutboundReceived, sums.OutboundCost},
                "No Outbound Calls Today");
  files.Finish();
}

}  // namespace tb
