// SPDX-License-Identifier: GPL-3.0-or-later
// Bad inputs, end to end on the real binary: damaged, cut and oversized files, dates the
// mailer never writes, directories, links and fifos where files should be, and a display
// directory that does not take the reports. Every case states its whole outcome: the exit code,
// standard output, a piece of the console, and either the new .ASC report byte for byte (built
// here from the report rules, not from the program) or the previous run's reports kept exactly.
// Every run also checks that no input file or input directory was changed in any way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tests/support/diagnostic_check.h"
#include "tests/support/mini_board.h"
#include "tests/support/run_binary.h"

namespace tb::testing {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Input records, byte by byte.

void PutU16(std::string& record, std::size_t at, unsigned value) {
  record[at] = static_cast<char>(value & 0xFF);
  record[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void PutU32(std::string& record, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) record[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutCounted(std::string& record, std::size_t at, const std::string& text) {
  record[at] = static_cast<char>(text.size());
  record.replace(at + 1, text.size(), text);
}

struct Caller {
  unsigned char line = 1;
  std::string name = "Ann Example";
  std::string city = "Leeds";
  unsigned baud = 2400;
  std::int32_t times = 7;
  std::string log_on = "10:00";
  std::string log_off = "10:20";
};

std::string CallerBytes(const Caller& c) {
  std::string record(118, '\0');
  record[0] = static_cast<char>(c.line);
  PutCounted(record, 1, c.name);
  PutCounted(record, 73, c.city);
  PutU16(record, 99, c.baud);
  PutU32(record, 101, static_cast<std::uint32_t>(c.times));
  PutCounted(record, 105, c.log_on);
  PutCounted(record, 111, c.log_off);
  return record;
}

struct Date {
  unsigned year, month, day;
};

struct Call {
  Date date{};
  unsigned hour = 9, minute = 5;
  unsigned zone = 2, net = 250, node = 100, point = 0;
  std::string system = "Remote Point";
  std::int32_t received = 1200, sent = 3400;
  unsigned cost = 12;
};

std::string CallBytes(const Call& c) {
  std::string record(102, '\0');
  PutU16(record, 0, c.date.year);
  PutU16(record, 2, c.date.month);
  PutU16(record, 4, c.date.day);
  PutU16(record, 6, c.hour);
  PutU16(record, 8, c.minute);
  PutU16(record, 12, c.zone);
  PutU16(record, 14, c.net);
  PutU16(record, 16, c.node);
  PutU16(record, 18, c.point);
  PutCounted(record, 20, c.system);
  PutU32(record, 92, static_cast<std::uint32_t>(c.received));
  PutU32(record, 96, static_cast<std::uint32_t>(c.sent));
  PutU16(record, 100, c.cost);
  return record;
}

// The date the program will take as today: the child runs with TZ=UTC0.
Date Today() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return {static_cast<unsigned>(utc.tm_year + 1900), static_cast<unsigned>(utc.tm_mon + 1),
          static_cast<unsigned>(utc.tm_mday)};
}

Date Yesterday() {
  const std::time_t then = std::time(nullptr) - 24 * 60 * 60;
  std::tm utc{};
  gmtime_r(&then, &utc);
  return {static_cast<unsigned>(utc.tm_year + 1900), static_cast<unsigned>(utc.tm_mon + 1),
          static_cast<unsigned>(utc.tm_mday)};
}

// ---------------------------------------------------------------------------------------
// The expected .ASC report, from the report rules.

std::string PadRight(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string PadLeft(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Cut(const std::string& text, std::size_t width) {
  return text.substr(0, width);
}

std::string Center79(const std::string& text) {
  if (text.size() >= 79) return text;
  const std::size_t left = (79 - text.size()) / 2;
  return std::string(left, ' ') + text + std::string(79 - text.size() - left, ' ');
}

// A text from an input field as the reports show it: control bytes as '?'.
std::string Shown(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
  return text;
}

std::string ZeroPad2(unsigned value) {
  const std::string digits = std::to_string(value);
  return digits.size() == 1 ? "0" + digits : digits;
}

std::string CallerRow(const Caller& c) {
  const std::string baud = c.baud == 0 ? Cut("Local  ", 6) : PadRight(std::to_string(c.baud), 6);
  return Cut(PadRight(Shown(c.name), 21), 21) + " " + PadRight(std::to_string(c.line), 3) + "  " +
         baud + "    " + Cut(Shown(c.log_on), 5) + "  " + Cut(Shown(c.log_off), 5) + "   " +
         Cut(PadRight(std::to_string(c.times), 4), 4) + "  " + Cut(PadRight(Shown(c.city), 21), 21);
}

std::string CallRow(const Call& c, bool outbound) {
  std::string address =
      std::to_string(c.zone) + ":" + std::to_string(c.net) + "/" + std::to_string(c.node);
  if (c.point != 0) address += "." + std::to_string(c.point);
  std::string row = Cut(ZeroPad2(c.hour) + ":" + ZeroPad2(c.minute), 5) + "  " +
                    Cut(PadRight(address, 14), 14) + "  " + Cut(PadRight(Shown(c.system), 31), 25) +
                    "  " + Cut(PadLeft(std::to_string(c.sent), 10), 10) + "  " +
                    Cut(PadLeft(std::to_string(c.received), 10), 10);
  if (outbound) row += "  " + PadLeft(std::to_string(c.cost), 5);
  return row;
}

const std::string kHeading = std::string(
    TB_CP437("        Tallybox Bulletin Board & Mail Callers Summary! ∙ Version 0.06ß\r\n"));

std::string Page(const std::string& prefix, const std::string& bbs_name, const std::string& header,
                 const std::vector<std::string>& rows, const std::vector<std::string>& closing,
                 bool last) {
  const std::string title = prefix + Shown(bbs_name);
  std::string page = kHeading + "\r\n";
  page += Center79(title) + "\r\n";
  page += Center79(std::string(title.size(), '-')) + "\r\n";
  page += "\r\n" + header + "\r\n" + std::string(79, '-') + "\r\n";
  for (const std::string& row : rows) page += row + "\r\n";
  page += "\r\n";
  for (const std::string& line : closing) page += line + "\r\n";
  page += "\r\nPress [ENTER] To Continue:\x01\r\n";
  if (!last) page += "\r\n\r\n";
  return page;
}

// What the .ASC file must hold for these listed callers and today's calls.
struct Listed {
  std::vector<Caller> callers;
  std::vector<Call> inbound;
  std::vector<Call> outbound;
};

std::string ExpectedAsc(const std::string& bbs_name, const Listed& listed) {
  std::vector<std::string> rows;
  for (const Caller& c : listed.callers) rows.push_back(CallerRow(c));
  std::string asc =
      Page("Todays Callers on ", bbs_name,
           "Name                 Line  BaudRate  LogOn  LogOff  Times Location", rows,
           {"Total of " + std::to_string(listed.callers.size()) + " call(s) today."}, false);
  for (const bool outbound : {false, true}) {
    const std::vector<Call>& calls = outbound ? listed.outbound : listed.inbound;
    rows.clear();
    std::int64_t sent = 0, received = 0, cost = 0;
    for (const Call& c : calls) {
      rows.push_back(CallRow(c, outbound));
      sent += c.sent;
      received += c.received;
      cost += c.cost;
    }
    std::vector<std::string> closing;
    if (calls.empty()) {
      closing = {std::string(30, ' ') +
                 (outbound ? "No Outbound Calls Today" : "No Inbound Calls Today")};
    } else {
      std::string totals = "Totals for Today:" + std::string(33, ' ') +
                           PadLeft(std::to_string(sent), 10) + "  " +
                           PadLeft(std::to_string(received), 10);
      if (outbound) totals += PadLeft(std::to_string(cost), 7);
      closing = {totals, "", "Total of " + std::to_string(calls.size()) + " call(s) today."};
    }
    const std::string header =
        outbound ? "Time   Net/Node        System                           Sent    Received   Cost"
                 : "Time   Net/Node        System                           Sent    Received";
    asc += Page(outbound ? "Todays Mail Calls From " : "Todays Mail Calls To ", bbs_name, header,
                rows, closing, outbound);
  }
  return asc;
}

std::string DoneLine(const Listed& listed) {
  return "Done! " + std::to_string(listed.callers.size()) + " caller(s), " +
         std::to_string(listed.inbound.size()) + " inbound and " +
         std::to_string(listed.outbound.size()) + " outbound mail call(s) today.\n";
}

// ---------------------------------------------------------------------------------------
// A board on disk and one run of the program on it.

const std::string kYesterdaysAsc = "Yesterday's plain report\r\n";
const std::string kYesterdaysAns = "\x1b[2JYesterday's coloured report\r\n";

struct Board {
  std::string bbs_name = "Hardening BBS";
  std::string sysop_name = "Frank Sysop";
  unsigned char exclude_sysop = 0;
  std::function<void(std::string& record)> edit_config;  // changes the CONFIG.RA bytes
  std::optional<std::string> lastcall = std::string();   // nullopt: no LASTCALL.BBS
  std::string inbound, outbound;
  std::string display_dir = "TXT";  // DisplayDir: this name under the board's root
  std::function<void(const std::string& root)> after;  // puts directories, links, fifos
};

// Every file, link and directory below the input directories, with what identifies its
// content and its last change.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> seen;
  for (const char* dir : {"RA", "FD"}) {
    struct stat top {};
    if (::lstat((root + "/" + dir).c_str(), &top) == 0)
      seen[dir] = std::to_string(top.st_mtim.tv_sec) + "." + std::to_string(top.st_mtim.tv_nsec);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root + "/" + dir, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string path = it->path().string();
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      std::string state =
          std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
          std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
      if (S_ISREG(st.st_mode)) state += " " + ReadFile(path);
      if (S_ISLNK(st.st_mode)) state += " -> " + fs::read_symlink(path).string();
      seen[path] = state;
    }
  }
  return seen;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class BoardRun {
 public:
  explicit BoardRun(const Board& board) {
    MakeDirs(dir_ / "RA");
    MakeDirs(dir_ / "FD");
    MakeDirs(dir_ / "TXT");
    std::string config = ConfigRecord(dir_ / board.display_dir, dir_ / "RA", board.bbs_name,
                                      board.sysop_name, board.exclude_sysop);
    if (board.edit_config) board.edit_config(config);
    WriteFile(dir_ / "RA/CONFIG.RA", config);
    if (board.lastcall) WriteFile(dir_ / "RA/LASTCALL.BBS", *board.lastcall);
    WriteFile(dir_ / "FD/INBOUND.HIS", board.inbound);
    WriteFile(dir_ / "FD/OUTBOUND.HIS", board.outbound);
    WriteFile(dir_ / "TXT/TALLYBOX.ASC", kYesterdaysAsc);
    WriteFile(dir_ / "TXT/TALLYBOX.ANS", kYesterdaysAns);
    if (board.after) board.after(dir_.path());
    options_.env = {
        {"RA", dir_ / "RA"}, {"TALLYSYS", dir_ / "FD/"}, {"PATH", "/usr/bin:/bin"}, {"TZ", "UTC0"}};
    options_.args = {"quiet"};
  }

  const std::string& root() const { return dir_.path(); }
  std::string txt() const { return dir_ / "TXT"; }
  RunOptions& options() { return options_; }
  // The run under the preloaded library of the open shim, which its TALLYBOX_SHIM_ variables
  // steer.
  void UseOpenShim() {
    options_.env["LD_PRELOAD"] = TALLYBOX_OPEN_SHIM;
    options_.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  }

  // Runs the binary (or a wrapper around it) and checks that the inputs were left alone.
  RunResult Run(const std::string& binary = TALLYBOX_BIN) {
    const auto before = Snapshot(root());
    const RunResult result = RunBinary(binary, options_);
    EXPECT_EQ(Snapshot(root()), before) << "an input file or directory was changed";
    return result;
  }

  // The previous run's reports are exactly as they were, and nothing else is beside them but
  // the folder's lock file, once a run came to make its files there: empty, and nothing for
  // others.
  void ExpectReportsKept(const std::string& txt_dir) const {
    std::vector<std::string> names = Names(txt_dir);
    if (std::erase(names, "TALLYBOX.LCK") != 0) {
      struct stat lock {};
      EXPECT_EQ(::lstat((txt_dir + "/TALLYBOX.LCK").c_str(), &lock), 0);
      EXPECT_TRUE(S_ISREG(lock.st_mode));
      EXPECT_EQ(lock.st_mode & 07117, 0u);
      EXPECT_EQ(lock.st_size, 0);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"TALLYBOX.ANS", "TALLYBOX.ASC"}));
    EXPECT_EQ(ReadFile(txt_dir + "/TALLYBOX.ASC"), kYesterdaysAsc);
    EXPECT_EQ(ReadFile(txt_dir + "/TALLYBOX.ANS"), kYesterdaysAns);
  }

 private:
  TempDir dir_;
  RunOptions options_;
};

// ---------------------------------------------------------------------------------------
// The table.

struct Case {
  std::string name;
  std::function<void(Board&)> make;
  int exit_code;
  std::string out;      // standard output, exactly
  std::string console;  // how the console text (standard error) ends; {FD} is the mailer dir
  // The listed rows of a complete run, or nullopt when the previous reports must be kept.
  std::function<std::optional<Listed>(const Board&)> listed;
  // The board name the titles show, when it is not Board::bbs_name.
  std::function<std::string(const Board&)> title_name = nullptr;
};

std::string Header(Date date) {
  Call header;
  header.date = date;
  header.system = "Mailer header";
  return CallBytes(header);
}

const std::string kConfigUnreadable =
    "Initialising ...\nPANIC! Problem trying to access configuration file CONFIG.RA\n\n"
    "Aborting! (244)\n\n";
const std::string kConfigMissing =
    "Initialising ..\nPANIC! Problem trying to access CONFIG.RA file!\n\nAborting! (247)\n\n";

void Replace(const std::string& path, const std::function<void(const std::string&)>& make) {
  fs::remove(path);
  make(path);
}

void MakeDir(const std::string& path) {
  fs::create_directory(path);
}
void MakeLoop(const std::string& path) {
  fs::create_symlink(fs::path(path).filename(), path);
}
void MakeFifo(const std::string& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
}
void MakeDeviceLink(const std::string& path) {
  fs::create_symlink("/dev/zero", path);
}
// The kernel's log: a file of /proc that stats as a regular file, whose read waits for the
// next message and takes each message away from every other reader.
void MakeKmsgLink(const std::string& path) {
  fs::create_symlink("/proc/kmsg", path);
}

std::optional<Listed> Kept(const Board&) {
  return std::nullopt;
}
std::optional<Listed> Nothing(const Board&) {
  return Listed{};
}
// A complete run that lists these rows.
std::function<std::optional<Listed>(const Board&)> Lists(const Listed& listed) {
  return [listed](const Board&) { return std::optional<Listed>(listed); };
}

// The board with something else in the place of one of its files (a path under the root).
std::function<void(Board&)> InPlaceOf(const std::string& file,
                                      const std::function<void(const std::string&)>& make) {
  return [file, make](Board& b) {
    b.after = [file, make](const std::string& root) { Replace(root + "/" + file, make); };
  };
}

std::vector<Case> Cases() {
  const Date today = Today();
  const Date yesterday = Yesterday();
  const Caller ann;
  Call morning;
  morning.date = today;
  Call evening = morning;
  evening.hour = 21;
  evening.minute = 45;
  evening.system = "Evening Hub";
  evening.zone = 1;
  evening.net = 104;
  evening.node = 56;
  evening.point = 7;
  evening.received = 0;
  evening.sent = 98765;
  evening.cost = 65535;

  std::vector<Case> cases;

  // CONFIG.RA cut short, empty, and longer than its record.
  cases.push_back({"CONFIG.RA of 6330 bytes",
                   [](Board& b) { b.edit_config = [](std::string& r) { r.resize(6330); }; }, 244,
                   "", kConfigUnreadable, Kept});
  cases.push_back({"empty CONFIG.RA",
                   [](Board& b) { b.edit_config = [](std::string& r) { r.clear(); }; }, 244, "",
                   kConfigUnreadable, Kept});
  cases.push_back({"CONFIG.RA longer than its record: only the first 6331 bytes count",
                   [](Board& b) {
                     b.edit_config = [](std::string& r) { r += std::string(5000, '\xFF'); };
                     b.lastcall = CallerBytes(Caller());
                   },
                   0, "", DoneLine(Listed{{ann}, {}, {}}), Lists(Listed{{ann}, {}, {}})});

  // Length bytes past the room of their fields.
  cases.push_back({"BbsName length byte 255: the name runs on over the bytes after it",
                   [](Board& b) {
                     b.edit_config = [](std::string& r) {
                       for (std::size_t i = 1259; i < 1374; ++i)
                         r[i] = static_cast<char>('A' + i % 26);
                       r[1258] = '\xFF';
                     };
                   },
                   0, "", DoneLine(Listed{}), Nothing,
                   [](const Board& b) {
                     // 115 letters, then SysopName's own length byte and characters, then zeros up
                     // to and past the ExcludeSysop byte: 255 characters in all.
                     std::string name;
                     for (std::size_t i = 1259; i < 1374; ++i)
                       name += static_cast<char>('A' + i % 26);
                     name += static_cast<char>(b.sysop_name.size());
                     name += b.sysop_name;
                     name.resize(255, '\0');
                     return name;
                   }});
  {
    // One record per damaged length byte; the characters of each field run on past its room.
    std::string records;
    std::string name_area;
    for (int i = 0; i < 72; ++i) name_area += static_cast<char>('a' + i % 26);
    std::string bad_name = CallerBytes(ann);
    bad_name.replace(2, 71, name_area.substr(0, 71));
    bad_name[1] = static_cast<char>(200);
    std::string bad_city = CallerBytes(ann);
    bad_city.replace(74, 25, "CityNameThatFillsTheRoomX");
    bad_city[73] = static_cast<char>(200);
    std::string bad_log_on = CallerBytes(ann);
    bad_log_on.replace(106, 5, "11:59");
    bad_log_on[105] = 9;
    records = bad_name + bad_city + bad_log_on;
    Caller shown_name = ann;
    shown_name.name = name_area.substr(0, 21);
    Caller shown_city = ann;
    shown_city.city = "CityNameThatFillsTheR";
    Caller shown_log_on = ann;
    shown_log_on.log_on = "11:59";
    const Listed listed{{shown_name, shown_city, shown_log_on}, {}, {}};
    cases.push_back(
        {"caller Name 200, City 200, LogOn 9: each row shows the field's first characters",
         [records](Board& b) { b.lastcall = records; }, 0, "", DoneLine(listed), Lists(listed)});
  }
  {
    std::string record = CallBytes(morning);
    record.replace(21, 71, std::string("SystemNameOfTwentyFiveChr") + std::string(46, 'z'));
    record[20] = static_cast<char>(200);
    Call shown = morning;
    shown.system = "SystemNameOfTwentyFiveChr";
    const Listed listed{{}, {shown}, {}};
    cases.push_back({"history SystemName 200: the row shows its first 25 characters",
                     [record, yesterday](Board& b) { b.inbound = Header(yesterday) + record; }, 0,
                     "", DoneLine(listed), Lists(listed)});
  }

  // Partial last records: every whole record is read, then the run ends with error 100.
  cases.push_back({"LASTCALL.BBS of two records and 50 bytes",
                   [](Board& b) {
                     b.lastcall =
                         CallerBytes(Caller()) + CallerBytes(Caller()) + std::string(50, 'x');
                   },
                   100, "Runtime error 100 at 0003:0010.\n", "Processing ■■\n", Kept});
  cases.push_back({"LASTCALL.BBS of 50 bytes", [](Board& b) { b.lastcall = std::string(50, 'x'); },
                   100, "Runtime error 100 at 0003:0010.\n", "Processing ■■\n", Kept});
  cases.push_back({"INBOUND.HIS of a header, a call of today and 40 bytes",
                   [morning, yesterday](Board& b) {
                     b.inbound = Header(yesterday) + CallBytes(morning) + std::string(40, '\0');
                   },
                   100, "Runtime error 100 at 0004:0010.\n", "Processing ■■■\n", Kept});
  cases.push_back({"OUTBOUND.HIS of a header, a call of today and 101 bytes",
                   [morning, yesterday](Board& b) {
                     b.outbound =
                         Header(yesterday) + CallBytes(morning) + CallBytes(morning).substr(0, 101);
                   },
                   100, "Runtime error 100 at 0004:0110.\n", "Processing ■■■■\n", Kept});
  {
    // Long history files, read a few megabytes at a time: calls of today on both sides of
    // 4177920 bytes (40960 records, a whole number of both records and memory pages), and a
    // partial record after a long run of whole ones.
    Call old = morning;
    old.date = yesterday;
    const std::string old_call = CallBytes(old);
    std::string long_file = Header(yesterday);
    for (int i = 1; i < 40959; ++i) long_file += old_call;
    Call first = morning, second = morning;
    first.node = 40959;
    second.node = 40960;
    long_file += CallBytes(first) + CallBytes(second);
    for (int i = 0; i < 9; ++i) long_file += old_call;
    const Listed listed{{}, {first, second}, {}};
    cases.push_back({"a long INBOUND.HIS with calls of today 4 MB into it",
                     [long_file](Board& b) { b.inbound = long_file; }, 0, "", DoneLine(listed),
                     Lists(listed)});
    for (const std::size_t tail : {std::size_t{50}, std::size_t{9 * 102 + 60}}) {
      const std::string cut =
          long_file.substr(0, 40960 * 102) + long_file.substr(40960 * 102, tail);
      cases.push_back({"a long OUTBOUND.HIS ending in a partial record, " + std::to_string(tail) +
                           " bytes after 40960 records",
                       [cut](Board& b) { b.outbound = cut; }, 100,
                       "Runtime error 100 at 0004:0110.\n", "Processing ■■■■\n", Kept});
    }
  }
  cases.push_back({"history files shorter than one record hold no calls",
                   [](Board& b) {
                     b.inbound = std::string(50, '\x07');
                     b.outbound = std::string(101, '\x07');
                   },
                   0, "", DoneLine(Listed{}), Nothing});

  // Dates.
  cases.push_back(
      {"a header record dated today is never listed; a file of one such record is empty",
       [morning, yesterday](Board& b) {
         Call old = morning;
         old.date = yesterday;
         b.inbound = CallBytes(morning) + CallBytes(old);
         b.outbound = CallBytes(morning);
       },
       0, "", DoneLine(Listed{}), Nothing});
  {
    const Listed listed{{}, {morning}, {evening}};
    cases.push_back({"records of other days are passed over",
                     [today, yesterday, morning, evening](Board& b) {
                       std::string others;
                       for (const Date d :
                            {Date{today.year, today.month % 12 + 1, today.day},
                             Date{today.year - 1, today.month, today.day},
                             Date{today.year + 1, today.month, today.day},
                             Date{today.year, today.month, today.day % 28 + 1}, yesterday}) {
                         Call other = morning;
                         other.date = d;
                         other.sent = 1000000;
                         others += CallBytes(other);
                       }
                       b.inbound = Header(today) + others + CallBytes(morning) + others;
                       b.outbound = Header(yesterday) + others + CallBytes(evening);
                     },
                     0, "", DoneLine(listed), Lists(listed)});
  }
  {
    Call wild = morning;
    wild.hour = 65535;
    wild.minute = 65535;
    wild.zone = wild.net = wild.node = wild.point = 65535;
    wild.received = -2147483647 - 1;
    wild.sent = 2147483647;
    wild.cost = 65535;
    const Listed listed{{}, {}, {wild}};
    cases.push_back(
        {"dates of 0 and 65535 are nobody's today; a call of today with every word 65535",
         [today, morning, wild](Board& b) {
           std::string others;
           for (const Date d :
                {Date{0, 0, 0}, Date{65535, 65535, 65535}, Date{today.year, 0, today.day},
                 Date{today.year, today.month, 0}, Date{today.year, today.month, 65535},
                 Date{0, today.month, today.day}}) {
             Call other = morning;
             other.date = d;
             others += CallBytes(other);
           }
           b.inbound = Header(Date{0, 0, 0}) + others;
           b.outbound = Header(Date{65535, 65535, 65535}) + others + CallBytes(wild) + others;
         },
         0, "", DoneLine(listed), Lists(listed)});
  }

  // Something else where a file should be.
  cases.push_back({"CONFIG.RA is a directory", InPlaceOf("RA/CONFIG.RA", MakeDir), 247, "",
                   kConfigMissing, Kept});
  cases.push_back({"CONFIG.RA is a symbolic link to itself", InPlaceOf("RA/CONFIG.RA", MakeLoop),
                   247, "", kConfigMissing, Kept});
  cases.push_back({"CONFIG.RA is a dangling symbolic link",
                   InPlaceOf("RA/CONFIG.RA",
                             [](const std::string& path) { fs::create_symlink("GONE.RA", path); }),
                   247, "", kConfigMissing, Kept});
  cases.push_back(
      {"CONFIG.RA is a fifo", InPlaceOf("RA/CONFIG.RA", MakeFifo), 247, "", kConfigMissing, Kept});
  cases.push_back({"CONFIG.RA is a symbolic link to /proc/kmsg: never read, never waited on",
                   InPlaceOf("RA/CONFIG.RA", MakeKmsgLink), 244, "", kConfigUnreadable, Kept});
  // What DOS finds no file in stays no file; anything else in the file's place is there and
  // cannot be read as a file: 250, and the reports stay.
  for (const auto& [what, make] :
       std::vector<std::pair<std::string, std::function<void(const std::string&)>>>{
           {"a directory", MakeDir}, {"a symbolic link to itself", MakeLoop}}) {
    auto replace = make;
    cases.push_back({"LASTCALL.BBS is " + what + ": no callers, as if missing",
                     InPlaceOf("RA/LASTCALL.BBS", replace), 0, "", DoneLine(Listed{}), Nothing});
  }
  for (const auto& [what, make] :
       std::vector<std::pair<std::string, std::function<void(const std::string&)>>>{
           {"a fifo", MakeFifo},
           {"a symbolic link to an endless device", MakeDeviceLink},
           {"a symbolic link to /proc/kmsg", MakeKmsgLink}}) {
    auto replace = make;
    cases.push_back({"LASTCALL.BBS is " + what + ": 250, never read, never waited on",
                     InPlaceOf("RA/LASTCALL.BBS", replace), 250, "",
                     "Processing ■■\nAborting! (250)\n\n", Kept});
  }
  cases.push_back({"INBOUND.HIS is a directory", InPlaceOf("FD/INBOUND.HIS", MakeDir), 245, "",
                   "Initialising ..\nPANIC! Can't find INBOUND.HIS in specified path "
                   "{FD}\n\nAborting! (245)\n\n",
                   Kept});
  cases.push_back({"OUTBOUND.HIS is a symbolic link to itself",
                   InPlaceOf("FD/OUTBOUND.HIS", MakeLoop), 246, "",
                   "Initialising ..\nPANIC! Can't find OUTBOUND.HIS in specified path "
                   "{FD}\n\nAborting! (246)\n\n",
                   Kept});

  cases.push_back({"INBOUND.HIS is a symbolic link to an endless device",
                   InPlaceOf("FD/INBOUND.HIS", MakeDeviceLink), 245, "",
                   "Initialising ..\nPANIC! Can't find INBOUND.HIS in specified path "
                   "{FD}\n\nAborting! (245)\n\n",
                   Kept});

  // Directories of CONFIG.RA that lead nowhere.
  cases.push_back({"LastCallDir on a drive without a mapping: no callers",
                   [](Board& b) {
                     b.lastcall = CallerBytes(Caller());
                     b.edit_config = [](std::string& r) { PutCounted(r, 1056, "Q:\\RA"); };
                   },
                   0, "", DoneLine(Listed{}), Nothing});
  cases.push_back(
      {"DisplayDir on a drive without a mapping",
       [](Board& b) { b.edit_config = [](std::string& r) { PutCounted(r, 812, "Q:\\TXT"); }; }, 3,
       "Runtime error 003 at 0005:0010.\n", "Processing ■■■■■\n", Kept});
  cases.push_back({"DisplayDir is a file",
                   [](Board& b) {
                     b.display_dir = "NOTADIR";
                     b.after = [](const std::string& root) { WriteFile(root + "/NOTADIR", "x"); };
                   },
                   3, "Runtime error 003 at 0005:0010.\n", "Processing ■■■■■\n", Kept});
  cases.push_back({"DisplayDir is a symbolic link to itself",
                   [](Board& b) {
                     b.display_dir = "LOOP";
                     b.after = [](const std::string& root) { MakeLoop(root + "/LOOP"); };
                   },
                   3, "Runtime error 003 at 0005:0010.\n", "Processing ■■■■■\n", Kept});
  return cases;
}

TEST(BadInputE2E, EachCaseEndsAsStated) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Board board;
    c.make(board);
    BoardRun run(board);
    const RunResult result = run.Run();
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.out, c.out);
    std::string console_end = c.console;
    if (const auto at = console_end.find("{FD}"); at != std::string::npos)
      console_end.replace(at, 4, run.root() + "/FD/");
    // A failed run's console ends in its diagnostic line; what comes before it is as it was.
    const std::string console = c.exit_code == 0 ? result.err : WithoutDiagnostic(result.err);
    EXPECT_TRUE(console.ends_with(console_end)) << result.err;
    if (c.exit_code != 0) ExpectDiagnosticLine(result);
    const std::optional<Listed> listed = c.listed(board);
    if (!listed) {
      run.ExpectReportsKept(run.txt());
      continue;
    }
    const std::string title_name = c.title_name ? c.title_name(board) : board.bbs_name;
    EXPECT_EQ(Names(run.txt()),
              (std::vector<std::string>{"TALLYBOX.ANS", "TALLYBOX.ASC", "TALLYBOX.LCK"}));
    EXPECT_EQ(ReadFile(run.txt() + "/TALLYBOX.ASC"), ExpectedAsc(title_name, *listed));
    EXPECT_EQ(ReadFile(run.txt() + "/TALLYBOX.ANS").substr(0, 4), "\x1b[2J");
  }
}

