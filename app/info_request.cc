// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/info_request.h"

#include <string_view>

#include "platform/cp437.h"

namespace tb {
namespace {

// The version number is CP437, so the caller must convert the line before it goes to a UTF-8
// output.
std::string VersionLine(Edition edition) {
  return std::string(edition.is286 ? "Tallybox/286 " : "Tallybox ") + std::string(VersionNumber()) +
         "\n";
}

// The literals here are plain ASCII, so InfoRequestText appends the text without the conversion
// that the version line needs.
std::string Usage(Edition edition, HistoryLayouts layouts) {
  const std::string name = edition.is286 ? "tallybox-286" : "tallybox";
  std::string text;
  text += "Usage: " + name + "              an interactive run, with windows\n";
  text += "       " + name + " PARAMETER    a quiet run (any parameter, such as quiet)\n";
  text += "       " + name + " --help       this text (also -h)\n";
  text += "       " + name + " --version    the version (also -V)\n";
  text +=
      "\n"
      "Reads CONFIG.RA from $RA, INBOUND.HIS and OUTBOUND.HIS from $TALLYSYS, and LASTCALL.BBS,\n"
      "and writes TALLYBOX.ASC and TALLYBOX.ANS into the display-file directory of CONFIG.RA.\n"
      "TALLYBOX_DRIVE_C=/srv/dosbox/c: the host folder of DOS drive C: (any letter).\n";
  // Each help text is added as it stands and must bring its own line end, or the next line would
  // run on behind it.
  for (const HistoryLayout* layout : layouts) text += layout->help;
  text +=
      "TALLYBOX_WEB_DIR=/var/www/html/bbs: also tallybox.html and tallybox.json there.\n"
      "Exit code 0: both reports written. More in tallybox(1).\n";
  return text;
}

}  // namespace

std::optional<std::string> InfoRequestText(Edition edition,
                                           const std::vector<std::string>& parameters,
                                           HistoryLayouts layouts) {
  // Tested before the first parameter is read, which also covers an empty list. With two
  // parameters, such as --help quiet, no text is given.
  if (parameters.size() != 1) return std::nullopt;
  const std::string_view word = parameters[0];
  // The words must match exactly, including their case: -V asks for the version, -v does not.
  if (word == "--help" || word == "-h")
    return Cp437ToUtf8(VersionLine(edition)) + Usage(edition, layouts);
  if (word == "--version" || word == "-V") return Cp437ToUtf8(VersionLine(edition));
  return std::nullopt;
}

}  // namespace tb
