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

// The steps of the report: each step of a page is taken in every format's file, in the order of
// the formats, and the first failure ends the run once every temporary is removed.
class Steps {
 public:
  Steps(ReportFiles& files, RunEvents& run) : files_(files), run_(run) {}

  template <typename Step>
  void InEachFormat(const Step& step) {
    for (const auto& writer : files_.writers()) {
      step(*writer);
      Check(files_.status());
    }
  }

  void Check(const Status& status) {
    if (!status.ok()) End(status);
  }

 private:
  void End(Status failure) {
    files_.Discard();
    run_.End(failure.OnPath(files_.DirectoryOf(failure.place())));
  }

  ReportFiles& files_;
  RunEvents& run_;
};

void StartPage(Steps& steps, const std::string& heading, PageKind kind,
               std::string_view title_prefix, std::string_view bbs_name) {
  const std::string title = std::string(title_prefix) + std::string(bbs_name);
  const PageHead head{kind, heading, title, kind == PageKind::kOutbound};
  steps.InEachFormat([&](FormatWriter& writer) { writer.PageStart(head); });
}

void WriteCallersPage(Steps& steps, const std::string& heading, std::string_view bbs_name,
                      const CallerList& callers) {
  StartPage(steps, heading, PageKind::kCallers, "Todays Callers on ", bbs_name);
  for (const CallerEntry& entry : callers) {
    const CallerColumns columns = CallerColumnsOf(entry);
    steps.InEachFormat([&](FormatWriter& writer) { writer.CallerRow(entry, columns); });
  }
  steps.InEachFormat([&](FormatWriter& writer) { writer.Count(callers.size()); });
  steps.InEachFormat([](FormatWriter& writer) { writer.PageEnd(); });
}

// The totals and the count close a page of calls; a page without calls gets the notice.
void WriteMailPage(Steps& steps, const std::string& heading, PageKind kind,
                   std::string_view title_prefix, std::string_view bbs_name,
                   const MailCallList& calls, const PageTotals& totals, std::string_view notice) {
  StartPage(steps, heading, kind, title_prefix, bbs_name);
  for (const MailCallEntry& entry : calls) {
    const MailColumns columns = MailColumnsOf(entry, kind == PageKind::kOutbound);
    steps.InEachFormat([&](FormatWriter& writer) { writer.MailRow(entry, columns); });
  }
  if (calls.empty()) {
    steps.InEachFormat([&](FormatWriter& writer) { writer.NoCalls(notice); });
  } else {
    steps.InEachFormat([&](FormatWriter& writer) { writer.Totals(totals); });
    steps.InEachFormat([&](FormatWriter& writer) { writer.Count(calls.size()); });
  }
  steps.InEachFormat([](FormatWriter& writer) { writer.PageEnd(); });
}

}  // namespace

void WriteReports(RunEvents& run, const ReportInput& input,
                  std::span<const ReportFormat* const> formats) {
  // The first mark stands for the first page and comes before anything is created.
  if (input.quiet) run.ProgressMark();
  const std::string heading = HeadingText(input.is286, input.version);
  const std::string bbs_name = ShownText(input.bbs_name);
  ReportFiles files;
  Steps steps(files, run);
  steps.Check(files.Create(formats, {input.display_dir, input.web_dir}, input.program_name));
  const ReportHead head{input.is286 ? "Tallybox/286" : "Tallybox", input.version_number,
                        input.bbs_name, input.today, input.made};
  steps.InEachFormat([&](FormatWriter& writer) { writer.ReportStart(head); });

  WriteCallersPage(steps, heading, bbs_name, *input.callers);
  steps.Check(files.FlushPage());
  if (input.quiet) run.ProgressMark();

  const MailCalls& mail = *input.mail;
  const MailTotals& sums = mail.Totals;
  WriteMailPage(steps, heading, PageKind::kInbound, "Todays Mail Calls To ", bbs_name,
                mail.InboundCalls, {sums.InboundSent, sums.InboundReceived, 0},
                "No Inbound Calls Today");
  steps.Check(files.FlushPage());
  if (input.quiet) run.ProgressMark();

  WriteMailPage(steps, heading, PageKind::kOutbound, "Todays Mail Calls From ", bbs_name,
                mail.OutboundCalls, {sums.OutboundSent, sums.OutboundReceived, sums.OutboundCost},
                "No Outbound Calls Today");
  steps.Check(files.Finish());
}

}  // namespace tb
