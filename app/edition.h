// SPDX-License-Identifier: GPL-3.0-or-later
// Which of the two builds is running: the 8086 build or the 80286 build, which differs only
// in its banner ("/286" after the name), its report heading and its --version line.
#pragma once

namespace tb {

struct Edition {
  bool is286 = false;
};

}  // namespace tb
