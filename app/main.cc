// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of both builds; TALLYBOX_EDITION_286 picks the edition.
#include <optional>
#include <string>
#include <vector>

#include "app/info_request.h"
#include "app/run_sequence.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  const std::vector<std::string> parameters(argv + 1, argv + argc);
  const tb::Edition edition{TALLYBOX_EDITION_286 != 0};
  // --help and --version answer before anything of the run starts: no console, no file.
  if (const std::optional<std::string> text = tb::InfoRequestText(edition, parameters))
    return tb::WriteStandardOutput(*text) ? 0 : 1;
  tb::RunTallybox(edition, parameters);
}
