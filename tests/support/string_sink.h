// SPDX-License-Identifier: GPL-3.0-or-later
// A renderer's byte sink that keeps everything sent, for tests of what the console writes.
#pragma once

#include <string>
#include <string_view>

#include "winkit/byte_sink.h"

namespace tb::testing {

class StringSink : public winkit::ByteSink {
 public:
  void Send(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

}  // namespace tb::testing
