// SPDX-License-Identifier: GPL-3.0-or-later
// Finding CONFIG.RA and the mailer directory, run end to end with the real binary on small
// trees: from RA and TALLYSYS, by the search (current directory, the program's own directory,
// PATH), through a drive mapping, in other spellings, and every start-up fatal code with its
// messages. No terminal: the console is on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/diagnostic_check.h"
#include "tests/support/mini_board.h"
#include "tests/support/run_binary.h"

namespace tb::testing {
namespace {

using Env = std::map<std::string, std::string>;

class LocateE2E : public ::testing::Test {
 protected:
  // A valid 6331-byte CONFIG.RA whose display and LASTCALL.BBS directories are root/TXT.
  void PutConfig(const std::string& path) {
    MakeDirs(root_ / "TXT");
    WriteFile(path, ConfigRecord(root_ / "TXT", root_ / "TXT", "Test BBS", "Sysop", 0));
  }
  // Empty history files: a mailer directory with no calls yet.
  void PutHistory(const std::string& dir, const std::string& inbound = "INBOUND.HIS",
                  const std::string& outbound = "OUTBOUND.HIS") {
    MakeDirs(dir);
    if (!inbound.empty()) WriteFile(dir + "/" + inbound, "");
    if (!outbound.empty()) WriteFile(dir + "/" + outbound, "");
  }
  // The standard board: root/RA/CONFIG.RA, root/FD/INBOUND.HIS and OUTBOUND.HIS.
  void PutBoard() {
    MakeDirs(root_ / "RA");
    PutConfig(root_ / "RA/CONFIG.RA");
    PutHistory(root_ / "FD");
  }
  // A directory with nothing of the board in it, as the current directory of a run.
  std::string EmptyDir() {
    MakeDirs(root_ / "empty");
    return root_ / "empty";
  }

  RunResult Run(const Env& env, const std::string& cwd, const std::string& binary = TALLYBOX_BIN) {
    RunOptions options;
    options.env = env;
    options.cwd = cwd;
    options.args = {"x"};
    return RunBinary(binary, options);
  }

