// SPDX-License-Identifier: GPL-3.0-or-later
// A third report format beside the product's two, made as docs/architecture.md ("Adding a
// report format") says: the writer and its entry are this file, and kWithList below is the
// table with its one line added. It lists the whole values as the readers hand them over, one
// line each. Written with the display files, it leaves their bytes as they are, has the places
// of its own number, and takes its name only together with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "report/report_writer.h"
#include "tests/support/report_board.h"
#include "tests/support/run_binary.h"

namespace tb {
namespace {

using testing::ReadFile;
using testing::TempDir;

// ---- The new format: one file, this part of it ----

class ListWriter final : public FormatWriter {
 public:
  explicit ListWriter(TextFile& file) : file_(file) {}

  void PageStart(const PageHead& head) override {
    kind_ = head.kind;
    last_ = head.last;
    constexpr const char* kNames[] = {"callers", "inbound", "outbound"};
    Line(std::string(kNames[static_cast<int>(kind_)]) + ": " + std::string(head.title));
  }
  void CallerRow(const CallerEntry& e, const CallerColumns&) override {
    Line(Number(e.Line) + "|" + std::string(e.Name.view()) + "|" + std::string(e.City.view()) +
         "|" + Number(e.Baud) + "|" + Number(e.Times) + "|" + std::string(e.LogOn.view()) + "-" +
         std::string(e.LogOff.view()));
  }
  void MailRow(const MailCallEntry& e, const MailColumns&) override {
    std::string line = Number(e.Year) + "-" + Number(e.Month) + "-" + Number(e.Day) + " " +
                       Number(e.Hour) + ":" + Number(e.Minute) + "|" + Number(e.Zone) + ":" +
                       Number(e.Net) + "/" + Number(e.Node) + "." + Number(e.Point) + "|" +
                       std::string(e.SystemName.view()) + "|" + Number(e.Sent) + "|" +
                       Number(e.Received);
    if (kind_ == PageKind::kOutbound) line += "|" + Number(e.Cost);
    Line(line);
  }
  void Totals(const PageTotals& totals) override {
    std::string line = "sums " + Number(totals.sent) + " " + Number(totals.received);
    if (kind_ == PageKind::kOutbound) line += " " + Number(totals.cost);
    Line(line);
  }
  void Count(std::size_t count) override { Line("count " + Number(static_cast<long long>(count))); }
  void NoCalls(std::string_view notice) override { Line("none: " + std::string(notice)); }
  void PageEnd() override {
    if (last_) Line("end");
  }

 private:
  static std::string Number(long long value) { return std::to_string(value); }
  void Line(const std::string& text) {
    file_.Write(text);
    file_.EndLine();
  }

  TextFile& file_;
  PageKind kind_ = PageKind::kCallers;
  bool last_ = false;
};

std::unique_ptr<FormatWriter> MakeListWriter(TextFile& file) {
  return std::make_unique<ListWriter>(file);
}

// A number no format of the product has: its places are 0005:0F10 to 0005:0F60.
const ReportFormat kListFormat{"LST", 0xF, MakeListWriter};

// ---- The table with its line added ----

const ReportFormat* const kWithList[] = {&kAscFormat, &kAnsFormat, &kListFormat};

// ---- The tests ----

using Board = testing::ReportBoard;

Board SmallBoard() {
  return testing::SmallReportBoard();
}

std::map<std::string, std::string> Listing(const std::string& dir) {
  return testing::DirectoryListing(dir);
}

// Writes the board's reports in the formats, quietly; how the run ended, and the marks.
std::string Write(const Board& board, const std::string& display_dir,
                  std::span<const ReportFormat* const> formats, int* marks = nullptr) {
  return testing::WriteReportOf(board, display_dir, formats, "", marks);
}

TEST(ReportFormats, AThirdFormatIsWrittenBesideTheDisplayFilesWithoutChangingThem) {
  const Board board = SmallBoard();
  TempDir product;
  TempDir three;
  int product_marks = 0;
  int three_marks = 0;
  ASSERT_EQ(Write(board, product.path(), kReportFormats, &product_marks), "returned");
  ASSERT_EQ(Write(board, three.path(), kWithList, &three_marks), "returned");
  EXPECT_EQ(three_marks, product_marks);

  std::map<std::string, std::string> files = Listing(three.path());
  ASSERT_EQ(files.size(), 4u);  // the display files, the list and the folder's lock file
  const std::string list = files["TALLYBOX.LST"];
  files.erase("TALLYBOX.LST");
  EXPECT_EQ(files, Listing(product.path()));
  EXPECT_EQ(list,
            "callers: Todays Callers on The Example BBS\r\n"
            "2|Bartholomew Maximilian Fitzgerald|Llanfairpwllgwyngyllgoger|0|123456|07:23-08:04\r\n"
            "count 1\r\n"
            "inbound: Todays Mail Calls To The Example BBS\r\n"
            "1994-5-17 8:9|2:250/100.0|The Lighthouse of the Far North|282|37355\r\n"
            "sums 282 37355\r\n"
            "count 1\r\n"
            "outbound: Todays Mail Calls From The Example BBS\r\n"
            "1994-5-17 23:9|2:250/100.12|Point of No Return|4294967295|37355|1234567\r\n"
            "sums 4294967295 37355 1234567\r\n"
            "count 1\r\n"
            "end\r\n");
}

// The new format's failures have the places of its number; the first failure in the order of
// the table ends the run; and whatever fails, yesterday's files are all as they were.
TEST(ReportFormats, AThirdFormatFailsAtItsOwnPlacesAndCommitsWithTheOthers) {
  const ReportFormat* const list_first[] = {&kListFormat, &kAscFormat, &kAnsFormat};
  struct Case {
    const char* what;
    std::span<const ReportFormat* const> formats;
    std::string display_subdir;
    std::string directory;  // a name held by a directory, whose rename fails
    std::string end;
  };
  const Case cases[] = {
      {"its name held by a directory: the display files put back", kWithList, "", "TALLYBOX.LST",
       "I/O error 5 at 0005:0F60"},
      {"no display directory, the new format last", kWithList, "/missing", "",
       "I/O error 3 at 0005:0010"},
      {"no display directory, the new format first", list_first, "/missing", "",
       "I/O error 3 at 0005:0F10"},
      {"the .ANS name held by a directory", kWithList, "", "TALLYBOX.ANS",
       "I/O error 5 at 0005:0160"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing::WriteFile(dir / "TALLYBOX.ASC", "yesterday's callers");
    testing::WriteFile(dir / "TALLYBOX.ANS", "yesterday's colours");
    if (c.directory != "TALLYBOX.ANS") testing::WriteFile(dir / "TALLYBOX.LST", "yesterday's list");
    if (!c.directory.empty()) {
      std::filesystem::remove(dir / c.directory);
      testing::MakeDirs(dir / c.directory);
    }
    const auto before = Listing(dir.path());
    EXPECT_EQ(Write(SmallBoard(), dir.path() + c.display_subdir, c.formats), c.end);
    // Only the folder's lock file is new, where the folder was there to take it.
    auto want = before;
    if (c.display_subdir.empty()) want["TALLYBOX.LCK"] = "";
    EXPECT_EQ(Listing(dir.path()), want);
  }
}

}  // namespace
}  // namespace tb
