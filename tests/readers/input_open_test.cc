// SPDX-License-Identifier: GPL-3.0-or-later
// The open attempts of the readers, on an injected attempt and clock: how many attempts, how
// many pauses and how long, and the open mode each attempt asks for; and the start-up check,
// on injected looks.
#include "readers/input_open.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "tests/support/test_run.h"

namespace tb {
namespace {

struct Script {
  int failures = 0;  // attempts that fail before one succeeds
  std::string real_path;
  int attempts = 0;
  std::vector<std::uint8_t> modes;
  std::vector<unsigned> pauses;
  unsigned clock_ms = 0;

  OpenHooks Hooks() {
    OpenHooks hooks;
    hooks.attempt = [this](std::string_view, std::uint8_t mode) {
      ++attempts;
      modes.push_back(mode);
      if (attempts <= failures) return InputFile();
      return TryOpenInput(real_path, mode);
    };
    hooks.pause = [this](unsigned ms) {
      pauses.push_back(ms);
      clock_ms += ms;
    };
    return hooks;
  }
};

TEST(OpenWithRetries, ThreeAttemptsWithAPauseAfterEveryFailedOne) {
  testing::TempDir dir;
  testing::WriteFile(dir / "f", "x");
  struct Case {
    int failures;
    unsigned pause_ms;
    bool opened;
    int attempts;
    unsigned clock_ms;
  };
  const Case cases[] = {
      {0, 250, true, 1, 0},    {1, 250, true, 2, 250},  {2, 250, true, 3, 500},
      {3, 250, false, 3, 750}, {9, 250, false, 3, 750}, {0, 50, true, 1, 0},
      {1, 50, true, 2, 50},    {3, 50, false, 3, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.failures << " failures, pause " << c.pause_ms);
    Script script;
    script.failures = c.failures;
    script.real_path = dir / "f";
    const InputFile file = OpenWithRetries("F", false, c.pause_ms, script.Hooks());
    EXPECT_EQ(file.is_open(), c.opened);
    EXPECT_EQ(script.attempts, c.attempts);
    EXPECT_EQ(script.clock_ms, c.clock_ms);
    EXPECT_EQ(script.pauses.size(), static_cast<std::size_t>(c.opened ? c.failures : 3));
    for (unsigned p : script.pauses) EXPECT_EQ(p, c.pause_ms);
  }
}

TEST(OpenWithRetries, OpenModeFollowsShareLoaded) {
  for (const bool share : {false, true}) {
    Script script;
    script.failures = 5;
    (void)OpenWithRetries("F", share, 50, script.Hooks());
    ASSERT_EQ(script.modes.size(), 3u);
    for (std::uint8_t m : script.modes) EXPECT_EQ(m, share ? 0x40 : 0x00);
  }
  EXPECT_EQ(InputOpenMode(true), 0x40);
  EXPECT_EQ(InputOpenMode(false), 0x00);
}

// The start-up check looks again at a name found empty, as a mailer packing by delete-then-rename
// leaves it for a moment; anything there but a regular file, and a failed look, are answered at
// once.
TEST(InputFilePresent, ANameFoundEmptyIsLookedAtAgainBeforeItCountsAsMissing) {
  const FileLookup none{EntryKind::kNone};
  const FileLookup file{EntryKind::kFile};
  const FileLookup fifo{EntryKind::kOther};
  const FileLookup failed{EntryKind::kNone, 30, "Input/output error"};
  struct Case {
    const char* name;
    std::vector<FileLookup> looks;  // the answers in turn; the last one repeats
    std::string end;
    bool present;
    std::size_t pauses;
  };
  const Case cases[] = {
      {"there", {file}, "returned", true, 0},
      {"back at the second look", {none, file}, "returned", true, 1},
      {"back at the last look", {none, none, none, file}, "returned", true, 3},
      {"never there", {none}, "returned", false, 3},
      {"a fifo", {fifo}, "returned", false, 0},
      {"a look that fails", {failed}, "I/O error 30 at 0004:0030", false, 0},
      {"a look that fails after one empty", {none, failed}, "I/O error 30 at 0004:0030", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t looked = 0;
    std::vector<unsigned> pauses;
    OpenHooks hooks;
    hooks.look = [&](std::string_view) { return c.looks[std::min(looked++, c.looks.size() - 1)]; };
    hooks.pause = [&](unsigned ms) { pauses.push_back(ms); };
    testing::TestRun run;
    bool present = false;
    EXPECT_EQ(testing::EndOf([&] {
                present = InputFilePresent(run, "FD/Inbound.His", Place::kInboundLookup, hooks);
              }),
              c.end);
    EXPECT_EQ(present, c.present);
    EXPECT_EQ(pauses.size(), c.pauses);
    for (unsigned p : pauses) EXPECT_EQ(p, kAbsencePauseMs);
  }
}

}  // namespace
}  // namespace tb
