// SPDX-License-Identifier: GPL-3.0-or-later
// Where a renderer's bytes go. The owner decides what a failed write means.
#pragma once

#include <string_view>

namespace tb::winkit {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Sends every byte or does not return (the owner ends the run on a failure).
  virtual void Send(std::string_view bytes) = 0;
};

}  // namespace tb::winkit
