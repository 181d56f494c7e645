// SPDX-License-Identifier: GPL-3.0-or-later
// make_board: writes a complete sample board into a folder, for the demo, for test fixtures
// and for benchmark boards of any size.
//
//   FOLDER/RA/CONFIG.RA      the RemoteAccess configuration record (6331 bytes)
//   FOLDER/RA/LASTCALL.BBS   the board's callers, the sysop among them (118-byte records)
//   FOLDER/RA/TXT/           the display-file directory, where the report files go
//   FOLDER/FD/INBOUND.HIS    the mailer's history files (102-byte records): the header
//   FOLDER/FD/OUTBOUND.HIS   record first, then several days of calls ending with today's
//
// With --binkd the history files are binkd's instead (its fdinhist and fdouthist files:
// 116-byte records, no header record, a cost of 0), as binkd writes them by default (no tzoff
// in binkd.cfg): each call's start is its local date and time counted in seconds since 1970 as
// if it were UTC. With --binkd-tzoff SECONDS they are as binkd writes them with that tzoff: the
// instant of the call's local date and time in the TZ of this run, plus the tzoff in whole
// minutes. Either way they are the same calls as the FrontDoor board of the same options, so
// that both give the same report but for the cost.
//
// The directories in CONFIG.RA are DOS paths on drive C: (C:\RA\TXT\, reached through
// TALLYBOX_DRIVE_C=FOLDER) or host paths, by option. At the end the environment a run needs
// is printed to standard output. The records are laid out here byte by byte, independently
// of the program's readers, and every choice comes from one seeded generator, so a seed
// always gives the same board. A folder that already holds a board file (CONFIG.RA,
// LASTCALL.BBS, a history file, in any case) is refused unless --force: it may be a real board.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace {

// ---------------------------------------------------------------------------------------
// Record layouts.

constexpr std::size_t kConfigSize = 6331;
constexpr std::size_t kConfigDisplayDir = 812;
constexpr std::size_t kConfigLastCallDir = 1056;
constexpr std::size_t kConfigBbsName = 1258;
constexpr std::size_t kConfigSysopName = 1374;
constexpr std::size_t kConfigExcludeSysop = 1490;

constexpr std::size_t kCallerSize = 118;
constexpr std::size_t kCallerLine = 0;
constexpr std::size_t kCallerName = 1;
constexpr std::size_t kCallerNameRoom = 35;
constexpr std::size_t kCallerCity = 73;
constexpr std::size_t kCallerCityRoom = 25;
constexpr std::size_t kCallerBaud = 99;
constexpr std::size_t kCallerTimes = 101;
constexpr std::size_t kCallerLogOn = 105;
constexpr std::size_t kCallerLogOff = 111;
constexpr std::size_t kCallerTimeRoom = 5;
constexpr std::size_t kCallerAttribute = 117;
constexpr std::uint32_t kCallerHidden = 0x01;

constexpr std::size_t kHistorySize = 102;
constexpr std::size_t kHistoryYear = 0;
constexpr std::size_t kHistoryMonth = 2;
constexpr std::size_t kHistoryDay = 4;
constexpr std::size_t kHistoryHour = 6;
constexpr std::size_t kHistoryMinute = 8;
constexpr std::size_t kHistoryZone = 12;
constexpr std::size_t kHistoryNet = 14;
constexpr std::size_t kHistoryNode = 16;
constexpr std::size_t kHistoryPoint = 18;
constexpr std::size_t kHistorySystemName = 20;
constexpr std::size_t kHistorySystemNameRoom = 30;
constexpr std::size_t kHistoryReceived = 92;
constexpr std::size_t kHistorySent = 96;
constexpr std::size_t kHistoryCost = 100;

constexpr std::size_t kBinkdSize = 116;
constexpr std::size_t kBinkdZone = 0;
constexpr std::size_t kBinkdNet = 2;
constexpr std::size_t kBinkdNode = 4;
constexpr std::size_t kBinkdPoint = 6;
constexpr std::size_t kBinkdDomain = 8;
constexpr std::size_t kBinkdTimeStart = 24;
constexpr std::size_t kBinkdTimeEnd = 28;
constexpr std::size_t kBinkdStationName = 32;
constexpr std::size_t kBinkdStationLoc = 64;
constexpr std::size_t kBinkdReceived = 104;
constexpr std::size_t kBinkdSent = 108;
constexpr std::size_t kBinkdCost = 112;

