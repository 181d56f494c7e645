// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/diagnosis.h"

#include <cstdio>
#include <utility>

#include "base/fatal_code.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/input_file.h"
#include "platform/path_facts.h"
#include "readers/binkd_record.h"
#include "report/report_formats.h"

namespace tb {
namespace {

// Where a failure's path came from, by the file or the place: the variable, or the field of
// CONFIG.RA.
enum class Source { kNone, kRa, kMailer, kLastCall, kDisplay, kWeb };

// A place of a report file in the web directory (the formats whose files go there).
bool IsWebFilePlace(Place place) {
  // Asks ReportFilePlace for the place of each of the operations 1 to 6 of every web format and
  // compares, so a format added to kReportFormats as a web one is recognised here without a list
  // of its own. An operation numbered above 6 would need the bound raised.
  for (const ReportFormat* format : kReportFormats)
    for (std::uint32_t operation = 1; operation <= 6; ++operation)
      if (format->directory == ReportDirectory::kWeb &&
          ReportFilePlace(format->number, static_cast<FileOperation>(operation)) == place)
        return true;
  return false;
}

// The upper 16 bits of a place tell which group of files it belongs to: 0x00040010 shifted right
// by 16 gives 4, hence the mailer. A group without a case gives kNone, and OriginOf then falls
// back on the variable named in the failure.
Source SourceOfPlace(Place place) {
  // Web places are tested first, since the switch below has no case that gives kWeb.
  if (IsWebFilePlace(place)) return Source::kWeb;
  switch (static_cast<std::uint32_t>(place) >> 16) {
    case 0x0002:
      return Source::kRa;
    case 0x0003:
      return Source::kLastCall;
    case 0x0004:
      return Source::kMailer;
    case 0x0005:
      return Source::kDisplay;
    default:
      return Source::kNone;
  }
}

// Changes only the bytes a to z, whatever the locale, so 'r' (0x72) becomes 'R' (0x52) and bytes
// above 0x7F in a host path stay as they are.
char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

// The last component of a path text, in capitals: the file as the documentation names it.
std::string FileNameOf(std::string_view path) {
  // Walks back from the end to just after the last separator or colon: for C:\RA\CONFIG.RA it
  // stops at 6 and leaves CONFIG.RA. A text without a delimiter is returned whole, and one that
  // ends in a delimiter gives an empty name. The test of at comes first, so at - 1 can't run below
  // zero.
  std::size_t at = path.size();
  while (at > 0 && path[at - 1] != '/' && path[at - 1] != '\\' && path[at - 1] != ':') --at;
  std::string name(path.substr(at));
  for (char& c : name) c = AsciiUpper(c);
  return name;
}

// Goes by the name alone, in any letter case, because FileNameOf has put it in capitals; a name
// added here must therefore be written in capitals. Fatal codes and start-up checks use this,
// while run-time errors go by their place.
Source SourceOfFile(std::string_view path) {
  const std::string name = FileNameOf(path);
  if (name == "CONFIG.RA") return Source::kRa;
  if (name == "LASTCALL.BBS") return Source::kLastCall;
  if (name == "INBOUND.HIS" || name == "OUTBOUND.HIS") return Source::kMailer;
  return Source::kNone;
}

// Turns a source into the words that Where puts in brackets. An empty result means that the run
// knows no origin, which is what OriginOf tests before it uses the variable from the failure.
std::string Origin(Source source, const RunOrigins& origins) {
  // A false ra_set is read as a successful search, so the run must set the flag before a failure
  // can be told; the same holds for tallysys_set below.
  if (source == Source::kRa)
    return origins.ra_set ? "from RA" : "found by the search for Config.Ra";
  if (source == Source::kMailer)
    return origins.tallysys_set ? "from TALLYSYS" : "found by the search for Inbound.His";
  if (source == Source::kLastCall) return "the LASTCALL.BBS directory of CONFIG.RA";
  if (source == Source::kDisplay) return "the display-file directory of CONFIG.RA";
  if (source == Source::kWeb) return "from TALLYBOX_WEB_DIR";
  return {};
}

// What the host says of the failure's path; a host path the failing module named wins.
PathFacts LookAt(const FailureDetail& detail, PathUse use) {
  // Only the host path is replaced. The reason, the size and the unmapped drive still come from
  // this look at detail.path, which happens after the failure and may see a changed disk.
  PathFacts facts = LookAtPath(detail.path, use);
  if (!detail.host_path.empty()) facts.host_path = detail.host_path;
  return facts;
}

// Where the path came from: the run's knowledge, else the variable the failing module named.
std::string OriginOf(Source source, const RunOrigins& origins, const FailureDetail& detail) {
  std::string origin = Origin(source, origins);
  if (origin.empty() && !detail.variable.empty()) origin = "from " + detail.variable;
  return origin;
}

// A host text as the console shows it.
std::string Shown(std::string_view host) {
  return Utf8ToCp437(host);
}

// "PATH (ORIGIN), on the host HOST": the path as built, where it came from, and what it became
// where that differs.
std::string Where(std::string_view path, const std::string& origin, const PathFacts& facts) {
  // An empty path means the current directory here, so a caller without any path must not call
  // this. With the origin "from RA", C:\RA\CONFIG.RA becomes "C:\RA\CONFIG.RA (from RA), on the
  // host /srv/dosbox/c/RA/CONFIG.RA".
  std::string out = path.empty() ? std::string("the current directory") : Shown(path);
  if (!origin.empty()) out += " (" + origin + ")";
  // Compares the texts before their conversion to the console's code page, so a path that was
  // already a host path isn't shown twice.
  if (!facts.host_path.empty() && facts.host_path != path)
    out += ", on the host " + Shown(facts.host_path);
  return out;
}

void AddAdvice(std::string& advice, std::string_view more) {
  // Several failures can call for the same remedy, and the search for the text keeps it to one
  // mention. It is a substring search, so a short advice contained in a longer one already there
  // is dropped as well.
  if (more.empty() || advice.find(more) != std::string::npos) return;
  if (!advice.empty()) advice += "; ";
  advice += more;
}

// The letter goes into the variable's name as given, while drive | 0x20 makes the small letter for
// the mount command: 'C' (0x43) becomes 'c' (0x63).
std::string DriveAdvice(char drive) {
  const std::string letter(1, drive);
  return "set TALLYBOX_DRIVE_" + letter + " to the host directory that holds drive " + letter +
         ": (DOSBox: mount " + std::string(1, static_cast<char>(drive | 0x20)) + " DIRECTORY)";
}

// Why an open that the readers tried three times failed.
std::string OpenRefusal(const FailureDetail& detail, const PathFacts& facts) {
  // The error number was recorded at the failed open, whereas the facts come from a later look
  // that need not meet the lock, so a sharing violation is settled before the host's reason is
  // considered. After that the host's words go before the general meaning of the number, and the
  // last return serves a number without words.
  if (detail.dos_error == kDosSharingViolation) return "another program holds it locked";
  if (!facts.reason.empty()) return Shown(facts.reason);
  if (const std::string_view words = ErrorWords(detail.dos_error); !words.empty())
    return std::string(words);
  return "it could not be opened";
}

// Joins the parts and leaves out the empty ones together with their punctuation. With what "a",
// where "b", no reason and advice "c" the line is "tallybox: a: b; c". The texts must already be
// in the console's code page, as nothing is converted here.
std::string Line(std::string_view what, const std::string& where, const std::string& reason,
                 const std::string& advice) {
  std::string line(kDiagnosticPrefix);
  line += what;
  if (!where.empty()) line += ": " + where;
  if (!reason.empty()) line += ": " + reason;
  if (!advice.empty()) line += "; " + advice;
  return line;
}

std::string FatalLine(const Status& status, const RunOrigins& origins) {
  const FailureDetail& detail = status.detail();
  const int code = status.number();
  // This code concerns a variable's value and not a file, so it is settled before the host is
  // asked about a path. The variable's name takes the place of what failed, and the reason and
  // advice must come with the failure.
  if (code == fatal::kUnknownHistoryLayout)
    return Line(detail.variable, {}, Shown(detail.reason), Shown(detail.advice));
  const PathFacts facts = LookAt(detail, PathUse::kReadFile);
  const std::string file =
      detail.path.empty() ? std::string("an input file") : FileNameOf(detail.path);
  // Without a path this stays empty, and Line then leaves it out; Where would have called it the
  // current directory.
  const std::string where =
      detail.path.empty()
          ? std::string()
          : Where(detail.path, OriginOf(SourceOfFile(detail.path), origins, detail), facts);
  // The failing module's own advice goes first, and AddAdvice puts what is found out here behind
  // it.
  std::string advice = Shown(detail.advice);
  std::string reason;
  std::string what = "cannot open " + file + " within 3 attempts";
  // A reason given with kConfigUnreadable replaces the wording about a failed open and also the
  // host's reason. Without one, the code is told as an open that failed, like the remaining codes.
  if (code == fatal::kConfigUnreadable && !detail.reason.empty()) {
    what = "cannot read " + file;
    reason = Shown(detail.reason);
    AddAdvice(advice, "RA must name RemoteAccess's system directory, whose CONFIG.RA is whole");
  } else {
    reason = OpenRefusal(detail, facts);
    if (detail.dos_error == kDosSharingViolation)
      AddAdvice(advice, "a passing state: the next run tries again");
    // Not an alternative to the advice about a lock: both are added when both apply.
    if (facts.unmapped_drive != 0) AddAdvice(advice, DriveAdvice(facts.unmapped_drive));
  }
  return Line(what, where, reason, advice);
}

std::string RuntimeLine(const Status& status, const RunOrigins& origins) {
  const FailureDetail& detail = status.detail();
  const Place place = status.place();
  const int error = status.number();
  // Must come before the lookup of the place's words: kMemory has an entry there that is a whole
  // statement, and " failed" would be put behind it.
  if (place == Place::kMemory) return Line("no memory left (error 203)", {}, {}, {});
  std::string what;
  // The entries of kPlaceWords are phrases that " failed" completes, as in "closing CONFIG.RA
  // failed". A new entry has to fit that.
  if (const std::string_view words = PlaceWords(place); !words.empty()) {
    what = std::string(words) + " failed";
  } else {
    // A place without words is shown as its two 16-bit halves in hexadecimal: 0x00020010 gives
    // 0002:0010. Each half is at most four digits, so the text takes 38 characters and its
    // terminator, well within the buffer.
    const auto code = static_cast<std::uint32_t>(place);
    char text[64];
    std::snprintf(text, sizeof text, "the file operation at %04X:%04X failed",
                  static_cast<unsigned>(code >> 16), static_cast<unsigned>(code & 0xFFFF));
    what = text;
  }
  const Source source = SourceOfPlace(place);
  PathFacts facts;
  std::string where;
  // With neither a known source nor a path there is nothing to look at: facts keeps its defaults
  // for the tests below, and the line has no part about where. A known source is enough to go on,
  // and an empty path is then told as the current directory.
  if (source != Source::kNone || !detail.path.empty()) {
    // Reports are written into a directory, while the other places concern input files, and the
    // host is asked the question that fits. The use is chosen by the source, so a place of unknown
    // source is looked at as a file to read.
    const bool written = source == Source::kDisplay || source == Source::kWeb;
    facts = LookAt(detail, written ? PathUse::kWriteDirectory : PathUse::kReadFile);
    where = Where(detail.path, OriginOf(source, origins, detail), facts);
  }
  // The first reason that isn't empty wins, from the most particular to the most general: the
  // failing module's, the host's, then the meaning of the error number. If the number has no words
  // either, Line leaves the reason out.
  std::string reason = Shown(detail.reason);
  if (reason.empty()) reason = Shown(facts.reason);
  if (reason.empty()) reason = std::string(ErrorWords(error));
  std::string advice = Shown(detail.advice);
  if (facts.unmapped_drive != 0) AddAdvice(advice, DriveAdvice(facts.unmapped_drive));
  // A record cut short may only mean that the file has another layout. The hint is given when no
  // layout was set, binkd's isn't in use and the size is a whole number of binkd's records: 1160
  // bytes are 10 records of 116, while 1000 leave 72 over. An empty file has to be excluded by
  // itself, because 0 also divides evenly. The advice spells out the record size, so it must
  // change along with kBinkdRecordSize.
  const bool history_read = place == Place::kInboundRead || place == Place::kOutboundRead;
  if (history_read && error == kErrorShortRead && !origins.binkd && !origins.history_set &&
      facts.size > 0 && facts.size % static_cast<std::int64_t>(kBinkdRecordSize) == 0)
    AddAdvice(advice,
              "the file holds whole 116-byte records, as binkd writes them: set "
              "TALLYBOX_HISTORY=binkd");
  if (error == kErrorDiskFull) AddAdvice(advice, "make room on that disk");
  // With an unmapped drive the advice above already names the remedy, and creating a directory
  // would not help, so this advice and the next one are kept for drives that could be resolved.
  if (source == Source::kDisplay && error == kDosPathNotFound && facts.unmapped_drive == 0)
    AddAdvice(advice, "create that directory, or name another in RemoteAccess's configuration");
  if (source == Source::kWeb && error == kDosPathNotFound && facts.unmapped_drive == 0)
    AddAdvice(advice, "create that directory, or set TALLYBOX_WEB_DIR to another");
  return Line(what, where, reason, advice);
}

// One failed start-up check as a clause of the line.
std::string CheckClause(const CheckFailure& failure, const RunOrigins& origins,
                        std::string& advice) {
  const FailureDetail& detail = failure.detail;
  // The clause is returned, but the advice is gathered through the reference, so that
  // StartupDiagnosticLine can put it once, behind all the clauses.
  switch (failure.code) {
    // A failed search has no single path to look at, so these two codes list the paths tried and
    // don't ask the host again.
    case fatal::kRaDirNotLocated:
    case fatal::kMailerDirNotLocated: {
      const bool ra = failure.code == fatal::kRaDirNotLocated;
      std::string clause = ra ? "RA is unset and Config.Ra is in none of: "
                              : "TALLYSYS is unset and Inbound.His is in none of: ";
      // Keeps the order of the search and puts a comma before each path but the first.
      for (std::size_t i = 0; i < detail.tried.size(); ++i)
        clause += (i == 0 ? "" : ", ") + Shown(detail.tried[i]);
      AddAdvice(advice, ra ? "set RA to the directory that holds CONFIG.RA"
                           : "set TALLYSYS to the directory that holds INBOUND.HIS and "
                             "OUTBOUND.HIS");
      return clause;
    }
    // The other codes tell of one file that was tested at a known path, so its name and source are
    // taken from that path and not from the code.
    default: {
      const PathFacts facts = LookAt(detail, PathUse::kReadFile);
      const std::string file = FileNameOf(detail.path);
      const Source source = SourceOfFile(detail.path);
      std::string clause =
          file + " not found: " + Where(detail.path, OriginOf(source, origins, detail), facts);
      if (!facts.reason.empty()) clause += ": " + Shown(facts.reason);
      // Gives one remedy, the most basic first: while the drive has no host directory, changing
      // TALLYSYS or RA would not help. Two missing history files lead to the same text here, which
      // AddAdvice keeps once. The last branch takes any source other than the mailer's.
      if (facts.unmapped_drive != 0)
        AddAdvice(advice, DriveAdvice(facts.unmapped_drive));
      else if (source == Source::kMailer && origins.binkd)
        AddAdvice(advice,
                  "binkd makes each history file at its first session of that direction: "
                  "create both empty until then (touch)");
      else if (source == Source::kMailer)
        AddAdvice(advice,
                  "TALLYSYS must name the directory that holds INBOUND.HIS and "
                  "OUTBOUND.HIS");
      else
        AddAdvice(advice, "RA must name the directory that holds CONFIG.RA");
      return clause;
    }
  }
}

// What failed at each place, in the words of the user documentation's table of places.
constexpr std::pair<Place, std::string_view> kPlaceWords[] = {
    {Place::kConsoleWrite, "writing to the console (the terminal or standard error)"},
    {Place::kConfigClose, "closing CONFIG.RA"},
    {Place::kConfigLookup, "looking up CONFIG.RA"},
    {Place::kCallersRead, "reading a record of LASTCALL.BBS"},
    {Place::kCallersClose, "closing LASTCALL.BBS"},
    {Place::kCallersLookup, "looking up LASTCALL.BBS"},
    {Place::kInboundRead, "reading a record of INBOUND.HIS"},
    {Place::kInboundClose, "closing INBOUND.HIS"},
    {Place::kInboundLookup, "looking up INBOUND.HIS"},
    {Place::kOutboundRead, "reading a record of OUTBOUND.HIS"},
    {Place::kOutboundClose, "closing OUTBOUND.HIS"},
    {Place::kOutboundLookup, "looking up OUTBOUND.HIS"},
    {Place::kAscCreate,
     "creating the temporary file of the new TALLYBOX.ASC in the display-file directory"},
    {Place::kAscWrite, "writing TALLYBOX.ASC"},
    {Place::kAscFlush, "writing out the last buffer of TALLYBOX.ASC"},
    {Place::kAscSync, "making sure TALLYBOX.ASC is on the disk"},
    {Place::kAscClose, "closing TALLYBOX.ASC"},
    {Place::kAscRename, "putting the new TALLYBOX.ASC in place of the old one"},
    {Place::kAnsCreate, "creating the temporary file of the new TALLYBOX.ANS"},
    {Place::kAnsWrite, "writing TALLYBOX.ANS"},
    {Place::kAnsFlush, "writing out the last buffer of TALLYBOX.ANS"},
    {Place::kAnsSync, "making sure TALLYBOX.ANS is on the disk"},
    {Place::kAnsClose, "closing TALLYBOX.ANS"},
    {Place::kAnsRename, "putting the new TALLYBOX.ANS in place of the old one"},
    {Place::kHtmlCreate,
     "creating the temporary file of the new tallybox.html in the web directory"},
    {Place::kHtmlWrite, "writing tallybox.html"},
    {Place::kHtmlFlush, "writing out the last buffer of tallybox.html"},
    {Place::kHtmlSync, "making sure tallybox.html is on the disk"},
    {Place::kHtmlClose, "closing tallybox.html"},
    {Place::kHtmlRename, "putting the new tallybox.html in place of the old one"},
    {Place::kJsonCreate, "creating the temporary file of the new tallybox.json"},
    {Place::kJsonWrite, "writing tallybox.json"},
    {Place::kJsonFlush, "writing out the last buffer of tallybox.json"},
    {Place::kJsonSync, "making sure tallybox.json is on the disk"},
    {Place::kJsonClose, "closing tallybox.json"},
    {Place::kJsonRename, "putting the new tallybox.json in place of the old one"},
    {Place::kMemory, "no memory left (error 203)"},
};

// What each run-time error number means, in the words of the user documentation's table.
constexpr std::pair<int, std::string_view> kErrorWords[] = {
    {2, "file not found"},
    {3,
     "path not found: a directory on the way is missing or is a file, a path is too "
     "long, or a drive letter has no TALLYBOX_DRIVE_X variable"},
    {4, "too many open files"},
    {5,
     "access denied: no permission, a read-only file system, a directory where a file "
     "was expected, and any failure without a number of its own"},
    {6, "invalid file handle"},
    {29, "write fault: the device reported an I/O error while writing"},
    {30, "read fault: the device reported an I/O error while reading"},
    {kDosSharingViolation, "sharing violation: another program holds the file"},
    {100, "disk read error: a record was cut short (the file ends in the middle of a record)"},
    {101, "disk write error: the disk is full, or a quota or file size limit was reached"},
    {103, "file not open"},
    {203, "out of memory"},
};

}  // namespace

// The first matching entry wins. The view points into a string literal, so a caller may keep it;
// an empty one makes RuntimeLine print the place's number instead.
std::string_view PlaceWords(Place place) {
  for (const auto& [known, words] : kPlaceWords)
    if (known == place) return words;
  return {};
}

// An empty view is a normal answer, which OpenRefusal and RuntimeLine both test or pass on.
std::string_view ErrorWords(int dos_error) {
  for (const auto& [number, words] : kErrorWords)
    if (number == dos_error) return words;
  return {};
}

std::string DiagnosticLine(const Status& status, const RunOrigins& origins) {
  switch (status.kind()) {
    case Status::Kind::kFatal:
      return FatalLine(status, origins);
    case Status::Kind::kIoError:
      return RuntimeLine(status, origins);
    // A status that is no failure gives an empty text, without even the prefix.
    case Status::Kind::kOk:
      break;
  }
  return {};
}

std::string StartupDiagnosticLine(std::span<const CheckFailure> failures,
                                  const RunOrigins& origins) {
  std::string line(kDiagnosticPrefix);
  std::string advice;
  // Each clause is followed by the next after "; ", and the calls fill advice as they go, so it
  // can be appended only after the loop. Two failures with one remedy give "tallybox: first;
  // second; remedy". Without failures the result is the bare prefix.
  for (std::size_t i = 0; i < failures.size(); ++i)
    line += (i == 0 ? "" : "; ") + CheckClause(failures[i], origins, advice);
  if (!advice.empty()) line += "; " + advice;
  return line;
}

}  // namespace tb