// An input file that the existence check finds and no open attempt can open, as when it
// vanishes in between (a preloaded library refuses the opens and logs each one): three attempts,
// a pause after each, the third included, then the fatal code.
TEST(BadInputE2E, FileThatVanishesAfterTheExistenceCheck) {
  struct VanishCase {
    std::string file;
    int exit_code;
    long pause_ms;
    std::string console;
  };
  const VanishCase cases[] = {
      {"CONFIG.RA", 244, 250, kConfigUnreadable},
      {"LASTCALL.BBS", 250, 50, "Processing ■■\nAborting! (250)\n\n"},
      {"INBOUND.HIS", 250, 50, "Processing ■■■\nAborting! (250)\n\n"},
      {"OUTBOUND.HIS", 250, 50, "Processing ■■■■\nAborting! (250)\n\n"},
  };
  for (const VanishCase& c : cases) {
    SCOPED_TRACE(c.file);
    Board board;
    BoardRun run(board);
    const std::string log = run.root() + "/opens.log";
    run.UseOpenShim();
    run.options().env["TALLYBOX_SHIM_VANISH"] = c.file;
    run.options().env["TALLYBOX_SHIM_LOG"] = log;
    const RunResult result = run.Run();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long end_ms = static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;

    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.console), std::string::npos) << result.err;
    if (c.exit_code == 250) {
      EXPECT_EQ(result.err.find("PANIC"), std::string::npos) << result.err;
    }
    run.ExpectReportsKept(run.txt());

    std::vector<long> attempts;
    std::istringstream lines(fs::exists(log) ? ReadFile(log) : "");
    for (long ms; lines >> ms;) attempts.push_back(ms);
    ASSERT_EQ(attempts.size(), 3u);
    EXPECT_GE(attempts[1] - attempts[0], c.pause_ms - 1);
    EXPECT_GE(attempts[2] - attempts[1], c.pause_ms - 1);
    EXPECT_GE(end_ms - attempts[2], c.pause_ms - 1) << "no pause after the third attempt";
  }
}

