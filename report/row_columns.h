// SPDX-License-Identifier: GPL-3.0-or-later
// The columns of the report rows: each field of a caller's or a mail call's row as the pages
// show it, padded and cut to its column, every text from an input file with its control bytes
// as '?' (ShownText), so that no caller or remote system can put a terminal sequence, a pause
// or a line break into a report and every column stays where it is. Made in place for each row
// as it is written, without a text of its own.
#pragma once

#include "base/counted.h"
#include "base/run_data.h"

namespace tb {

struct CallerColumns {
  Counted<21> name;    // blanks after it up to 21, its first 21 characters
  Counted<3> line;     // the number, blanks after it up to 3
  Counted<6> baud;     // the number, blanks after it up to 6; "Local " for Baud 0
  Counted<5> log_on;   // as stored (at most 5), not padded
  Counted<5> log_off;  // as stored (at most 5), not padded
  Counted<4> times;    // the number, blanks after it up to 4, its first 4 characters
  Counted<21> city;    // as the name
};
CallerColumns CallerColumnsOf(const CallerEntry& entry);

struct MailColumns {
  Counted<5> time;       // hour ":" minute, each of at least two digits; the first 5
  Counted<14> address;   // zone ":" net "/" node, "." point unless 0; padded and cut to 14
  Counted<25> system;    // blanks after it up to 25, its first 25 characters
  Counted<10> sent;      // the number right-justified in 10, its first 10 characters
  Counted<10> received;  // as sent
  Counted<5> cost;       // right-justified in 5, the first 5; empty without the cost column
};
// with_cost: the outbound page's row, which has the cost column.
MailColumns MailColumnsOf(const MailCallEntry& entry, bool with_cost);

}  // namespace tb
