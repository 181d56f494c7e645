// SPDX-License-Identifier: GPL-3.0-or-later
// tallybox.json: the reports for scripts, one JSON object (UTF-8) as docs/tallybox.schema.json
// describes it: what made it and when, the board's name and the day, then the three pages as
// three objects, each with its calls, its count and (the mail pages) its totals. Every value
// whole, as the readers hand it over, not laid out or cut to the pages' columns; every text of
// the board written through AppendJsonString (web_text.h). One call a line, without blanks, so
// that a day of many calls stays a small file.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/local_time.h"
#include "report/report_formats.h"
#include "report/web_text.h"

namespace tb {
namespace {

// The version of the file's layout, which docs/tallybox.schema.json names: a new one only for
// a change that a script reading the old layout would misread.
constexpr std::int64_t kSchemaVersion = 1;

constexpr std::string_view kPageNames[] = {"callers", "inbound", "outbound"};

// The host zone's offset from UTC at the calls' starts, which are local times: asked once for
// each hour of the day whose first and last minute have the same offset, and for the very
// minute in an hour in which the clock changes.
class StartOffsets {
 public:
  bool At(const LocalClockTime& start, std::int32_t& offset) {
    LocalClockTime hour = start;
    hour.minute = 0;
    if (known_ && hour == hour_) {
      offset = offset_;
      return true;
    }
    LocalClockTime hour_end = hour;
    hour_end.minute = 59;
    std::int32_t first = 0, last = 0;
    if (!UtcOffsetAt(hour, first) || !UtcOffsetAt(hour_end, last) || first != last)
      return UtcOffsetAt(start, offset);
    known_ = true;
    hour_ = hour;
    offset_ = offset = first;
    return true;
  }

 private:
  bool known_ = false;
  LocalClockTime hour_;
  std::int32_t offset_ = 0;
};

class JsonWriter final : public FormatWriter {
 public:
  explicit JsonWriter(TextFile& file) : file_(file) {}

  void ReportStart(const ReportHead& head) override {
    out_ = "{\n  \"schema_version\": " + NumStr(kSchemaVersion) + ",\n  \"generator\": ";
    AppendJsonString(out_, head.generator);
    out_ += ",\n  \"version\": ";
    AppendJsonString(out_, head.version);
    out_ += ",\n  \"board\": ";
    AppendJsonString(out_, head.bbs_name);
    out_ += ",\n  \"date\": \"";
    AppendDate(out_, head.date);
    out_ += "\",\n  \"generated\": \"";
    AppendMoment(out_, head.made);
    out_ += "\"";
    Put();
  }

  void PageStart(const PageHead& head) override {
    kind_ = head.kind;
    last_ = head.last;
    first_row_ = true;
    calls_open_ = true;
    out_ += ",\n  \"";
    out_ += kPageNames[static_cast<std::size_t>(kind_)];
    out_ += "\": {\n    \"calls\": [";
    Put();
  }

  void CallerRow(const CallerEntry& e, const CallerColumns&) override {
    RowStart();
    Number("{\"line\":", e.Line);
    Text(",\"name\":", e.Name.view());
    Text(",\"city\":", e.City.view());
    Number(",\"baud\":", e.Baud);
    Number(",\"times\":", e.Times);
    Text(",\"log_on\":", e.LogOn.view());
    Text(",\"log_off\":", e.LogOff.view());
    RowEnd();
  }

  void MailRow(const MailCallEntry& e, const MailColumns&) override {
    RowStart();
    out_ += "{\"start\":";
    const DosDate day{e.Year, e.Month, e.Day};
    std::int32_t offset = 0;
    if (IsRealDate(day) && IsRealTimeOfDay(e.Hour, e.Minute) &&
        start_offsets_.At({e.Year, e.Month, e.Day, e.Hour, e.Minute, 0}, offset)) {
      out_ += '"';
      AppendMoment(out_, {{e.Year, e.Month, e.Day, e.Hour, e.Minute, 0}, offset});
      out_ += '"';
    } else {
      out_ += "null";
    }
    // zone:net/node.point as [zone, net, node, point].
    Number(",\"address\":[", e.Zone);
    Number(",", e.Net);
    Number(",", e.Node);
    Number(",", e.Point);
    out_ += ']';
    Text(",\"system\":", e.SystemName.view());
    Number(",\"sent\":", e.Sent);
    Number(",\"received\":", e.Received);
    if (kind_ == PageKind::kOutbound) Number(",\"cost\":", e.Cost);
    RowEnd();
  }

  void Totals(const PageTotals& totals) override {
    CloseCalls();
    Number(",\n    \"totals\": {\"sent\":", totals.sent);
    Number(",\"received\":", totals.received);
    if (kind_ == PageKind::kOutbound) Number(",\"cost\":", totals.cost);
    out_ += "}";
    Put();
  }

  void Count(std::size_t count) override {
    CloseCalls();
    out_ += ",\n    \"count\": " + NumStr(static_cast<std::int64_t>(count));
    Put();
  }

  // A page without calls: its sums are nothing, its count none.
  void NoCalls(std::string_view) override {
    Totals({});
    Count(0);
  }

  void PageEnd() override {
    out_ += "\n  }";
    if (last_) out_ += "\n}\n";
    Put();
  }

 private:
  // A row's start: the line end after the row before it; a row opens its object itself.
  void RowStart() {
    out_ += first_row_ ? "\n" : ",\n";
    first_row_ = false;
  }
  void RowEnd() {
    out_ += '}';
    Put();
  }
  void CloseCalls() {
    if (!calls_open_) return;
    calls_open_ = false;
    out_ += first_row_ ? "]" : "\n    ]";
  }
  // What comes before a value (its name, with the comma before it), then the value.
  void Number(std::string_view before, std::int64_t value) {
    char text[64];
    std::copy(before.begin(), before.end(), text);
    char* end = std::to_chars(text + before.size(), text + sizeof text, value).ptr;
    out_.append(text, static_cast<std::size_t>(end - text));
  }
  void Text(std::string_view before, std::string_view cp437) {
    out_ += before;
    AppendJsonString(out_, cp437);
  }
  void Put() {
    file_.Write(out_);
    out_.clear();
  }

  TextFile& file_;
  std::string out_;
  StartOffsets start_offsets_;
  PageKind kind_ = PageKind::kCallers;
  bool calls_open_ = false;
  bool first_row_ = true;
  bool last_ = false;
};

std::unique_ptr<FormatWriter> MakeJsonWriter(TextFile& file) {
  return std::make_unique<JsonWriter>(file);
}

}  // namespace

const ReportFormat kJsonFormat{"json", 3, MakeJsonWriter, ReportDirectory::kWeb};

}  // namespace tb