void PutU16(char* record, std::size_t at, std::uint32_t value) {
  record[at] = static_cast<char>(value & 0xFF);
  record[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void PutS32(char* record, std::size_t at, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) record[at + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

void PutU32(char* record, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) record[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A NUL-terminated text in a field of the zeroed record. The caller checks that it is shorter
// than the field.
void PutText(char* record, std::size_t at, std::string_view text) {
  std::memcpy(record + at, text.data(), text.size());
}

// A counted string: the length byte, then the characters. The caller checks the room.
void PutCounted(char* record, std::size_t at, std::string_view text) {
  record[at] = static_cast<char>(text.size());
  std::memcpy(record + at + 1, text.data(), text.size());
}

// ---------------------------------------------------------------------------------------
// Failures, the generator, dates.

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "make_board: %s\n", message.c_str());
  std::exit(2);
}

// splitmix64: small, fast, and the same sequence on every host.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. n-1 (n > 0).
  std::uint32_t Below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((Next() >> 32) * n) >> 32);
  }
  std::uint32_t Between(std::uint32_t low, std::uint32_t high) {
    return low + Below(high - low + 1);
  }
  bool Chance(std::uint32_t percent) { return Below(100) < percent; }

 private:
  std::uint64_t state_;
};

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(Date date) {
  const int y = date.year - (date.month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (date.month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + date.day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

Date CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<int>(days - era * 146097);
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  Date date;
  date.day = doy - (153 * mp + 2) / 5 + 1;
  date.month = mp < 10 ? mp + 3 : mp - 9;
  date.year = static_cast<int>(yoe + era * 400) + (date.month <= 2 ? 1 : 0);
  return date;
}

bool ParseDate(std::string_view text, Date& date) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  const auto number = [&](std::size_t at, std::size_t n, int& out) {
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + n, out);
    return ec == std::errc() && end == text.data() + at + n;
  };
  if (!number(0, 4, date.year) || !number(5, 2, date.month) || !number(8, 2, date.day))
    return false;
  if (date.year < 1980 || date.month < 1 || date.month > 12 || date.day < 1) return false;
  const Date check = CivilFromDays(DaysFromCivil(date));
  return check.year == date.year && check.month == date.month && check.day == date.day;
}

Date LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) Fail("cannot read the local date");
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// UTF-8 (as typed on the command line) to code page 437.
std::string Utf8ToCp437(std::string_view text, const char* what) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || text.size() - i < static_cast<std::size_t>(extra) + 1)
      Fail(std::string(what) + " is not valid UTF-8");
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    std::size_t byte = 0x80;
    while (byte < 256 && tb::kCp437Glyphs[byte] != cp) ++byte;
    if (byte == 256) Fail(std::string(what) + " has a character outside code page 437");
    out += static_cast<char>(byte);
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Options.

struct Options {
  std::string folder;
  Date today;
  std::uint32_t callers = 12;
  std::int64_t hidden = -1;  // -1: one, when there is a caller besides the sysop
  std::uint64_t today_calls = 8;
  std::uint64_t history = 64;
  std::int64_t days = -1;  // days of calls before today; -1: from the number of records
  bool dos_paths = true;
  bool binkd = false;
  std::optional<std::int64_t> binkd_tzoff;  // seconds; none: tzoff left out
  std::string bbs_name = "The Abacus BBS";
  std::string sysop_name = "Frank Tallis";
  std::uint8_t exclude_sysop = 1;
  std::uint64_t seed = 1;
  bool export_lines = false;
  bool force = false;
};

