// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/edition.h"

#include "platform/cp437.h"

namespace tb {

// Adjacent literals are joined at compile time, so TALLYBOX_VERSION must be a string literal.
std::string_view VersionNumber() {
  return TB_CP437(TALLYBOX_VERSION "ß");
}

std::string_view VersionText() {
  return TB_CP437("Version " TALLYBOX_VERSION "ß");
}

}  // namespace tb
