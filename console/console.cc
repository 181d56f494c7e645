// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/console.h"

#include <cerrno>

#include "app/run_end.h"
#include "platform/console_device.h"
#include "platform/dos_error.h"
#include "platform/process.h"
#include "report/text.h"
#include "winkit/byte_sink.h"
#include "winkit/stream_renderer.h"
#include "winkit/terminal_renderer.h"

namespace tb {

void Console::SetTextColour(std::uint8_t colour) {
  const std::uint8_t kept = screen_.attribute() & 0x70;
  const std::uint8_t set = colour < 16 ? colour : static_cast<std::uint8_t>((colour & 0x0F) | 0x80);
  screen_.SetAttribute(static_cast<std::uint8_t>(kept | set));
}

void Console::Write(std::string_view cp437) {
  screen_.Write(cp437);
  screen_.Flush();
}

void Console::WriteNumber(std::int64_t value) {
  Write(NumStr(value));
}

void Console::EndLine() {
  screen_.LineEnd();
  screen_.Flush();
}

void Console::ProgressMark() {
  Write("\xFE");
}

void Console::HideCursor() {
  screen_.SetCursorVisible(false);
}

void Console::RestoreCursor() {
  screen_.SetCursorVisible(true);
}

namespace {

// Console bytes to the device; a refused write ends the run.
class DeviceSink : public winkit::ByteSink {
 public:
  explicit DeviceSink(const ConsoleDevice& device) : device_(device) {}
  void Send(std::string_view bytes) override {
    if (!device_.Write(bytes))
      RuntimeError(DosErrorFromErrno(errno, IoKind::kWrite), Place::kConsoleWrite);
  }

 private:
  const ConsoleDevice& device_;
};

// The terminal's size, echo and restore text, for the terminal renderer.
class DeviceControl : public winkit::TerminalControl {
 public:
  explicit DeviceControl(const ConsoleDevice& device) : device_(device) {}
  bool FitsScreen() const override {
    const TerminalSize size = device_.Size();
    return size.columns >= winkit::Screen::kColumns && size.rows >= winkit::Screen::kRows;
  }
  bool HasColour() const override { return device_.HasColour(); }
  void SetEcho(bool on) override { device_.SetEcho(on); }
  void SetRestoreText(std::string_view bytes) override { SetTerminalRestore(device_.fd(), bytes); }

 private:
  const ConsoleDevice& device_;
};

class HostConsole : public Console {
 public:
  HostConsole()
      : Console(screen_storage_),
        device_(ConsoleDevice::Open()),
        sink_(device_),
        control_(device_),
        terminal_(sink_, screen_storage_, control_),
        stream_(sink_) {
    if (device_.is_terminal()) {
      screen_storage_.SetObserver(&terminal_);
      terminal_.Start();
    } else {
      screen_storage_.SetObserver(&stream_);
    }
  }
  bool has_colour() const override { return device_.HasColour(); }

 private:
  winkit::Screen screen_storage_;
  ConsoleDevice device_;
  DeviceSink sink_;
  DeviceControl control_;
  winkit::TerminalRenderer terminal_;
  winkit::StreamRenderer stream_;
};

}  // namespace

Console& InitConsole() {
  StartRunSignals();
  InstallOutOfMemoryExit();
  static HostConsole console;
  console.HideCursor();
  return console;
}

}  // namespace tb