constexpr const char* kUsage =
    "usage: make_board [options] FOLDER\n"
    "Writes a sample board: FOLDER/RA/CONFIG.RA, FOLDER/RA/LASTCALL.BBS, FOLDER/RA/TXT/,\n"
    "FOLDER/FD/INBOUND.HIS and FOLDER/FD/OUTBOUND.HIS; then prints the environment a run needs.\n"
    "  --date YYYY-MM-DD   the day that is today (default: the host's local date)\n"
    "  --callers N         records in LASTCALL.BBS, the sysop's among them (default 12)\n"
    "  --hidden N          callers of these marked hidden, never the sysop (default 1 if any)\n"
    "  --today N           today's calls in each history file (default 8)\n"
    "  --history N         records in each history file, header record included (default 64;\n"
    "                      a binkd file holds the same calls without the header record)\n"
    "  --days N            days of calls before today (default: from --history)\n"
    "  --dos-paths         CONFIG.RA directories as C:\\RA\\TXT\\ and C:\\RA (the default)\n"
    "  --host-paths        CONFIG.RA directories as host paths into FOLDER\n"
    "  --binkd             history files in binkd's layout: the same calls, no header record,\n"
    "                      a cost of 0, times on binkd's wall clock (no tzoff in binkd.cfg)\n"
    "  --binkd-tzoff N     binkd's layout as binkd writes it with tzoff N (seconds, -43200 to\n"
    "                      43200): Unix time of the call in this run's TZ, plus N (-1: as\n"
    "                      --binkd, binkd's tzoff left out)\n"
    "  --bbs-name TEXT     the board's name (default \"The Abacus BBS\")\n"
    "  --sysop-name TEXT   the sysop's name (default \"Frank Tallis\")\n"
    "  --exclude-sysop N   the ExcludeSysop byte, 0 to 255 (default 1)\n"
    "  --seed N            the seed of every choice (default 1)\n"
    "  --export            print the environment as shell export lines, each value quoted so\n"
    "                      that a shell and systemd (EnvironmentFile=) read it alike\n"
    "  --force             replace the board files already in FOLDER (a real board's too)\n";

// The sysop logs on locally first thing, and again later on a bigger board.
std::uint32_t SysopCalls(std::uint32_t callers) {
  return callers == 0 ? 0 : callers >= 8 ? 2 : 1;
}

bool IsSysopCall(std::uint32_t at, std::uint32_t callers) {
  return at == 0 || (callers >= 8 && at == callers / 2);
}

std::uint64_t ParseNumber(std::string_view text, std::uint64_t max, const char* option) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max)
    Fail(std::string("bad number for ") + option + ": '" + std::string(text) + "'");
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  bool date_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) Fail(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--date") {
      if (!ParseDate(value(), options.today)) Fail("bad date (want YYYY-MM-DD, 1980 or later)");
      date_given = true;
    } else if (arg == "--callers") {
      options.callers = static_cast<std::uint32_t>(ParseNumber(value(), 1000000, "--callers"));
    } else if (arg == "--hidden") {
      options.hidden = static_cast<std::int64_t>(ParseNumber(value(), 1000000, "--hidden"));
    } else if (arg == "--today") {
      options.today_calls = ParseNumber(value(), 100000000, "--today");
    } else if (arg == "--history") {
      options.history = ParseNumber(value(), 1000000000, "--history");
    } else if (arg == "--days") {
      options.days = static_cast<std::int64_t>(ParseNumber(value(), 20000, "--days"));
    } else if (arg == "--dos-paths") {
      options.dos_paths = true;
    } else if (arg == "--host-paths") {
      options.dos_paths = false;
    } else if (arg == "--binkd") {
      options.binkd = true;
    } else if (arg == "--binkd-tzoff") {
      const std::string_view text = value();
      const bool negative = !text.empty() && text[0] == '-';
      const auto seconds = static_cast<std::int64_t>(
          ParseNumber(negative ? text.substr(1) : text, 43200, "--binkd-tzoff"));
      options.binkd = true;
      // binkd takes a tzoff of -1 as tzoff left out.
      if (negative && seconds == 1)
        options.binkd_tzoff.reset();
      else
        options.binkd_tzoff = negative ? -seconds : seconds;
    } else if (arg == "--bbs-name") {
      options.bbs_name = value();
    } else if (arg == "--sysop-name") {
      options.sysop_name = value();
    } else if (arg == "--exclude-sysop") {
      options.exclude_sysop =
          static_cast<std::uint8_t>(ParseNumber(value(), 255, "--exclude-sysop"));
    } else if (arg == "--seed") {
      options.seed = ParseNumber(value(), UINT64_MAX, "--seed");
    } else if (arg == "--export") {
      options.export_lines = true;
    } else if (arg == "--force") {
      options.force = true;
    } else if (!arg.empty() && arg[0] == '-') {
      Fail("unknown option " + std::string(arg) + "\n" + kUsage);
    } else if (options.folder.empty()) {
      options.folder = arg;
    } else {
      Fail("only one FOLDER, please");
    }
  }
  if (options.folder.empty()) Fail(std::string("no FOLDER given\n") + kUsage);
  if (!date_given) options.today = LocalToday();
  if (options.history < options.today_calls + 1)
    Fail("--history must hold the header record and today's calls (at least --today + 1)");
  const std::uint32_t others = options.callers - SysopCalls(options.callers);
  if (options.hidden < 0) options.hidden = std::min<std::int64_t>(1, others);
  if (options.hidden > others) Fail("--hidden is more than the callers who are not the sysop");
  options.bbs_name = Utf8ToCp437(options.bbs_name, "--bbs-name");
  options.sysop_name = Utf8ToCp437(options.sysop_name, "--sysop-name");
  // Each text ends before the next field of the record begins.
  if (options.bbs_name.size() >= kConfigSysopName - kConfigBbsName) Fail("--bbs-name too long");
  if (options.sysop_name.size() > kCallerNameRoom) Fail("--sysop-name longer than 35 characters");
  return options;
}

