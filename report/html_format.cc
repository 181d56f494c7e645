// SPDX-License-Identifier: GPL-3.0-or-later
// tallybox.html: the reports as one web page for the board's web site. One standalone HTML5
// document: its style sheet inline, no script, nothing fetched (its content security policy
// says so to the browser too). The heading once, then the three pages as three sections, each
// with its title, a real table (column headers with scope, the rows as the pages show them,
// cut to their columns, the totals as its foot) and its count or notice. In the .ANS file's
// colours, the sixteen DOS colours as CSS, on black, in a monospace font; wide enough, the
// columns are those of the pages; narrower (a phone), each row wraps as a block of its cells,
// the cells whose value does not say what it is led by their column's name, and the page never
// scrolls sideways. The colours and the columns are the style sheet's, by column, so that a row
// is its cells' texts alone. Every text of the board is written through AppendHtmlText
// (web_text.h).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/cp437.h"
#include "report/report_formats.h"
#include "report/tone_colours.h"
#include "report/web_text.h"

namespace tb {
namespace {

// The sixteen DOS colours, by number.
constexpr std::string_view kPalette[16] = {"#000", "#00a", "#0a0", "#0aa", "#a00", "#a0a",
                                           "#a50", "#aaa", "#555", "#55f", "#5f5", "#5ff",
                                           "#f55", "#f5f", "#ff5", "#fff"};

// A column of a page's table as the line formats lay it out: its header, the width of its
// field, the blanks after it, the tone of its values (Tone::kKeep: those of the column before),
// whether it is a number (right-justified), and whether a narrow page names it before each value
// (a value that does not say what it is by itself).
struct Column {
  std::string_view header;
  std::uint8_t width;
  std::uint8_t gap;
  Tone tone;
  bool number = false;
  bool named = false;
};
constexpr Column kCallerColumns[] = {{"Name", 21, 1, Tone::kCallerName},
                                     {"Line", 3, 2, Tone::kCallerLine, false, true},
                                     {"BaudRate", 6, 4, Tone::kCallerBaud, false, true},
                                     {"LogOn", 5, 2, Tone::kCallerLogOn, false, true},
                                     {"LogOff", 5, 3, Tone::kKeep, false, true},
                                     {"Times", 4, 2, Tone::kCallerTimes, false, true},
                                     {"Location", 21, 0, Tone::kCallerCity}};
constexpr Column kMailColumns[] = {{"Time", 5, 2, Tone::kCallTime},
                                   {"Net/Node", 14, 2, Tone::kCallAddress},
                                   {"System", 25, 2, Tone::kCallSystem},
                                   {"Sent", 10, 2, Tone::kCallAmount, true, true},
                                   {"Received", 10, 2, Tone::kKeep, true, true},
                                   {"Cost", 5, 0, Tone::kCallCost, true, true}};
// The totals label spans the columns before the amounts.
constexpr std::size_t kColumnsBeforeAmounts = 3;

constexpr std::string_view kKindNames[] = {"callers", "inbound", "outbound"};

std::string_view KindName(PageKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::span<const Column> ColumnsOf(PageKind kind) {
  switch (kind) {
    case PageKind::kCallers:
      return kCallerColumns;
    case PageKind::kInbound:
      return std::span(kMailColumns).first(5);
    case PageKind::kOutbound:
      break;
  }
  return kMailColumns;
}

// The wide layout is the pages' 79 columns and a margin; below it, the narrow one.
constexpr std::string_view kNarrow = "@media (max-width:50em){";

std::string_view ColourOfTone(Tone tone) {
  return kPalette[ColourOf(tone).colour];
}

// The style sheet: the page's look, the sixteen DOS colours as classes, and for each page's
// table the width, colour and alignment of each column and the colour of its totals.
std::string StyleSheet() {
  std::string css =
      ":root{color-scheme:dark}"
      "html{background:#000}"
      "body{margin:0;padding:1.25em 1ch;color:#aaa;"
      "font:1rem/1.25 \"DejaVu Sans Mono\",\"Liberation Mono\",Consolas,Menlo,monospace}"
      "main{max-width:79ch;margin:0 auto}"
      "h1,h2,p{margin:0;font-size:1em;font-weight:normal}"
      "h1,h2,td{overflow-wrap:anywhere}"
      "h1{text-align:center}"
      "h2{width:fit-content;max-width:100%;margin:1.25em auto 0;text-align:center;"
      "border-bottom:.125em solid;padding-bottom:.5em}"
      "section{margin-top:1.25em}"
      "table{border-collapse:collapse;table-layout:fixed;margin-top:1.25em}"
      "th,td{padding:0;text-align:left;vertical-align:top;white-space:pre;font-weight:normal}"
      "thead th{border-bottom:.125em solid;padding-bottom:.25em}"
      "tbody tr:first-child td{padding-top:.25em}"
      "tfoot th,tfoot td{padding-top:1.25em}"
      "tfoot td{text-align:right}"
      ".count,.notice{margin-top:1.25em}"
      ".notice{text-align:center}"
      "footer{margin-top:2.5em}"
      "a{color:inherit}";
  for (std::size_t colour = 0; colour < 16; ++colour)
    css += ".c" + NumStr(static_cast<std::int64_t>(colour)) +
           "{color:" + std::string(kPalette[colour]) + "}";
  css += "h2{border-color:" + std::string(ColourOfTone(Tone::kUnderline)) + "}";
  css += "thead th{border-color:" + std::string(ColourOfTone(Tone::kRule)) + "}";
  std::string narrow(kNarrow);
  narrow +=
      "table,table[class],tbody,tfoot,tr{display:block;width:auto}"
      "thead{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%)}"
      "tr{padding:.25em 0}"
      "td,tfoot th{display:inline-block;white-space:pre-wrap;padding:0 2ch 0 0}"
      "tfoot th,tfoot td{padding-top:0}"
      "tfoot tr{padding-top:1.25em}"
      "td::before{color:" +
      std::string(ColourOfTone(Tone::kColumnHeader)) + "}";
  for (const PageKind kind : {PageKind::kCallers, PageKind::kInbound, PageKind::kOutbound}) {
    const std::span<const Column> columns = ColumnsOf(kind);
    const std::string table = "." + std::string(KindName(kind));
    std::size_t width = 0;
    std::string_view colour;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const Column& column = columns[i];
      const std::string nth = "nth-child(" + NumStr(static_cast<std::int64_t>(i + 1)) + ")";
      // The last column has no blanks after it.
      const std::size_t gap = i + 1 < columns.size() ? column.gap : 0;
      width += column.width + gap;
      css += table + " thead th:" + nth + "{width:" + NumStr(column.width) +
             "ch;padding-right:" + NumStr(static_cast<std::int64_t>(gap)) + "ch" +
             (column.number ? ";text-align:right}" : "}");
      if (column.tone != Tone::kKeep) colour = ColourOfTone(column.tone);
      css += table + " tbody td:" + nth + "{color:" + std::string(colour) +
             (column.number ? ";text-align:right}" : "}");
      // Counted from the end, so that the amounts of the totals row are named too.
      if (column.named)
        narrow += table + " td:nth-last-child(" +
                  NumStr(static_cast<std::int64_t>(columns.size() - i)) + ")::before{content:\"" +
                  std::string(column.header) + " \"}";
    }
    css += table + "{width:" + NumStr(static_cast<std::int64_t>(width)) + "ch}";
    // The totals: the label's colour, and the sums' (on the inbound page the label's).
    const Tone sums = kind == PageKind::kOutbound ? Tone::kTotalsSums : Tone::kTotalsLabel;
    css += table + " tfoot th{color:" + std::string(ColourOfTone(Tone::kTotalsLabel)) + "}" +
           table + " tfoot td{color:" + std::string(ColourOfTone(sums)) + "}";
  }
  return css + narrow + "}";
}

class HtmlWriter final : public FormatWriter {
 public:
  explicit HtmlWriter(TextFile& file) : file_(file) {}

