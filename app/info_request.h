// SPDX-License-Identifier: GPL-3.0-or-later
// The only command lines whose text is looked at: exactly one parameter, --help or -h (a short
// usage text) or --version or -V (the edition's name and version). Every other command line
// only counts its parameters (see IsQuietRun).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/edition.h"
#include "readers/history_layouts.h"

namespace tb {

// The text to print on standard output, as UTF-8 with \n line ends, when the command line asks
// for help or the version; nothing otherwise. The help tells the lines of each of `layouts`.
std::optional<std::string> InfoRequestText(Edition edition,
                                           const std::vector<std::string>& parameters,
                                           HistoryLayouts layouts = kHistoryLayouts);

}  // namespace tb