// The mailer shortens INBOUND.HIS while it is being read: the preloaded library cuts the file
// right after the reader's first read of it, so that the block read holds records past the new
// end. The records before the cut count, none after it.
TEST(BadInputE2E, HistoryFileCutShortWhileBeingRead) {
  const Date today = Today();
  Call old;
  old.date = Yesterday();
  std::string inbound = Header(old.date);
  std::vector<Call> before_cut;
  for (int i = 1; i < 100; ++i) {
    Call call = old;
    if (i == 10 || i == 30 || i == 70) {
      call.date = today;
      call.hour = static_cast<unsigned>(i / 10);
      call.node = static_cast<unsigned>(i);
      if (i < 50) before_cut.push_back(call);
    }
    inbound += CallBytes(call);
  }
  struct CutCase {
    long cut_to;
    int exit_code;
    std::string out;
  };
  // Cut after the 50th record (the header and 49 calls), and inside the 50th.
  const CutCase cases[] = {{50 * 102, 0, ""},
                           {49 * 102 + 6, 100, "Runtime error 100 at 0004:0010.\n"}};
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.cut_to);
    Board board;
    board.inbound = inbound;
    BoardRun run(board);
    run.UseOpenShim();
    run.options().env["TALLYBOX_SHIM_CUT"] = "INBOUND.HIS";
    run.options().env["TALLYBOX_SHIM_CUT_TO"] = std::to_string(c.cut_to);
    const RunResult result = RunBinary(TALLYBOX_BIN, run.options());
    if (fs::file_size(run.root() + "/FD/INBOUND.HIS") == inbound.size())
      GTEST_SKIP() << "the history reader does not read the file at offsets: nothing to cut";
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.out, c.out);
    if (c.exit_code != 0) {
      run.ExpectReportsKept(run.txt());
      continue;
    }
    const Listed listed{{}, before_cut, {}};
    EXPECT_TRUE(result.err.ends_with(DoneLine(listed))) << result.err;
    EXPECT_EQ(ReadFile(run.txt() + "/TALLYBOX.ASC"), ExpectedAsc(board.bbs_name, listed));
  }
}