  void ReportStart(const ReportHead& head) override {
    generator_ = std::string(head.generator) + " " + std::string(head.version);
    AppendMoment(made_, head.made);
    std::string date;
    AppendDate(date, head.date);
    out_ =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" "
        "content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
        "<meta name=\"generator\" content=\"";
    AppendHtmlText(out_, generator_);
    out_ += "\">\n<title>";
    if (!head.bbs_name.empty()) {
      AppendHtmlText(out_, head.bbs_name);
      out_ += ": ";
    }
    out_ += "callers and mail calls of " + date + "</title>\n<style>" + StyleSheet() +
            "</style>\n</head>\n<body>\n<main>\n";
    Put();
  }

  void PageStart(const PageHead& head) override {
    kind_ = head.kind;
    last_ = head.last;
    if (kind_ == PageKind::kCallers) {
      // The heading once, for the three pages.
      std::string_view heading = head.heading;
      while (heading.starts_with(' ')) heading.remove_prefix(1);
      out_ += "<h1 class=\"" + ColourClass(Tone::kHeading) + "\">";
      AppendHtmlText(out_, heading);
      out_ += "</h1>\n";
    }
    const std::string id(KindName(kind_));
    out_ += "<section aria-labelledby=\"" + id + "-title\">\n<h2 id=\"" + id + "-title\" class=\"" +
            ColourClass(Tone::kTitle) + "\">";
    AppendHtmlText(out_, head.title);
    out_ += "</h2>\n<table class=\"" + id + "\">\n<thead><tr class=\"" +
            ColourClass(Tone::kColumnHeader) + "\">";
    for (const Column& column : ColumnsOf(kind_)) {
      out_ += "<th scope=\"col\">";
      out_ += column.header;
      out_ += "</th>";
    }
    out_ += "</tr></thead>\n<tbody>\n";
    table_open_ = true;
    Put();
  }

