// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run_sequence.h"

#include "app/fatal.h"
#include "app/history_choice.h"
#include "app/locate.h"
#include "app/probes.h"
#include "app/run_end.h"
#include "console/console.h"
#include "console/windows.h"
#include "platform/cp437.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "readers/callers_reader.h"
#include "readers/config_reader.h"
#include "readers/history_reader.h"
#include "report/report_writer.h"
#include "report/text.h"

namespace tb {
namespace {

constexpr std::string_view kFirstCredit =
    TB_CP437("Tallybox · made by the Tallybox project · 2026");
constexpr std::string_view kSecondCredit =
    TB_CP437("Free software for sysops: share it, mend it, keep it running");
constexpr std::string_view kCreditHeader = TB_CP437(" The Tallybox Project ");

}  // namespace

bool IsQuietRun(const std::vector<std::string>& parameters) {
  for (const std::string& word : parameters)
    for (char c : word)
      if (static_cast<unsigned char>(c) > ' ') return true;
  return false;
}

std::string BannerLine(Edition edition) {
  std::string line = kProgramName;
  if (edition.is286) line += "/286";
  line += TB_CP437(" · Tallybox Bulletin Board & Mail Calls Summary! · ");
  line += TB_CP437("Version 0.06ß");
  return line;
}

void RunTallybox(Edition edition, const std::vector<std::string>& parameters) {
  Console& console = InitConsole();
  bool quiet = false;
  const std::string banner = BannerLine(edition);

  console.SetTextColour(11);
  console.EndLine();
  console.Write(banner);
  console.EndLine();

  console.SetTextColour(14);
  console.Write(kFirstCredit);
  console.EndLine();
  console.SetTextColour(13);
  console.Write(kSecondCredit);
  console.EndLine();

  console.SetTextColour(10);
  const ProbeResults probes = RunProbes();
  console.Write(ProbeLine(probes));
  console.EndLine();

  console.SetTextColour(12);
  console.Write("Initialising .");

  // Start-up checks: the last failing one decides, in the order RA, TALLYSYS, files.
  std::uint8_t pending = 0;
  const LocatedDir ra = LocateDir("RA", "Config.Ra");
  if (!ra.located) pending = fatal::kRaDirNotLocated;
  console.Write(".");
  const LocatedDir mailer = LocateDir("TALLYSYS", "Inbound.His");
  if (!mailer.located) pending = fatal::kMailerDirNotLocated;
  const std::string& RaSystemDir = ra.directory;
  const std::string& MailerDir = mailer.directory;
  if (mailer.located) {
    if (!FileExists(MailerDir + "Inbound.His")) pending = fatal::kInboundMissing;
    if (!FileExists(MailerDir + "Outbound.His")) pending = fatal::kOutboundMissing;
  }
  if (ra.located && !FileExists(RaSystemDir + "Config.Ra")) pending = fatal::kConfigMissing;
  if (pending != 0) Abort(console, pending, MailerDir);
  // The layout of the history files, decided before any input file is read.
  const HistoryLayout history_layout = ChooseHistoryLayout(console, GetDosEnv("TALLYBOX_HISTORY"));
  console.Write(".");

  const RaConfig config = ReadConfig(console, RaSystemDir, probes.ShareLoaded);
  console.Write(".");

  if (IsQuietRun(parameters)) quiet = true;
  console.Write(".");

  const std::string display_dir = config.DisplayDir;
  console.Write(".");
  console.EndLine();

  console.SetTextColour(15);
  if (!quiet) {
    OpenTitleWindow(console);
    console.Write(CenterText(banner, 76));
    OpenCreditsWindow(console, kCreditHeader);
    OpenProgressWindow(console, "");
    console.Write(" ");
  }
  console.Write("Processing \xFE");

  const CallerList callers = ReadCallers(console, config, probes.ShareLoaded);
  const DosDate today = Today();
  const MailCalls mail = ReadMailCalls(console, MailerDir, "Inbound.His", "Outbound.His", today,
                                       probes.ShareLoaded, {}, {}, {}, history_layout);

  if (!quiet) {
    console.EndLine();
    console.Write(" Writing report files: ");
    console.Write(kProgramName);
    console.Write(".ASC / .ANS  ( ASCII / ANSI )");
    console.EndLine();
  }

  ReportInput report;
  report.is286 = edition.is286;
  report.quiet = quiet;
  report.program_name = kProgramName;
  report.display_dir = display_dir;
  report.bbs_name = config.BbsName;
  report.callers = &callers;
  report.mail = &mail;
  WriteReports(console, report);

  if (quiet)
    console.EndLine();
  else
    CloseWindows(console);

  console.SetTextColour(7);
  console.Write("Done! ");
  console.WriteNumber(static_cast<std::int64_t>(callers.size()));
  console.Write(" caller(s), ");
  console.WriteNumber(static_cast<std::int64_t>(mail.InboundCalls.size()));
  console.Write(" inbound and ");
  console.WriteNumber(static_cast<std::int64_t>(mail.OutboundCalls.size()));
  console.Write(" outbound mail call(s) today.");
  console.EndLine();
  console.RestoreCursor();
  EndRun(0);
}

}  // namespace tb