// The display directory's troubles need a file system of their own: a private mount namespace
// (root runs the tests, and permission bits do not stop root).
bool MountNamespacesWork() {
  RunOptions options;
  options.env = {{"PATH", "/usr/bin:/bin"}};
  options.args = {"--mount", "/bin/true"};
  return RunBinary("/usr/bin/unshare", options).exit_code == 0;
}

RunResult RunInMountNamespace(BoardRun& run, const std::string& script,
                              const std::vector<std::string>& script_args) {
  RunOptions& options = run.options();
  options.args = {"--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh"};
  options.args.insert(options.args.end(), script_args.begin(), script_args.end());
  return run.Run("/usr/bin/unshare");
}

TEST(BadInputE2E, ReadOnlyDisplayDirectory) {
  if (!MountNamespacesWork()) GTEST_SKIP() << "no private mount namespace here";
  Board board;
  board.lastcall = CallerBytes(Caller());
  BoardRun run(board);
  const RunResult result = RunInMountNamespace(
      run, "mount --bind -o ro \"$1\" \"$1\" && exec \"$2\" quiet", {run.txt(), TALLYBOX_BIN});
  EXPECT_EQ(result.exit_code, 5) << result.err;
  EXPECT_EQ(result.out, "Runtime error 005 at 0005:0010.\n");
  EXPECT_NE(result.err.find("Processing ■■■■■"), std::string::npos) << result.err;
  run.ExpectReportsKept(run.txt());
}

