// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/fatal.h"

#include <string>

#include "app/run_end.h"
#include "console/console.h"
#include "platform/cp437.h"
#include "readers/history_layouts.h"

namespace tb {

// Gives an empty text for a code without a case, and AbortWith then goes straight to its closing
// lines. Only the two missing history files use the directory, so callers may leave it empty for
// the other codes.
std::string MessageLines(std::uint8_t code, std::string_view mailer_dir) {
  // The mailer directory is host bytes; the console shows it in its own code page.
  const std::string path = Utf8ToCp437(mailer_dir);
  switch (code) {
    case fatal::kRaDirNotLocated:
      return "PANIC! Can't locate CONFIG.RA via \"PATH\" variable in DOS environment!\r\n";
    case fatal::kMailerDirNotLocated:
      return "PANIC! Can't locate FrontDoor System directory via the \"TALLYSYS\"\r\n"
             "       variable in DOS environment!\r\n";
    case fatal::kUnknownHistoryLayout:
      // Names the built-in layouts. A caller with another list passes its own text to AbortWith,
      // as ChooseHistoryFormat does.
      return UnknownLayoutMessageLines(kHistoryLayouts);
    case fatal::kConfigUnreadable:
      return "PANIC! Problem trying to access configuration file CONFIG.RA\r\n\r\n";
    case fatal::kInboundMissing:
      return "PANIC! Can't find INBOUND.HIS in specified path " + path + "\r\n\r\n";
    case fatal::kOutboundMissing:
      return "PANIC! Can't find OUTBOUND.HIS in specified path " + path + "\r\n\r\n";
    case fatal::kConfigMissing:
      return "PANIC! Problem trying to access CONFIG.RA file!\r\n\r\n";
    default:
      return {};
  }
}

std::string UnknownLayoutMessageLines(HistoryLayouts layouts) {
  return "PANIC! Unknown mail history layout in \"TALLYBOX_HISTORY\" variable!\r\n"
         "       Set it to " +
         LayoutNamesInWords(layouts, "\"") + ", or leave it unset.\r\n\r\n";
}

std::string BinkdTzoffMessageLines() {
  return "PANIC! Unknown binkd time offset in \"TALLYBOX_BINKD_TZOFF\" variable!\r\n"
         "       Set it to binkd.cfg's tzoff (3h, -5h30m, 10800, up to 12h) or unset it.\r\n\r\n";
}

void Abort(Console& console, std::uint8_t code, std::string_view mailer_dir,
           std::string_view diagnostic) {
  AbortWith(console, code, MessageLines(code, mailer_dir), diagnostic);
}

void AbortWith(Console& console, std::uint8_t code, std::string_view lines,
               std::string_view diagnostic) {
  // Closes whatever line the console is on, so the message starts on a fresh one.
  console.EndLine();
  if (!lines.empty()) console.Write(lines);
  // Set after the message lines, which therefore keep the colour that was current.
  console.SetTextColour(28);
  console.Write("Aborting! (");
  console.WriteNumber(code);
  console.Write(")");
  console.EndLine();
  console.SetTextColour(15);
  console.EndLine();
  // The cursor has to be restored before EndRun, which doesn't come back. The diagnostic is handed
  // over and not written here, because it must follow the terminal's restore.
  console.RestoreCursor();
  EndRun(code, diagnostic);
}

}  // namespace tb
