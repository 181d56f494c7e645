// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/input_open.h"

namespace tb {

std::uint8_t InputOpenMode(bool share_loaded) {
  return share_loaded ? kOpenReadDenyNone : kOpenReadCompatibility;
}

InputFile OpenWithRetries(std::string_view path, bool share_loaded, unsigned pause_ms,
                          const OpenHooks& hooks) {
  const std::uint8_t mode = InputOpenMode(share_loaded);
  InputFile file;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    file = hooks.attempt(path, mode);
    if (file.is_open()) return file;
    hooks.pause(pause_ms);
  }
  return file;
}

}  // namespace tb