// ---------------------------------------------------------------------------------------
// Output files.

// Big buffered writes: records are laid out straight into a 4 MiB buffer.
class RecordWriter {
 public:
  explicit RecordWriter(const std::string& path) : path_(path), buffer_(kBufferSize) {
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) Fail("cannot create " + path + ": " + std::strerror(errno));
  }
  ~RecordWriter() {
    if (fd_ >= 0) Close();
  }
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // A zeroed record of `size` bytes to fill in.
  char* Add(std::size_t size) {
    if (used_ + size > buffer_.size()) Flush();
    char* record = buffer_.data() + used_;
    std::memset(record, 0, size);
    used_ += size;
    return record;
  }

  void Close() {
    Flush();
    if (close(fd_) != 0) Fail("cannot close " + path_ + ": " + std::strerror(errno));
    fd_ = -1;
  }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{4} << 20;

  void Flush() {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t n = write(fd_, buffer_.data() + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail("cannot write " + path_ + ": " + std::strerror(errno));
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }

  std::string path_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  int fd_ = -1;
};

struct BoardPaths {
  std::string folder;  // absolute host path
  std::string display_dir;
  std::string last_call_dir;
  std::string ra;
  std::string tallysys;
};

// The entry of dir whose name is name without regard to case, as a board's may be spelled.
std::optional<std::filesystem::path> FindNoCase(const std::filesystem::path& dir,
                                                std::string_view name) {
  const auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    if (lower(entry.path().filename().string()) == lower(name)) return entry.path();
  return std::nullopt;
}

// Without --force, a folder that already holds one of the board files is left alone: it may
// be a real board.
void RefuseToOverwrite(const Options& options) {
  if (options.force) return;
  for (const auto& [dir, name] :
       {std::pair{"RA", "CONFIG.RA"}, std::pair{"RA", "LASTCALL.BBS"},
        std::pair{"FD", "INBOUND.HIS"}, std::pair{"FD", "OUTBOUND.HIS"}}) {
    const auto found_dir = FindNoCase(options.folder, dir);
    if (!found_dir) continue;
    if (const auto found = FindNoCase(*found_dir, name))
      Fail(found->string() + " exists and is not overwritten; --force replaces the board files");
  }
}