TEST(BadInputE2E, FullDisplayDirectory) {
  if (!MountNamespacesWork()) GTEST_SKIP() << "no private mount namespace here";
  // 200 callers make each report file far larger than the room left on a 16 KiB file system
  // that already holds yesterday's two reports. What the file system holds at the end is
  // copied out before the namespace goes.
  Board board;
  std::string callers;
  for (int i = 0; i < 200; ++i) callers += CallerBytes(Caller());
  board.lastcall = callers;
  BoardRun run(board);
  const std::string saved = run.root() + "/SAVED";
  const std::string after = run.root() + "/AFTER";
  MakeDirs(saved);
  MakeDirs(after);
  const RunResult result = RunInMountNamespace(
      run,
      "cp \"$1\"/* \"$3\"/ && mount -t tmpfs -o size=16k tmpfs \"$1\" && cp \"$3\"/* \"$1\"/ || "
      "exit 99; \"$2\" quiet; status=$?; cp \"$1\"/* \"$4\"/; exit $status",
      {run.txt(), TALLYBOX_BIN, saved, after});
  EXPECT_EQ(result.exit_code, 101) << result.err;
  EXPECT_EQ(result.out.rfind("Runtime error 101 at 0005:", 0), 0u) << result.out;
  run.ExpectReportsKept(after);
  run.ExpectReportsKept(run.txt());  // the mount stayed inside its namespace
}

}  // namespace
}  // namespace tb::testing
