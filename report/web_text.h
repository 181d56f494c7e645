// SPDX-License-Identifier: GPL-3.0-or-later
// The board's texts in the web files: every byte of code page 437 as its glyph in UTF-8, the
// control bytes (0x00-0x1F, 0x7F) first shown as '?' as the display files show them, then
// escaped for where the text stands, so that no byte of a field can end that place or open
// another: in HTML no tag, attribute or character reference, in JSON no end of the string.
// Also the dates and times of the JSON file as RFC 3339 texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/local_time.h"
#include "platform/system.h"

namespace tb {

// For HTML text and attribute values: '&', '<', '>', '"' and '\'' as character references.
void AppendHtmlText(std::string& out, std::string_view cp437);
// A JSON string, its quotes included: '"' and '\' escaped by a backslash.
void AppendJsonString(std::string& out, std::string_view cp437);

// True for a date that a calendar has (year 1 to 9999) and a time of day of 00:00 to 23:59.
bool IsRealDate(DosDate date);
bool IsRealTimeOfDay(unsigned hour, unsigned minute);

// "1994-05-17" (RFC 3339 full-date); the date must be real.
void AppendDate(std::string& out, DosDate date);
// "1994-05-17T08:09:00": a local date and time without an offset; both must be real.
void AppendLocalDateTime(std::string& out, DosDate date, unsigned hour, unsigned minute,
                         unsigned second);
// "2026-05-17T23:50:01+02:00" (RFC 3339 date-time): the moment with its offset from UTC.
void AppendMoment(std::string& out, const LocalMoment& moment);

}  // namespace tb