BoardPaths MakeFolders(const Options& options) {
  namespace fs = std::filesystem;
  std::error_code error;
  RefuseToOverwrite(options);
  fs::create_directories(fs::path(options.folder) / "RA" / "TXT", error);
  if (!error) fs::create_directories(fs::path(options.folder) / "FD", error);
  if (error) Fail("cannot make the folders in " + options.folder + ": " + error.message());
  BoardPaths paths;
  paths.folder = fs::canonical(options.folder, error).string();
  if (error) Fail("cannot resolve " + options.folder + ": " + error.message());
  if (options.dos_paths) {
    paths.display_dir = "C:\\RA\\TXT\\";
    paths.last_call_dir = "C:\\RA";
    paths.ra = "C:\\RA\\";
    paths.tallysys = "C:\\FD\\";
  } else {
    for (const char c : paths.folder)
      if (static_cast<unsigned char>(c) >= 0x80)
        Fail("host paths must be ASCII for CONFIG.RA; use --dos-paths");
    paths.display_dir = paths.folder + "/RA/TXT/";
    paths.last_call_dir = paths.folder + "/RA";
    paths.ra = paths.folder + "/RA/";
    paths.tallysys = paths.folder + "/FD/";
    if (paths.display_dir.size() >= kConfigLastCallDir - kConfigDisplayDir ||
        paths.last_call_dir.size() >= kConfigBbsName - kConfigLastCallDir)
      Fail("folder path too long for CONFIG.RA; use --dos-paths");
  }
  return paths;
}

void WriteConfig(const Options& options, const BoardPaths& paths) {
  RecordWriter file(paths.folder + "/RA/CONFIG.RA");
  char* record = file.Add(kConfigSize);
  PutCounted(record, kConfigDisplayDir, paths.display_dir);
  PutCounted(record, kConfigLastCallDir, paths.last_call_dir);
  PutCounted(record, kConfigBbsName, options.bbs_name);
  PutCounted(record, kConfigSysopName, options.sysop_name);
  record[kConfigExcludeSysop] = static_cast<char>(options.exclude_sysop);
  file.Close();
}

// ---------------------------------------------------------------------------------------
// LASTCALL.BBS.

struct Person {
  std::string_view name;  // up to 35 characters
  std::string_view city;  // up to 25 characters
};

// A mix of short and long names and places, some beyond the 21 characters of a report row.
constexpr Person kPeople[] = {
    {"Mike Harrison", "Leeds, UK"},
    {TB_CP437("Jürgen Müller"), TB_CP437("Düsseldorf")},
    {"Anna Kowalski", "Gdansk"},
    {"Bartholomew Fitzgerald-Smythe", "Tunbridge Wells, Kent"},
    {"Pete", "Springfield"},
    {TB_CP437("Åsa Lindström"), TB_CP437("Göteborg, Sweden")},
    {"John Q. Public", "Anytown, USA"},
    {"Li Wei", "Vancouver, BC"},
    {"Sandra de Vries", "Amsterdam-Zuidoost, NL"},
    {"Rick Dangerous", "Bournemouth"},
    {TB_CP437("François Lefèvre"), TB_CP437("Besançon, France")},
    {"Dave Miller", "Columbus, Ohio"},
    {"Maria Gonzalez", "Valparaiso, Chile"},
    {"Tom Baker", "Cardiff"},
    {TB_CP437("Ingrid Bergström"), TB_CP437("Malmö")},
    {"Alexander Konstantinopoulos", "Thessaloniki, Greece"},
    {"Kim Nguyen", "Melbourne, Victoria, AU"},
    {"Hans-Peter Schmidt-Rottluff", TB_CP437("Mönchengladbach, Germany")},
    {"Sue Ellen Baxter", "Tulsa, OK"},
    {"Ole Hansen", "Aarhus"},
};

constexpr std::uint16_t kBauds[] = {2400, 9600, 14400, 16800, 19200, 28800, 33600, 38400, 57600};

std::string ClockText(std::uint32_t minute_of_day) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u:%02u", (minute_of_day / 60) % 24, minute_of_day % 60);
  return text;
}

