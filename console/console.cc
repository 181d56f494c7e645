// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/console.h"

#include "base/text.h"
#include "platform/console_device.h"
#include "platform/process.h"
#include "winkit/byte_sink.h"
#include "winkit/stream_renderer.h"
#include "winkit/terminal_renderer.h"

namespace tb {

// Passes text, colour and cursor changes to a winkit screen, whose observer turns them into bytes
// for the device. InitConsole builds the one HostConsole, which makes the terminal renderer the
// observer when the device is a terminal and the stream renderer otherwise. Both renderers share
// one sink, which ends the run through the exit when the device refuses a write.
void Console::SetTextColour(std::uint8_t colour) {
  const std::uint8_t kept = screen_.attribute() & 0x70;
  // Colour 20 gives (20 & 0x0F) | 0x80 = 0x84, colour 4 blinking. The mask above drops the old
  // blink bit, so a colour below 16 also stops blinking.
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

// Console bytes to the device; a refused write ends the run. Off a terminal the stream's own
// bytes tell whether its line is open (each line ends in "\n"); on a terminal the renderer
// tells.
class DeviceSink : public winkit::ByteSink {
 public:
  DeviceSink(const ConsoleDevice& device, RunExit& exit) : device_(device), exit_(exit) {}
  void Send(std::string_view bytes) override {
    // bytes.back() below is undefined on an empty view.
    if (bytes.empty()) return;
    if (const HostStatus written = device_.Write(bytes); !written.ok())
      exit_.End(Status::IoError(written.dos_error(), Place::kConsoleWrite,
                                FailureDetail::Because(written.reason())));
    if (!device_.is_terminal()) SetConsoleLineOpen(bytes.back() != '\n');
  }

 private:
  const ConsoleDevice& device_;
  RunExit& exit_;
};

// The terminal's size, description, foreground, echo and restore texts, for the terminal
// renderer.
class DeviceControl : public winkit::TerminalControl {
 public:
  explicit DeviceControl(const ConsoleDevice& device) : device_(device) {
    const TerminalDescription& d = device.description();
    traits_.enter_alternate = d.enter_alternate;
    traits_.leave_alternate = d.leave_alternate;
    // A terminal that eats the newline keeps the cursor in the last column until the next
    // character, so its wrap is not immediate.
    traits_.wraps_at_once = d.auto_margins && !d.eats_newline;
  }
  winkit::TerminalArea Area() const override {
    const TerminalSize size = device_.Size();
    return {size.columns, size.rows};
  }
  const winkit::TerminalTraits& Traits() const override { return traits_; }
  bool HasColour() const override { return device_.HasColour(); }
  bool InForeground() const override { return device_.InForeground(); }
  void SetEcho(bool on) override { device_.SetEcho(on); }
  void SetRestoreText(std::string_view end, std::string_view stop) override {
    SetTerminalRestore(device_.fd(), end, stop);
  }
  void SetLineOpen(bool open) override { SetConsoleLineOpen(open); }
  // Qualified, because the bare name would find this member and recurse without end.
  bool TakeResumed() override { return ::tb::TakeResumed(); }

 private:
  const ConsoleDevice& device_;
  winkit::TerminalTraits traits_;
};

class HostConsole : public Console {
 public:
  // The base only stores the reference, so it may be bound before screen_storage_ is constructed.
  // The members are built in the order of their declaration: device_ must stay ahead of sink_ and
  // control_, and those ahead of the renderers.
  explicit HostConsole(RunExit& exit)
      : Console(screen_storage_),
        device_(ConsoleDevice::Open()),
        sink_(device_, exit),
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

Console& InitConsole(RunExit& exit) {
  // Built on the first call with that call's exit; a later call would get the same console and its
  // own exit would be ignored.
  static HostConsole console(exit);
  console.HideCursor();
  return console;
}

}  // namespace tb
