// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/diagnostic_check.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "app/diagnosis.h"
#include "app/run_end.h"
#include "base/place.h"

namespace tb::testing {

// Checks a failed run's last console line against a second account of the same failure: the
// runtime error line on standard output when there is one, otherwise the exit code. The error line
// takes precedence, and once one is found the exit code is not looked at.
void ExpectDiagnosticLine(const RunResult& result) {
  const std::string line = DiagnosticOf(result.err);
  ASSERT_FALSE(line.empty()) << "no diagnostic line at the end of the console:\n" << result.err;
  std::smatch error;
  const std::regex error_line(R"(Runtime error (\d{3}) at ([0-9A-F]{4}:[0-9A-F]{4})\.\n)");
  if (std::regex_search(result.out, error, error_line)) {
    for (const Place place : kAllPlaces) {
      // The address is not parsed into a place; each place's own error line is rendered and the
      // one containing the printed address is taken.
      if (RuntimeErrorLine(std::stoi(error[1]), place).find(error[2].str()) == std::string::npos)
        continue;
      const std::string words(PlaceWords(place));
      ASSERT_FALSE(words.empty()) << error[2];
      EXPECT_TRUE(line.starts_with("tallybox: " + words)) << line;
      return;
    }
    ADD_FAILURE() << "no place " << error[2];
    return;
  }
  // A fatal code: the line names what the code is about.
  const std::map<int, std::string> about = {
      {241, "Config.Ra"},   {242, "Inbound.His"},  {243, "TALLYBOX_HISTORY"}, {244, "CONFIG.RA"},
      {245, "INBOUND.HIS"}, {246, "OUTBOUND.HIS"}, {247, "CONFIG.RA"},        {250, "cannot open "},
  };
  // Checked first because at() below throws for a code that is not in the map.
  ASSERT_TRUE(about.contains(result.exit_code)) << result.exit_code << "\n" << result.err;
  EXPECT_NE(line.find(about.at(result.exit_code)), std::string::npos) << line;
}

}  // namespace tb::testing
