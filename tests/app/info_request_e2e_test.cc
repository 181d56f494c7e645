// SPDX-License-Identifier: GPL-3.0-or-later
// --help, -h, --version and -V, alone on the command line: the real binaries print their text
// on standard output and exit 0, with or without a board, and touch no file. Any other command
// line, these words among others or spelled otherwise, is still only counted: a quiet run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/mini_board.h"
#include "tests/support/run_binary.h"

namespace tb::testing {
namespace {

// Every entry under root with its bytes and modification time.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // The map is keyed by full path, so two snapshots compare equal whatever order the directory
  // iterator returns the entries in.
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // The time catches a file rewritten with the same bytes, which the contents alone would not
    // show. A directory has no bytes to compare, but its time moves when an entry is added to it
    // or removed from it.
    std::string state =
        std::to_string(entry.last_write_time().time_since_epoch().count()) + " " +
        (entry.is_regular_file() ? ReadFile(entry.path().string()) : std::string("dir"));
    entries[entry.path().string()] = state;
  }
  return entries;
}

// The version text ends in its newline because it serves twice: as the complete output of
// --version and as the first line of the help text.
const struct Edition {
  const char* binary;
  const char* name;
  const char* version;
} kEditions[] = {
    {TALLYBOX_BIN, "tallybox", "Tallybox 0.06ß\n"},
    {TALLYBOX_286_BIN, "tallybox-286", "Tallybox/286 0.06ß\n"},
};

TEST(InfoRequestE2E, HelpAndVersionPrintOnStandardOutputAndTouchNoFile) {
  for (const Edition& edition : kEditions) {
    for (const bool with_board : {true, false}) {
      // The loop variable is a std::string so that the comparisons with == below look at the
      // characters and not at the addresses of literals.
      for (const std::string word : {"--help", "-h", "--version", "-V"}) {
        SCOPED_TRACE(std::string(edition.name) + " " + word + (with_board ? " (board)" : ""));
        TempDir dir;
        RunOptions options;
        options.cwd = dir.path();
        options.args = {word};
        options.env = {{"PATH", "/usr/bin:/bin"}, {"TERM", "xterm"}};
        // This replaces the whole environment, PATH and TERM included, with the one that belongs
        // to the board.
        if (with_board) options.env = MiniBoard().WriteTo(dir.path());
        // Taken after the board is written, otherwise its own files would count as changes made by
        // the run.
        const auto before = Snapshot(dir.path());
        const RunResult run = RunBinary(edition.binary, options);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Snapshot(dir.path()), before);
        if (word == "--version" || word == "-V") {
          EXPECT_EQ(run.out, edition.version);
        } else {
          // rfind with position 0 can match only at the very start, so this is a prefix test: for
          // the second edition the output must begin with "Tallybox/286 0.06ß", a newline and
          // "Usage: tallybox-286 ".
          EXPECT_EQ(run.out.rfind(std::string(edition.version) + "Usage: " + edition.name + " ", 0),
                    0u)
              << run.out;
          // The blanks around a word and the newline before the variable are part of the match:
          // the option must stand as a word of its own and the variable must begin a line.
          for (const char* named :
               {" --version ", " PARAMETER ", "tallybox(1)", "\nTALLYBOX_WEB_DIR="})
            EXPECT_NE(run.out.find(named), std::string::npos) << named;
        }
      }
    }
  }
}

TEST(InfoRequestE2E, AnyOtherCommandLineIsAQuietRun) {
  const std::vector<std::vector<std::string>> command_lines = {
      {"--help", "x"}, {"x", "--version"}, {"-V", "-V"}, {"--HELP"}, {"-help"},
      {"help"},        {"--version "},     {"-v"},       {"/?"},     {"/Q"},
  };
  for (const std::vector<std::string>& args : command_lines) {
    // Each row needs at least one argument, since args[0] is read unconditionally; the second is
    // optional.
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    TempDir dir;
    RunOptions options;
    options.env = MiniBoard().WriteTo(dir.path());
    options.args = args;
    const RunResult run = RunBinary(TALLYBOX_BIN, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // An information request exits with 0 as well, so the empty standard output and the report
    // file are what tell a quiet run from one.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Processing ■■■■■■■\n"), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "TXT/TALLYBOX.ASC"));
  }
}

TEST(InfoRequestE2E, VersionThatCannotBeWrittenFails) {
  // Writes to /dev/full fail with "no space left", so exit code 1 shows that the program notices
  // output it could not deliver.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const RunResult run =
      RunBinary("/bin/sh", {{"-c", std::string(TALLYBOX_BIN) + " --version >/dev/full"}, {}, ""});
  EXPECT_EQ(run.exit_code, 1);
}

}  // namespace
}  // namespace tb::testing
