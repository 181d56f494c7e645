// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run_end.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/fatal.h"
#include "app/run_sequence.h"
#include "console/console.h"
#include "winkit/byte_sink.h"
#include "winkit/stream_renderer.h"

namespace tb {
namespace {

// The code is padded to three digits, so 2 becomes "002", while the Place selects the address:
// kAscCreate gives 0005:0010 and kMemory 0006:0010.
TEST(RunEnd, RuntimeErrorLineForm) {
  EXPECT_EQ(RuntimeErrorLine(2, Place::kAscCreate), "Runtime error 002 at 0005:0010.");
  EXPECT_EQ(RuntimeErrorLine(100, Place::kCallersRead), "Runtime error 100 at 0003:0010.");
  EXPECT_EQ(RuntimeErrorLine(203, Place::kMemory), "Runtime error 203 at 0006:0010.");
}

// Blanks and tabs do not make a word, yet one real word is enough, even behind a blank parameter.
TEST(RunSequence, QuietWhenAnyParameterHoldsAWord) {
  EXPECT_FALSE(IsQuietRun({}));
  EXPECT_FALSE(IsQuietRun({"   "}));
  EXPECT_FALSE(IsQuietRun({"", "\t"}));
  EXPECT_TRUE(IsQuietRun({"x"}));
  EXPECT_TRUE(IsQuietRun({" ", "/Q"}));
}

// The banner is in code page 437, where FA is the middle dot and E1 is "ß"; the flag in Edition
// selects the 286 name.
TEST(RunSequence, BannerOfBothEditions) {
  EXPECT_EQ(BannerLine(Edition{false}),
            "TALLYBOX \xFA Tallybox Bulletin Board & Mail Calls Summary! \xFA Version 0.06\xE1");
  EXPECT_EQ(
      BannerLine(Edition{true}),
      "TALLYBOX/286 \xFA Tallybox Bulletin Board & Mail Calls Summary! \xFA Version 0.06\xE1");
}

// Abort writes through the console; here the console is a plain stream on standard error.
class StderrSink : public winkit::ByteSink {
 public:
  void Send(std::string_view bytes) override {
    // A direct write leaves no buffer that could be lost when the process ends.
    if (::write(2, bytes.data(), bytes.size()) < 0) _exit(99);
  }
};

[[noreturn]] void AbortOnStderr(std::uint8_t code, std::string_view mailer_dir) {
  StderrSink sink;
  winkit::Screen screen;
  winkit::StreamRenderer renderer(sink);
  // The renderer must be attached before the first write, or that text would not reach the sink.
  screen.SetObserver(&renderer);
  Console console(screen);
  // Leaves the cursor in the middle of a line, so the expected texts can show that Abort first
  // moves to a new one.
  console.Write("Processing \xFE");
  Abort(console, code, mailer_dir);
}

// EXPECT_EXIT runs each call in a child process and matches the pattern against its standard
// error. Codes without a text of their own, such as 250 and 99, give only the closing line. An
// empty mailer directory leaves the blank before the line end. Backslashes in the path are escaped
// once for the pattern and once more for C++.
TEST(AbortDeathTest, MessageLayoutsAndExitCodes) {
  EXPECT_EXIT(AbortOnStderr(250, ""), ::testing::ExitedWithCode(250),
              "^Processing ■\nAborting! \\(250\\)\n\n$");
  EXPECT_EXIT(AbortOnStderr(99, ""), ::testing::ExitedWithCode(99),
              "^Processing ■\nAborting! \\(99\\)\n\n$");
  EXPECT_EXIT(AbortOnStderr(246, ""), ::testing::ExitedWithCode(246),
              "^Processing ■\nPANIC! Can't find OUTBOUND.HIS in specified path \n\nAborting! "
              "\\(246\\)\n\n$");
  EXPECT_EXIT(
      AbortOnStderr(245, "C:\\FD\\"), ::testing::ExitedWithCode(245),
      "PANIC! Can't find INBOUND.HIS in specified path C:\\\\FD\\\\\n\nAborting! \\(245\\)\n\n$");
  EXPECT_EXIT(
      AbortOnStderr(244, ""), ::testing::ExitedWithCode(244),
      "\nPANIC! Problem trying to access configuration file CONFIG.RA\n\nAborting! \\(244\\)\n\n$");
  EXPECT_EXIT(AbortOnStderr(242, ""), ::testing::ExitedWithCode(242),
              "\nPANIC! Can't locate FrontDoor System directory via the \"TALLYSYS\"\n       "
              "variable in DOS environment!\nAborting! \\(242\\)\n\n$");
  EXPECT_EXIT(
      AbortOnStderr(241, ""), ::testing::ExitedWithCode(241),
      "\nPANIC! Can't locate CONFIG.RA via \"PATH\" variable in DOS environment!\nAborting! "
      "\\(241\\)\n\n$");
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
[[noreturn]] void ExhaustMemory() {
  InstallOutOfMemoryExit();
  // 1 << 62 bytes is still a valid array size for a 64-bit build, so the request reaches the
  // allocator and fails there. volatile keeps the compiler from judging the size or dropping the
  // allocation.
  volatile std::size_t huge = static_cast<std::size_t>(1) << 62;
  volatile char* never = new char[huge];
  never[0] = 1;
  // Reached only if the allocation succeeds, and then the exit code 0 fails the test.
  _exit(0);
}

TEST(RunEndDeathTest, ExhaustedMemoryIsRuntimeError203) {
  // The empty pattern accepts whatever is on standard error; the exit code alone decides.
  EXPECT_EXIT(ExhaustMemory(), ::testing::ExitedWithCode(203), "");
}
#endif

}  // namespace
}  // namespace tb
