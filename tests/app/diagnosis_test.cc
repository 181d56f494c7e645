// SPDX-License-Identifier: GPL-3.0-or-later
// The diagnostic line built from a failed status and what the run knows: the words of a place
// (and of a place that has none), where a path came from, the host's reason, and each piece of
// advice only where it applies.
#include "app/diagnosis.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/fatal_code.h"
#include "platform/input_file.h"
#include "tests/support/run_binary.h"

namespace tb {
namespace {

using testing::TempDir;
using testing::WriteFile;

// The tests build a status or a list of check failures by hand and compare the line made from it,
// word for word in most cases, so a changed wording must be changed here too. Files are written to
// a temporary directory where the line may depend on what is on disk. This advice is held without
// the "; " that joins it to the line.
constexpr std::string_view kBinkdAdvice =
    "the file holds whole 116-byte records, as binkd writes them: set TALLYBOX_HISTORY=binkd";

TEST(Diagnosis, RunTimeErrorSaysThePlaceThePathAndWhy) {
  TempDir dir;
  const std::string path = dir / "Inbound.His";
  // Thirty bytes are no whole number of 116-byte records, so the binkd advice has no ground here
  // and the expected line ends with the reason.
  WriteFile(path, std::string(30, 'x'));
  RunOrigins origins;
  // Makes the line name TALLYSYS as the source of the path.
  origins.tallysys_set = true;
  EXPECT_EQ(
      DiagnosticLine(Status::IoError(30, Place::kInboundRead, FailureDetail::At(path)), origins),
      "tallybox: reading a record of INBOUND.HIS failed: " + path +
          " (from TALLYSYS): read fault: the device reported an I/O error while reading");
  // A place without words of its own still names its code.
  const Place unknown = static_cast<Place>(0x0007'0010);
  // The code is shown as its upper and lower 16 bits in hexadecimal. The origins still have
  // TALLYSYS set, yet no source is expected after the path, as this place belongs to no known
  // file.
  EXPECT_EQ(DiagnosticLine(Status::IoError(5, unknown, FailureDetail::At(path)), origins),
            "tallybox: the file operation at 0007:0010 failed: " + path + ": " +
                std::string(ErrorWords(5)));
  // The host's own words, where the failing module had them.
  EXPECT_EQ(
      DiagnosticLine(
          Status::IoError(5, Place::kConsoleWrite, FailureDetail::Because("Broken pipe")), origins),
      "tallybox: writing to the console (the terminal or standard error) failed: Broken pipe");
}

TEST(Diagnosis, BinkdAdviceOnlyForAShortReadOfWhole116ByteRecordsWithTheVariableUnset) {
  TempDir dir;
  // The first case meets every condition for the advice; each later one departs from it in the
  // settings, the size or the error. 116 * 7 is 812 bytes, and one byte more is enough to rule the
  // advice out.
  const struct {
    const char* name;
    std::size_t size;
    int error;
    bool history_set;
    bool binkd;
    bool advised;
  } cases[] = {
      {"binkd's records, variable unset", 116 * 7, 100, false, false, true},
      {"variable set to frontdoor", 116 * 7, 100, true, false, false},
      {"already read as binkd's", 116 * 7, 100, true, true, false},
      {"not whole 116-byte records", 116 * 7 + 1, 100, false, false, false},
      {"a read fault, not a short read", 116 * 7, 30, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "Outbound.His";
    // The status carries the path but no size, so the size has to be found from a file that really
    // exists.
    WriteFile(path, std::string(c.size, '\0'));
    RunOrigins origins;
    origins.history_set = c.history_set;
    origins.binkd = c.binkd;
    const std::string line = DiagnosticLine(
        Status::IoError(c.error, Place::kOutboundRead, FailureDetail::At(path)), origins);
    // Compares in both directions: the advice must end the line where it is due and must not end
    // it elsewhere. The whole line is printed on a mismatch.
    EXPECT_EQ(line.ends_with("; " + std::string(kBinkdAdvice)), c.advised) << line;
  }
}

TEST(Diagnosis, HeldInputFilePassesAndADriveWithoutItsVariableIsNamed) {
  TempDir dir;
  const std::string path = dir / "Lastcall.Bbs";
  // Nothing locks this file. The sharing violation exists only in the failure detail below, which
  // is enough to bring out the words about another program.
  WriteFile(path, "");
  EXPECT_EQ(
      DiagnosticLine(
          Status::Fatal(fatal::kInputHeld, FailureDetail::At(path, kDosSharingViolation)), {}),
      "tallybox: cannot open LASTCALL.BBS within 3 attempts: " + path +
          " (the LASTCALL.BBS directory of CONFIG.RA): another program holds it locked; a "
          "passing state: the next run tries again");
  // The next expectation holds only while the variable is unset, so the test stops here if the
  // environment it runs in has one for drive Q.
  ASSERT_EQ(std::getenv("TALLYBOX_DRIVE_Q"), nullptr);
  EXPECT_EQ(
      DiagnosticLine(Status::IoError(3, Place::kAnsCreate, FailureDetail::At("Q:\\RA\\TXT\\")), {}),
      "tallybox: creating the temporary file of the new TALLYBOX.ANS failed: Q:\\RA\\TXT\\ "
      "(the display-file directory of CONFIG.RA): drive Q: has no TALLYBOX_DRIVE_Q "
      "variable; set TALLYBOX_DRIVE_Q to the host directory that holds drive Q: (DOSBox: "
      "mount q DIRECTORY)");
}

TEST(Diagnosis, StartUpChecksNameEveryFailureAndEveryPathTried) {
  TempDir dir;
  FailureDetail ra;
  // The paths are listed in the order in which they were tried, and the line must keep that order.
  ra.tried = {"Config.Ra", "/opt/bin/Config.Ra"};
  FailureDetail mailer;
  mailer.tried = {"Inbound.His", "/opt/bin/Inbound.His"};
  const CheckFailure both[] = {{fatal::kRaDirNotLocated, ra},
                               {fatal::kMailerDirNotLocated, mailer}};
  // Both causes come first and both pieces of advice after them, each in the order of the
  // failures. The default origins have neither variable set, hence "is unset" for both.
  EXPECT_EQ(StartupDiagnosticLine(both, {}),
            "tallybox: RA is unset and Config.Ra is in none of: Config.Ra, /opt/bin/Config.Ra; "
            "TALLYSYS is unset and Inbound.His is in none of: Inbound.His, /opt/bin/Inbound.His; "
            "set RA to the directory that holds CONFIG.RA; set TALLYSYS to the directory that "
            "holds INBOUND.HIS and OUTBOUND.HIS");
  // A missing history file of binkd's: the advice to create it.
  RunOrigins origins;
  // TALLYSYS gives the source of the path, and binkd brings in the advice to create the files.
  origins.tallysys_set = origins.binkd = true;
  // Inbound.His is never written in this test, so the path is truly missing and the host's words
  // for that are expected.
  const CheckFailure inbound[] = {{fatal::kInboundMissing, FailureDetail::At(dir / "Inbound.His")}};
  EXPECT_EQ(StartupDiagnosticLine(inbound, origins),
            "tallybox: INBOUND.HIS not found: " + dir / "Inbound.His" +
                " (from TALLYSYS): No such file or directory; binkd makes each history file at "
                "its first session of that direction: create both empty until then (touch)");
}

}  // namespace
}  // namespace tb