void WriteCallers(const Options& options, const BoardPaths& paths, Random& random) {
  const std::uint32_t n = options.callers;
  // The hidden callers: chosen among the others, spread over the file.
  std::vector<bool> is_hidden(n, false);
  for (std::int64_t placed = 0; placed < options.hidden;) {
    const std::uint32_t at = random.Below(n);
    if (IsSysopCall(at, n) || is_hidden[at]) continue;
    is_hidden[at] = true;
    ++placed;
  }
  // Each person's count of calls so far, raised by every call.
  constexpr std::uint32_t kPeopleCount = std::size(kPeople);
  std::uint32_t times_so_far[kPeopleCount];
  for (std::uint32_t& times : times_so_far)
    times = random.Chance(10) ? 0 : random.Between(1, random.Chance(20) ? 12000 : 400);
  std::uint32_t sysop_times = random.Between(2000, 9000);
  RecordWriter file(paths.folder + "/RA/LASTCALL.BBS");
  for (std::uint32_t i = 0; i < n; ++i) {
    char* record = file.Add(kCallerSize);
    // Log-on times run through the day in file order.
    const std::uint32_t slot = 1380 / n;
    const std::uint32_t on = 20 + i * 1380 / n + (slot > 1 ? random.Below(slot) : 0);
    const std::uint32_t off = on + random.Between(3, 55);
    if (IsSysopCall(i, n)) {
      record[kCallerLine] = 1;
      PutCounted(record, kCallerName, options.sysop_name);
      PutCounted(record, kCallerCity, "Local console");
      PutU16(record, kCallerBaud, 0);
      PutS32(record, kCallerTimes, static_cast<std::int32_t>(++sysop_times));
    } else {
      const std::uint32_t who = random.Below(kPeopleCount);
      record[kCallerLine] = static_cast<char>(random.Between(1, 4));
      PutCounted(record, kCallerName, kPeople[who].name.substr(0, kCallerNameRoom));
      PutCounted(record, kCallerCity, kPeople[who].city.substr(0, kCallerCityRoom));
      PutU16(record, kCallerBaud, kBauds[random.Below(std::size(kBauds))]);
      PutS32(record, kCallerTimes, static_cast<std::int32_t>(++times_so_far[who]));
    }
    const std::string log_on = ClockText(on);
    const std::string log_off = ClockText(off);
    PutCounted(record, kCallerLogOn, std::string_view(log_on).substr(0, kCallerTimeRoom));
    PutCounted(record, kCallerLogOff, std::string_view(log_off).substr(0, kCallerTimeRoom));
    // The attribute byte's other flags are set here and there; only bit 0 hides a caller.
    const std::uint32_t flags = random.Chance(30) ? random.Below(256) & ~kCallerHidden : 0;
    record[kCallerAttribute] = static_cast<char>(flags | (is_hidden[i] ? kCallerHidden : 0u));
  }
  file.Close();
}

// ---------------------------------------------------------------------------------------
// INBOUND.HIS and OUTBOUND.HIS.

struct RemoteSystem {
  std::uint16_t zone, net, node, point;
  std::string_view name;      // up to 30 characters
  std::string_view location;  // up to 39 characters
};

// The board's uplinks and mail partners: some called often, with and without a point part,
// one address longer than the report's 14 characters and names beyond its 25.
constexpr RemoteSystem kSystems[] = {
    {2, 2448, 4000, 0, "Ruhrgebiet Mail Hub", "Essen, Germany"},
    {2, 250, 100, 0, "The Lighthouse", "Portsmouth, UK"},
    {2, 250, 100, 5, "Lighthouse Point Five", "Portsmouth, UK"},
    {1, 120, 334, 0, "Motor City Online", "Detroit, MI"},
    {2, 2432, 210, 0, "Bayerische Fidonet Zentrale", "Munich, Germany"},
    {2, 280, 1027, 0, "Dutch Courage BBS", "Utrecht, NL"},
    {3, 633, 267, 0, "Southern Cross Technical Svcs", "Hobart, Tasmania"},
    {2, 443, 13, 12, "Point of No Return", "Vienna, Austria"},
    {1, 261, 1, 0, "Net 261 Host", "Fort Worth, TX"},
    {2, 20, 0, 0, "Zone 2 Coordinator Echomail", "Brussels, Belgium"},
    {21, 4321, 12345, 67, "Longaddress Testing Station", "Somewhere Far Away, A Long Way From Her"},
    {2, 2448, 4010, 0, TB_CP437("Café Zeitgeist"), "Hamburg, Germany"},
    {4, 900, 105, 0, "Rio Connect Brasil", "Rio de Janeiro, Brazil"},
    {1, 3634, 12, 0, "The Whole Earth 'Lectronic Ln", "Sausalito, CA"},
};

struct MailFile {
  const char* name;
  bool outbound;
};

