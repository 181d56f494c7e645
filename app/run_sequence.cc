// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run_sequence.h"

#include "app/console_run.h"
#include "app/diagnosis.h"
#include "app/fatal.h"
#include "app/history_choice.h"
#include "app/locate.h"
#include "app/probes.h"
#include "app/run_end.h"
#include "base/fatal_code.h"
#include "base/text.h"
#include "console/console.h"
#include "console/windows.h"
#include "platform/cp437.h"
#include "platform/environment.h"
#include "platform/local_time.h"
#include "platform/process.h"
#include "platform/system.h"
#include "readers/callers_reader.h"
#include "readers/config_reader.h"
#include "readers/history_reader.h"
#include "readers/input_open.h"
#include "report/report_writer.h"

namespace tb {
namespace {

constexpr std::string_view kFirstCredit =
    TB_CP437("Tallybox · made by the Tallybox project · 2026");
constexpr std::string_view kSecondCredit =
    TB_CP437("Free software for sysops: share it, mend it, keep it running");
constexpr std::string_view kCreditHeader = TB_CP437(" The Tallybox Project ");

constexpr std::string_view kConfigName = "Config.Ra";

// What the start-up checks and the configuration give the rest of the run.
struct RunSetup {
  std::string ra_system_dir;
  std::string mailer_dir;
  RaConfig config;
  RunMode mode = RunMode::kInteractive;
  HistoryFormat history_format;
};

// The banner, the two credit lines and the probe line, each in its colour.
ProbeResults ShowBanner(Console& console, const std::string& banner) {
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
  return probes;
}

// "Initialising ." and a dot after each step: the two directories located and the input files
// checked (the last failing check decides, in the order RA, TALLYSYS, files), the layout of the
// history files chosen, the configuration read, the run mode decided, the display directory
// taken.
RunSetup Initialise(Console& console, ConsoleRun& run, const ProbeResults& probes,
                    const std::vector<std::string>& parameters) {
  console.SetTextColour(12);
  console.Write("Initialising .");

  // Every check that fails is told on the diagnostic line; the last one decides the code.
  std::vector<CheckFailure> failed;
  // A look that fails is no missing file: it ends the run at once, at that file's place.
  const auto check = [&failed, &run](std::uint8_t code, const std::string& path, Place place) {
    if (!InputFilePresent(run, path, place)) failed.push_back({code, FailureDetail::At(path)});
  };
  const auto search_failed = [&failed](std::uint8_t code, const LocatedDir& located) {
    FailureDetail detail;
    detail.tried = located.tried;
    failed.push_back({code, std::move(detail)});
  };
  const LocatedDir ra = LocateDir("RA", kConfigName);
  if (!ra.located) search_failed(fatal::kRaDirNotLocated, ra);
  console.Write(".");
  // The history files are the named layout's; a name of none, which ends the run once the
  // checks have passed, looks for the first layout's.
  const std::string history = GetDosEnv("TALLYBOX_HISTORY");
  const HistoryLayout* named = HistoryLayoutNamed(history);
  const HistoryLayout& files = named ? *named : *kHistoryLayouts[0];
  const LocatedDir mailer = LocateDir("TALLYSYS", files.inbound_name);
  if (!mailer.located) search_failed(fatal::kMailerDirNotLocated, mailer);
  run.origins.ra_set = ra.from_variable;
  run.origins.tallysys_set = mailer.from_variable;
  run.origins.history_set = !history.empty();
  run.origins.binkd = named == &kBinkdLayout;
  RunSetup setup;
  setup.ra_system_dir = ra.directory;
  setup.mailer_dir = mailer.directory;
  if (mailer.located) {
    check(fatal::kInboundMissing, setup.mailer_dir + std::string(files.inbound_name),
          Place::kInboundLookup);
    check(fatal::kOutboundMissing, setup.mailer_dir + std::string(files.outbound_name),
          Place::kOutboundLookup);
  }
  if (ra.located)
    check(fatal::kConfigMissing, setup.ra_system_dir + std::string(kConfigName),
          Place::kConfigLookup);
  if (!failed.empty())
    Abort(console, failed.back().code, setup.mailer_dir,
          StartupDiagnosticLine(failed, run.origins));
  // The format of the history files, decided before any input file is read.
  setup.history_format = ChooseHistoryFormat(console, history, GetDosEnv("TALLYBOX_BINKD_TZOFF"));
  console.Write(".");

  setup.config = ReadConfig(run, setup.ra_system_dir, probes.ShareLoaded);
  console.Write(".");

  setup.mode = IsQuietRun(parameters) ? RunMode::kQuiet : RunMode::kInteractive;
  console.Write(".");
  // The last step, the display directory taken from the configuration, is in setup.config.
  console.Write(".");
  console.EndLine();
  return setup;
}

// The title, credits and progress windows of an interactive run.
void OpenWindows(Console& console, const std::string& banner) {
  OpenTitleWindow(console);
  console.Write(CenterText(banner, 76));
  OpenCreditsWindow(console, kCreditHeader);
  OpenProgressWindow(console, "");
  console.Write(" ");
}

// Today's callers, then today's date and today's mail calls.
struct TodaysCalls {
  CallerList callers;
  DosDate date;
  MailCalls mail;
};

TodaysCalls ReadTodaysCalls(RunEvents& run, const RunSetup& setup, const ProbeResults& probes) {
  TodaysCalls today;
  today.callers = ReadCallers(run, setup.config, probes.ShareLoaded);
  today.date = Today();
  const HistoryLayout& layout = *setup.history_format.layout;
  today.mail = ReadMailCalls(run, setup.mailer_dir, layout.inbound_name, layout.outbound_name,
                             today.date, probes.ShareLoaded, {}, {}, {}, setup.history_format);
  return today;
}

void WriteReportFiles(Console& console, RunEvents& run, Edition edition, const RunSetup& setup,
                      const TodaysCalls& today) {
  const bool quiet = setup.mode == RunMode::kQuiet;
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
  report.version = VersionText();
  report.version_number = VersionNumber();
  report.display_dir = setup.config.DisplayDir;
  // The web files, when a directory is set for them.
  report.web_dir = GetDosEnv("TALLYBOX_WEB_DIR");
  if (!report.web_dir.empty()) report.made = LocalNow();
  report.bbs_name = setup.config.BbsName;
  report.today = today.date;
  report.callers = &today.callers;
  report.mail = &today.mail;
  WriteReports(run, report);
}

// The windows closed (or the progress line ended) and the closing line with the counts.
void ShowDone(Console& console, RunMode mode, const TodaysCalls& today) {
  if (mode == RunMode::kQuiet)
    console.EndLine();
  else
    CloseWindows(console);

  console.SetTextColour(7);
  console.Write("Done! ");
  console.WriteNumber(static_cast<std::int64_t>(today.callers.size()));
  console.Write(" caller(s), ");
  console.WriteNumber(static_cast<std::int64_t>(today.mail.InboundCalls.size()));
  console.Write(" inbound and ");
  console.WriteNumber(static_cast<std::int64_t>(today.mail.OutboundCalls.size()));
  console.Write(" outbound mail call(s) today.");
  console.EndLine();
  console.RestoreCursor();
}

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
  line += VersionText();
  return line;
}

void RunTallybox(Edition edition, const std::vector<std::string>& parameters) {
  // Ctrl-Break inert and an exhausted heap a run-time error, before anything is shown.
  StartRunSignals();
  InstallOutOfMemoryExit();
  Console& console = InitConsole(RuntimeErrorExit());
  ConsoleRun run(console);

  const std::string banner = BannerLine(edition);
  const ProbeResults probes = ShowBanner(console, banner);
  const RunSetup setup = Initialise(console, run, probes, parameters);

  console.SetTextColour(15);
  if (setup.mode == RunMode::kInteractive) OpenWindows(console, banner);
  console.Write("Processing \xFE");
  const TodaysCalls today = ReadTodaysCalls(run, setup, probes);

  WriteReportFiles(console, run, edition, setup, today);
  ShowDone(console, setup.mode, today);
  EndRun(0);
}

}  // namespace tb