  TempDir root_;
};

// The console from the initialising line on.
std::string FromInitialising(const std::string& console) {
  const std::size_t at = console.find("Initialising");
  return at == std::string::npos ? std::string() : console.substr(at);
}

// The start-up checks passed and the run went on to a complete end.
void ExpectLocated(const RunResult& result, const std::string& what) {
  EXPECT_EQ(FromInitialising(result.err).rfind("Initialising ......\n", 0), 0u) << what << "\n"
                                                                                << result.err;
  EXPECT_EQ(result.err.find("PANIC!"), std::string::npos) << what << "\n" << result.err;
  EXPECT_EQ(result.exit_code, 0) << what << "\n" << result.err;
  EXPECT_EQ(result.out, "") << what;
}

// A start-up fatal code: the initialising line ends after its second dot, then the messages.
void ExpectFatal(const RunResult& result, int code, const std::string& messages,
                 const std::string& what) {
  EXPECT_EQ(FromInitialising(WithoutDiagnostic(result.err)),
            "Initialising ..\n" + messages + "Aborting! (" + std::to_string(code) + ")\n\n")
      << what;
  EXPECT_EQ(result.exit_code, code) << what << "\n" << result.err;
  EXPECT_EQ(result.out, "") << what;
  ExpectDiagnosticLine(result);
}

const std::string kMessage241 =
    "PANIC! Can't locate CONFIG.RA via \"PATH\" variable in DOS environment!\n";
const std::string kMessage242 =
    "PANIC! Can't locate FrontDoor System directory via the \"TALLYSYS\"\n"
    "       variable in DOS environment!\n";
const std::string kMessage247 = "PANIC! Problem trying to access CONFIG.RA file!\n\n";
std::string Message245(const std::string& dir) {
  return "PANIC! Can't find INBOUND.HIS in specified path " + dir + "\n\n";
}
std::string Message246(const std::string& dir) {
  return "PANIC! Can't find OUTBOUND.HIS in specified path " + dir + "\n\n";
}

TEST_F(LocateE2E, VariablesWithAndWithoutAFinalSeparator) {
  PutBoard();
  const std::string ra = root_ / "RA";
  const std::string fd = root_ / "FD";
  const Env cases[] = {
      {{"RA", ra}, {"TALLYSYS", fd + "/"}},
      {{"RA", ra + "/"}, {"TALLYSYS", fd}},
      {{"RA", ra + "\\"}, {"TALLYSYS", fd + "\\"}},
      {{"RA", ra + "//"}, {"TALLYSYS", fd + "/\\"}},
  };
  for (const Env& env : cases)
    ExpectLocated(Run(env, EmptyDir()), "RA=" + env.at("RA") + " TALLYSYS=" + env.at("TALLYSYS"));
}

TEST_F(LocateE2E, AVariableGetsTheSeparatorThatTheMessagesShow) {
  // TALLYSYS without a final separator gets "/"; one ending in "\" is used as it stands.
  MakeDirs(root_ / "RA");
  PutConfig(root_ / "RA/CONFIG.RA");
  PutHistory(root_ / "FD", "INBOUND.HIS", "");
  const std::string fd = root_ / "FD";
  ExpectFatal(Run({{"RA", root_ / "RA"}, {"TALLYSYS", fd}}, EmptyDir()), 246, Message246(fd + "/"),
              "no final separator");
  ExpectFatal(Run({{"RA", root_ / "RA"}, {"TALLYSYS", fd + "\\"}}, EmptyDir()), 246,
              Message246(fd + "\\"), "final backslash");
}

TEST_F(LocateE2E, AnEmptyVariableIsUnsetAndTheSearchRuns) {
  PutBoard();
  ExpectLocated(Run({{"RA", ""}, {"TALLYSYS", root_ / "FD"}}, root_ / "RA"), "RA=");
  ExpectFatal(Run({{"RA", ""}, {"TALLYSYS", root_ / "FD"}}, EmptyDir()), 241, kMessage241,
              "RA= and no CONFIG.RA to find");
}

TEST_F(LocateE2E, ConfigInTheCurrentDirectory) {
  PutBoard();
  ExpectLocated(Run({{"TALLYSYS", root_ / "FD"}}, root_ / "RA"), "cwd holds CONFIG.RA");
  // The mailer directory found as named too: both located directories are empty.
  PutHistory(root_ / "RA");
  ExpectLocated(Run({}, root_ / "RA"), "cwd holds everything");
}

TEST_F(LocateE2E, ConfigInTheProgramsOwnDirectory) {
  PutHistory(root_ / "FD");
  MakeDirs(root_ / "bin");
  const std::string copy = root_ / "bin/tallybox";
  std::filesystem::copy_file(TALLYBOX_BIN, copy);
  PutConfig(root_ / "bin/CONFIG.RA");
  const Env env = {{"TALLYSYS", root_ / "FD"}, {"PATH", "/usr/bin:/bin"}};
  ExpectLocated(Run(env, EmptyDir(), copy), "copy beside CONFIG.RA");
  // The same run with the program elsewhere finds nothing.
  ExpectFatal(Run(env, EmptyDir()), 241, kMessage241, "program elsewhere");
  // Started through a link, the program's own directory is that of the real file.
  MakeDirs(root_ / "links");
  ASSERT_EQ(::symlink(copy.c_str(), (root_ / "links/tallybox").c_str()), 0);
  ExpectLocated(Run(env, EmptyDir(), root_ / "links/tallybox"), "started through a link");
}

TEST_F(LocateE2E, ConfigOnlyInAPathEntryAfterAnEmptyOne) {
  PutHistory(root_ / "FD");
  MakeDirs(root_ / "PathDir");
  PutConfig(root_ / "PathDir/CONFIG.RA");
  // Entries before it: missing, a plain file, a directory named like the file, a dangling
  // link, a fifo, and empty ones.
  WriteFile(root_ / "afile", "x");
  MakeDirs(root_ / "dirlike/CONFIG.RA");
  ASSERT_EQ(::symlink("nowhere", (root_ / "dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  const std::string noise = root_ / "missing" + ":" + root_ / "afile" + ":" + root_ / "dirlike" +
                            ":" + root_ / "dangling" + ":" + root_ / "fifo";
  const std::string paths[] = {
      noise + "::" + root_ / "PathDir",
      ":" + noise + "::" + root_ / "PathDir/:",
      "::" + root_ / "PathDir",
  };
  for (const std::string& path : paths)
    ExpectLocated(Run({{"TALLYSYS", root_ / "FD"}, {"PATH", path}}, EmptyDir()), "PATH=" + path);
  // A relative entry is taken from the current directory.
  ExpectLocated(Run({{"TALLYSYS", root_ / "FD"}, {"PATH", "::PathDir"}}, root_.path()),
                "PATH=::PathDir");
  // Entries are used as they stand: a blank after the name is part of it.
  ExpectFatal(Run({{"TALLYSYS", root_ / "FD"}, {"PATH", root_ / "PathDir "}}, EmptyDir()), 241,
              kMessage241, "entry with a trailing blank");
  ExpectFatal(Run({{"TALLYSYS", root_ / "FD"}, {"PATH", noise + ":::"}}, EmptyDir()), 241,
              kMessage241, "only noise");
}

TEST_F(LocateE2E, MailerDirectoryFoundBySearchIsNamedInTheMessages) {
  MakeDirs(root_ / "RA");
  PutConfig(root_ / "RA/CONFIG.RA");
  // Found through PATH: the directory part of the found path, with the inserted "/".
  PutHistory(root_ / "FD", "INBOUND.HIS", "");
  ExpectFatal(Run({{"RA", root_ / "RA"}, {"PATH", "::" + root_ / "FD"}}, EmptyDir()), 246,
              Message246(root_ / "FD/"), "INBOUND.HIS through PATH");
  // Found as named in the current directory: the directory is empty, the line ends in a blank.
  ExpectFatal(Run({{"RA", root_ / "RA"}}, root_ / "FD"), 246, Message246(""),
              "INBOUND.HIS in the current directory");
}

// Host folder names are bytes: RA, TALLYSYS, PATH and a drive's folder may hold names that code
// page 437 cannot spell. The DOS paths of CONFIG.RA stay CP437 ("ÄRGER" is byte 0x8E there)
// and become UTF-8 under the drive's folder. The console shows a host name in its own code
// page, "?" for what it lacks.
TEST_F(LocateE2E, HostFolderNamesOutsideCodePage437) {
  const std::string ra = root_ / "日本/RA", fd = root_ / "café €/FD", drive = root_ / "Łódź";
  MakeDirs(ra);
  MakeDirs(drive + "/ÄRGER");
  WriteFile(ra + "/CONFIG.RA",
            ConfigRecord("C:\\\x8ERGER\\", "C:\\\x8ERGER", "Test BBS", "Sysop", 0));
  PutHistory(fd);
  const Env env = {{"RA", ra}, {"TALLYSYS", fd + "/"}, {"TALLYBOX_DRIVE_C", drive}};
  ExpectLocated(Run(env, EmptyDir()), "RA=" + ra + " TALLYSYS=" + fd);
  EXPECT_TRUE(std::filesystem::is_regular_file(drive + "/ÄRGER/TALLYBOX.ASC"));
  EXPECT_TRUE(std::filesystem::is_regular_file(drive + "/ÄRGER/TALLYBOX.ANS"));

  // Found along PATH and beside the program, the same bytes.
  ExpectLocated(
      Run({{"TALLYSYS", fd}, {"TALLYBOX_DRIVE_C", drive}, {"PATH", "/nowhere:" + ra}}, EmptyDir()),
      "PATH holds " + ra);
  std::filesystem::copy_file(TALLYBOX_BIN, ra + "/tallybox");
  ExpectLocated(Run({{"TALLYSYS", fd}, {"TALLYBOX_DRIVE_C", drive}}, EmptyDir(), ra + "/tallybox"),
                "program in " + ra);

  // A message names the folder readably: "café" in CP437 shown as UTF-8, "€" as "?".
  std::filesystem::remove(fd + "/OUTBOUND.HIS");
  ExpectFatal(Run(env, EmptyDir()), 246, Message246(root_.path() + "/café ?/FD/"), "no OUTBOUND");
}

TEST_F(LocateE2E, FilesSpelledInAnotherCase) {
  MakeDirs(root_ / "ra");
  PutConfig(root_ / "ra/config.ra");
  PutHistory(root_ / "Fd", "inbound.his", "OutBound.HIS");
  ExpectLocated(Run({{"RA", root_ / "RA"}, {"TALLYSYS", root_ / "FD/"}}, EmptyDir()),
                "variables in capitals");
  ExpectLocated(Run({{"PATH", root_ / "FD" + ":" + root_ / "Ra"}}, EmptyDir()),
                "PATH entries in another case");
  ExpectLocated(Run({{"TALLYSYS", root_ / "fd"}}, root_ / "ra"), "cwd holds config.ra");
}

TEST_F(LocateE2E, DriveLetterThroughItsVariable) {
  MakeDirs(root_ / "ra");
  PutConfig(root_ / "ra/CONFIG.RA");
  PutHistory(root_ / "fd");
  WriteFile(root_ / "Config.Ra", ConfigRecord(root_ / "TXT", root_ / "TXT", "Root", "Sysop", 0));
  const std::string drive = root_.path();
  const Env cases[] = {
      {{"TALLYBOX_DRIVE_C", drive}, {"RA", "C:\\RA"}, {"TALLYSYS", "C:\\FD\\"}},
      {{"TALLYBOX_DRIVE_C", drive + "/"}, {"RA", "c:\\ra\\"}, {"TALLYSYS", "c:fd"}},
      {{"TALLYBOX_DRIVE_C", drive}, {"RA", "C:"}, {"TALLYSYS", "C:/FD"}},  // C: is C:\ here
  };
  for (const Env& env : cases)
    ExpectLocated(Run(env, EmptyDir()), "RA=" + env.at("RA") + " TALLYSYS=" + env.at("TALLYSYS"));
  // Without a mapping the drive does not exist.
  ExpectFatal(Run({{"RA", "C:\\RA"}, {"TALLYSYS", root_ / "fd"}}, EmptyDir()), 247, kMessage247,
              "RA on an unmapped drive");
  ExpectFatal(
      Run({{"TALLYBOX_DRIVE_C", drive}, {"RA", "C:\\RA"}, {"TALLYSYS", "D:\\FD\\"}}, EmptyDir()),
      246, Message246("D:\\FD\\"), "TALLYSYS on an unmapped drive");
}

TEST_F(LocateE2E, NonAsciiDirectoriesFromTheHostAreFoundAndShown) {
  // UTF-8 names in the host's environment and in the program's own path reach the same files
  // again, and the console shows them as they are.
  MakeDirs(root_ / "Jürgen RA");
  PutConfig(root_ / "Jürgen RA/CONFIG.RA");
  PutHistory(root_ / "Büro FD", "INBOUND.HIS", "");
  PutHistory(root_ / "Café FD");
  ExpectLocated(Run({{"RA", root_ / "Jürgen RA"}, {"TALLYSYS", root_ / "Café FD"}}, EmptyDir()),
                "RA and TALLYSYS with umlauts");
  ExpectFatal(Run({{"RA", root_ / "Jürgen RA"}, {"TALLYSYS", root_ / "Büro FD"}}, EmptyDir()), 246,
              Message246(root_ / "Büro FD/"), "the message names the directory in UTF-8");
  ExpectLocated(Run({{"PATH", root_ / "Café FD" + ":" + root_ / "Jürgen RA"}}, EmptyDir()),
                "PATH entries with umlauts");
  MakeDirs(root_ / "bin ü");
  std::filesystem::copy_file(TALLYBOX_BIN, root_ / "bin ü/tallybox");
  PutConfig(root_ / "bin ü/CONFIG.RA");
  ExpectLocated(Run({{"TALLYSYS", root_ / "Café FD"}}, EmptyDir(), root_ / "bin ü/tallybox"),
                "own directory with an umlaut");
}

TEST_F(LocateE2E, StartUpFatalCodes) {
  // RA and TALLYSYS point at root/RA and root/FD; each case leaves something out.
  struct Case {
    const char* what;
    bool config, inbound, outbound;
    bool ra_set, tallysys_set;
    int code;
  } const cases[] = {
      {"INBOUND.HIS missing", true, false, true, true, true, 245},
      {"OUTBOUND.HIS missing", true, true, false, true, true, 246},
      {"both history files missing", true, false, false, true, true, 246},
      {"CONFIG.RA missing", false, true, true, true, true, 247},
      {"everything missing", false, false, false, true, true, 247},
      {"RA directory not located", true, true, true, false, true, 241},
      {"mailer directory not located", true, true, true, true, false, 242},
      {"neither located", true, true, true, false, false, 242},
      {"RA not located, OUTBOUND.HIS missing", true, true, false, false, true, 246},
      {"mailer not located, CONFIG.RA missing", false, true, true, true, false, 247},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string ra = dir / "RA";
    const std::string fd = dir / "FD";
    MakeDirs(ra);
    MakeDirs(fd);
    MakeDirs(dir / "TXT");
    if (c.config) WriteFile(ra + "/CONFIG.RA", ConfigRecord(dir / "TXT", dir / "TXT", "B", "S", 0));
    if (c.inbound) WriteFile(fd + "/INBOUND.HIS", "");
    if (c.outbound) WriteFile(fd + "/OUTBOUND.HIS", "");
    Env env = {{"PATH", "/usr/bin:/bin"}};
    if (c.ra_set) env["RA"] = ra;
    if (c.tallysys_set) env["TALLYSYS"] = fd + "/";
    const std::string messages = c.code == 241   ? kMessage241
                                 : c.code == 242 ? kMessage242
                                 : c.code == 245 ? Message245(fd + "/")
                                 : c.code == 246 ? Message246(fd + "/")
                                                 : kMessage247;
    MakeDirs(dir / "empty");
    ExpectFatal(Run(env, dir / "empty"), c.code, messages, c.what);
  }
}

TEST_F(LocateE2E, BadValuesAreNotFoundNeverACrash) {
  PutBoard();
  MakeDirs(root_ / "dirlike/CONFIG.RA");
  ASSERT_EQ(::symlink("nowhere", (root_ / "dangling").c_str()), 0);
  MakeDirs(root_ / "odd");
  ASSERT_EQ(::mkfifo((root_ / "odd/CONFIG.RA").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("loop", (root_ / "odd/loop").c_str()), 0);
  const std::string fd = root_ / "FD";
  const std::string values[] = {
      "   ",                   // blanks only: a directory of that name, which is not there
      root_ / "RA ",           // a trailing blank is part of the name
      root_ / "dirlike",       // CONFIG.RA there is a directory
      root_ / "dangling",      // a link to nothing
      root_ / "odd",           // CONFIG.RA there is a fifo
      root_ / "odd/loop",      // a link to itself
      root_ / "RA/CONFIG.RA",  // a file where the directory should be
      std::string(600, 'x'),   // longer than any host name
      "/" + std::string(5000, '/'),
  };
  for (const std::string& value : values)
    ExpectFatal(Run({{"RA", value}, {"TALLYSYS", fd}}, EmptyDir()), 247, kMessage247,
                "RA=" + value.substr(0, 40));
}

}  // namespace
}  // namespace tb::testing
