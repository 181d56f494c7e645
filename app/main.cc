// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of both builds; TALLYBOX_EDITION_286 picks the edition.
#include <string>
#include <vector>

#include "app/run_sequence.h"

int main(int argc, char** argv) {
  const std::vector<std::string> parameters(argv + 1, argv + argc);
  tb::RunTallybox(tb::Edition{TALLYBOX_EDITION_286 != 0}, parameters);
}
