// SPDX-License-Identifier: GPL-3.0-or-later
// The part of the environment that is the same on every host: variables looked up by their
// names in capitals. The host's environment.cc reads the variables and tells the program's
// own path.
#include "platform/environment.h"

namespace tb {

std::string GetDosEnv(std::string_view name) {
  std::string capitals(name);
  for (char& c : capitals)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  return GetEnv(capitals);
}

}  // namespace tb