  // The cells in the order of the columns (ColumnsOf).
  void CallerRow(const CallerEntry&, const CallerColumns& c) override {
    out_ += "<tr>";
    for (const std::string_view field :
         {c.name.view(), c.line.view(), c.baud.view(), c.log_on.view(), c.log_off.view(),
          c.times.view(), c.city.view()})
      Cell(field);
    out_ += "</tr>\n";
    Put();
  }

  void MailRow(const MailCallEntry&, const MailColumns& c) override {
    out_ += "<tr>";
    for (const std::string_view field :
         {c.time.view(), c.address.view(), c.system.view(), c.sent.view(), c.received.view()})
      Cell(field);
    if (kind_ == PageKind::kOutbound) Cell(c.cost.view());
    out_ += "</tr>\n";
    Put();
  }

  void Totals(const PageTotals& totals) override {
    out_ += "</tbody>\n<tfoot><tr><th scope=\"row\" colspan=\"" +
            NumStr(static_cast<std::int64_t>(kColumnsBeforeAmounts)) + "\">Totals for Today:</th>";
    Cell(NumStr(totals.sent));
    Cell(NumStr(totals.received));
    if (kind_ == PageKind::kOutbound) Cell(NumStr(totals.cost));
    out_ += "</tr></tfoot>\n</table>\n";
    table_open_ = false;
    Put();
  }

  void Count(std::size_t count) override {
    CloseTable();
    out_ += "<p class=\"count\"><span class=\"" + ColourClass(Tone::kCountWords) +
            "\">Total of </span><span class=\"" + ColourClass(Tone::kCountNumber) + "\">" +
            NumStr(static_cast<std::int64_t>(count)) + "</span><span class=\"" +
            ColourClass(Tone::kCountWords) + "\"> call(s) today.</span></p>\n";
    Put();
  }

  void NoCalls(std::string_view notice) override {
    CloseTable();
    out_ += "<p class=\"notice " + ColourClass(Tone::kNotice) + "\">";
    AppendHtmlText(out_, notice);
    out_ += "</p>\n";
    Put();
  }

  void PageEnd() override {
    out_ += "</section>\n";
    if (last_) {
      out_ += "<footer class=\"c" + NumStr(kDosLightGrey) + "\"><p>Made by ";
      AppendHtmlText(out_, generator_);
      out_ += " on <time datetime=\"" + made_ + "\">" + made_.substr(0, 10) + " " +
              made_.substr(11, 5) + "</time>";
      AppendHtmlText(out_, TB_CP437(" · the same as data: "));
      out_ +=
          "<a href=\"tallybox.json\">tallybox.json</a></p></footer>\n</main>\n</body>\n"
          "</html>\n";
    }
    Put();
  }

 private:
  static std::string ColourClass(Tone tone) { return "c" + NumStr(ColourOf(tone).colour); }

  // A cell: the field without the blanks before and after it (those that pad it to its
  // column). Its end tag is left out, as HTML allows before the next cell and the row's end,
  // so that a day of many calls stays a small page.
  void Cell(std::string_view field) {
    while (field.starts_with(' ')) field.remove_prefix(1);
    while (field.ends_with(' ')) field.remove_suffix(1);
    out_ += "<td>";
    AppendHtmlText(out_, field);
  }

  void CloseTable() {
    if (!table_open_) return;
    out_ += "</tbody>\n</table>\n";
    table_open_ = false;
  }

  void Put() {
    file_.Write(out_);
    out_.clear();
  }

  TextFile& file_;
  std::string out_;
  std::string generator_;
  std::string made_;
  PageKind kind_ = PageKind::kCallers;
  bool last_ = false;
  bool table_open_ = false;
};

std::unique_ptr<FormatWriter> MakeHtmlWriter(TextFile& file) {
  return std::make_unique<HtmlWriter>(file);
}

}  // namespace

const ReportFormat kHtmlFormat{"html", 2, MakeHtmlWriter, ReportDirectory::kWeb};

}  // namespace tb
