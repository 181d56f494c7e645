// SPDX-License-Identifier: GPL-3.0-or-later
// IoStatus: what an operation on a file came to, as a value that is not to be dropped: no
// failure, or the DOS error number of the failure and the place of the operation that met it.
// A module hands it up to the entry point that holds the run's RunEvents (base/run_events.h),
// which turns a failure into the run-time error once.
#pragma once

#include "base/place.h"

namespace tb {

struct [[nodiscard]] IoStatus {
  int dos_error = 0;  // 0: no failure
  Place place{};
  bool ok() const { return dos_error == 0; }
};

}  // namespace tb