// Seconds since 1970 UTC of a local date and time in this run's TZ.
std::int64_t LocalInstant(Date date, std::uint32_t minute_of_day, std::uint32_t second) {
  std::tm local{};
  local.tm_year = date.year - 1900;
  local.tm_mon = date.month - 1;
  local.tm_mday = date.day;
  local.tm_hour = static_cast<int>(minute_of_day / 60);
  local.tm_min = static_cast<int>(minute_of_day % 60);
  local.tm_sec = static_cast<int>(second);
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

// binkd's TimeStart of a call at a local date and time. With no tzoff, binkd's wall clock: the
// date and time counted as if they were UTC. With a tzoff, seconds since 1970 UTC of the date
// and time in this run's TZ, plus the tzoff cut to whole minutes as binkd does; a time that the
// clocks skip (the hour lost in spring) comes out as the time that far past the change.
std::uint32_t BinkdTimeStart(Date date, std::uint32_t minute_of_day, std::uint32_t second,
                             std::optional<std::int64_t> tzoff) {
  std::int64_t start = DaysFromCivil(date) * 86400 + minute_of_day * 60 + second;
  if (tzoff) start = LocalInstant(date, minute_of_day, second) + *tzoff / 60 * 60;
  if (start < 0 || start > 0xFFFFFFFF) Fail("a date binkd cannot log");
  return static_cast<std::uint32_t>(start);
}

// The calls of one day: `count` records with their times spread over the day in order. Both
// layouts take the same choices from `random`, so that they hold the same calls.
void WriteDay(RecordWriter& file, Date date, std::uint64_t count, bool outbound, bool binkd,
              std::optional<std::int64_t> binkd_tzoff, Random& random) {
  constexpr std::uint32_t kSystemCount = std::size(kSystems);
  for (std::uint64_t i = 0; i < count; ++i) {
    char* record = file.Add(binkd ? kBinkdSize : kHistorySize);
    const std::uint64_t from = i * 1440 / count;
    const std::uint64_t to = (i + 1) * 1440 / count;
    const auto minute = static_cast<std::uint32_t>(
        to > from + 1 ? from + random.Below(static_cast<std::uint32_t>(to - from)) : from);
    // Half the calls go to the two hubs, the rest anywhere.
    const RemoteSystem& system =
        kSystems[random.Chance(50) ? random.Below(2) : random.Below(kSystemCount)];
    // Amounts in bytes: what comes in is mostly mail for us, what goes out mostly ours.
    const bool empty_call = random.Chance(15);
    const std::uint32_t big =
        empty_call ? 0 : random.Between(500, random.Chance(10) ? 4000000 : 90000);
    const std::uint32_t small = empty_call ? 0 : random.Between(0, 12000);
    const std::uint32_t received = outbound ? small : big;
    const std::uint32_t sent = outbound ? big : small;
    const std::uint32_t cost = outbound && system.net != 2448 ? random.Between(0, 480) : 0;
    if (binkd) {
      // binkd always writes a cost of 0.
      const std::uint32_t start =
          BinkdTimeStart(date, minute, static_cast<std::uint32_t>(i * 7 % 60), binkd_tzoff);
      PutU16(record, kBinkdZone, system.zone);
      PutU16(record, kBinkdNet, system.net);
      PutU16(record, kBinkdNode, system.node);
      PutU16(record, kBinkdPoint, system.point);
      PutText(record, kBinkdDomain, "fidonet");
      PutU32(record, kBinkdTimeStart, start);
      PutU32(record, kBinkdTimeEnd, start + 8 + (received + sent) / 2000);
      PutText(record, kBinkdStationName, system.name);
      PutText(record, kBinkdStationLoc, system.location);
      PutU32(record, kBinkdReceived, received);
      PutU32(record, kBinkdSent, sent);
      PutU32(record, kBinkdCost, 0);
      continue;
    }
    PutU16(record, kHistoryYear, static_cast<std::uint32_t>(date.year));
    PutU16(record, kHistoryMonth, static_cast<std::uint32_t>(date.month));
    PutU16(record, kHistoryDay, static_cast<std::uint32_t>(date.day));
    PutU16(record, kHistoryHour, minute / 60);
    PutU16(record, kHistoryMinute, minute % 60);
    PutU16(record, kHistoryZone, system.zone);
    PutU16(record, kHistoryNet, system.net);
    PutU16(record, kHistoryNode, system.node);
    PutU16(record, kHistoryPoint, system.point);
    PutCounted(record, kHistorySystemName, system.name.substr(0, kHistorySystemNameRoom));
    PutS32(record, kHistoryReceived, static_cast<std::int32_t>(received));
    PutS32(record, kHistorySent, static_cast<std::int32_t>(sent));
    PutU16(record, kHistoryCost, cost);
  }
}

void WriteHistory(const Options& options, const BoardPaths& paths, const MailFile& mail,
                  Random& random) {
  const std::uint64_t earlier = options.history - 1 - options.today_calls;
  // Several days before today; a long history spreads over up to ten years.
  std::int64_t days = options.days;
  if (days < 0)
    days = earlier == 0
               ? 0
               : std::clamp<std::int64_t>(static_cast<std::int64_t>((earlier + 11) / 12), 1, 3650);
  if (days == 0 && earlier > 0) Fail("--days 0 leaves no day for the calls before today");
  const std::int64_t today = DaysFromCivil(options.today);
  RecordWriter file(paths.folder + "/FD/" + mail.name);
  // FrontDoor's header record, dated the day the file was last packed: the oldest day kept.
  // binkd writes none.
  if (!options.binkd) {
    char* header = file.Add(kHistorySize);
    const Date packed = CivilFromDays(today - days);
    PutU16(header, kHistoryYear, static_cast<std::uint32_t>(packed.year));
    PutU16(header, kHistoryMonth, static_cast<std::uint32_t>(packed.month));
    PutU16(header, kHistoryDay, static_cast<std::uint32_t>(packed.day));
  }
  const auto span = static_cast<std::uint64_t>(days);
  for (std::uint64_t k = 0; k < span; ++k) {
    const std::uint64_t count = earlier * (k + 1) / span - earlier * k / span;
    WriteDay(file, CivilFromDays(today - days + static_cast<std::int64_t>(k)), count, mail.outbound,
             options.binkd, options.binkd_tzoff, random);
  }
  WriteDay(file, options.today, options.today_calls, mail.outbound, options.binkd,
           options.binkd_tzoff, random);
  file.Close();
}

// ---------------------------------------------------------------------------------------
// The environment a run needs.

// A value that a shell and systemd's EnvironmentFile= read as the same text: in single quotes,
// inside which both take every character as it stands; a value that holds a single quote goes
// in double quotes instead, with the four characters that both escape there (\ " $ `) escaped.
std::string PortableQuote(std::string_view text) {
  if (text.find('\'') == std::string_view::npos) return "'" + std::string(text) + "'";
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out + "\"";
}

void PrintEnvironment(const Options& options, const BoardPaths& paths) {
  std::vector<std::pair<std::string, std::string>> lines = {{"RA", paths.ra},
                                                            {"TALLYSYS", paths.tallysys}};
  if (options.dos_paths) lines.emplace_back("TALLYBOX_DRIVE_C", paths.folder);
  if (options.binkd) lines.emplace_back("TALLYBOX_HISTORY", "binkd");
  if (options.binkd_tzoff)
    lines.emplace_back("TALLYBOX_BINKD_TZOFF", std::to_string(*options.binkd_tzoff));
  for (const auto& [name, value] : lines) {
    if (options.export_lines)
      std::printf("export %s=%s\n", name.c_str(), PortableQuote(value).c_str());
    else
      std::printf("%s=%s\n", name.c_str(), value.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const BoardPaths paths = MakeFolders(options);
  Random random(options.seed);
  WriteConfig(options, paths);
  WriteCallers(options, paths, random);
  // Each history file has its own stream of choices, so the size of one never changes the other.
  Random inbound_random(random.Next());
  Random outbound_random(random.Next());
  WriteHistory(options, paths, {"INBOUND.HIS", false}, inbound_random);
  WriteHistory(options, paths, {"OUTBOUND.HIS", true}, outbound_random);
  PrintEnvironment(options, paths);
  return std::fflush(stdout) == 0 ? 0 : 2;
}
