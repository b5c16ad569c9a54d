#pragma once

#include "platform/list_sorting.h"
#include "platform/text_helpers.h"

#include <cstdint>
#include <string>

namespace tolmar {

// Shared with the other programs: quickSortPair (keys and values sorted together, upper-cased keys).
using platform::quickSortPair;

// The text cut to `width` characters or padded with blanks on the right to it. Throws StepFailure 5
// for a negative width.
std::string padRight(const std::string& text, int width);

// The time of day of a date text ("13:04:05"); "??:??:??" for an empty text. Throws StepFailure 13
// for a text that is no date.
std::string timeOrUnknown(const std::string& dateString);

// True when `item` equals, ignoring case, one element of `list` split at `separator` (elements are
// not trimmed: "a, b" holds " b", not "b"). False for an empty item or list.
bool isInList(const std::string& item, const std::string& list, const std::string& separator);

// The interval between two date texts (either order) in one of six styles, for 1 day 1 hour
// 1 minute 1 second: 0 "1 d 1 h 1 m 1 s", 1 "1 day, 1 hour, 1 minute", 2 "1:1:1:1", 3 "1 d 1 h",
// 4 "1d 1h", 5 "1d 1h 1m 1s" (the hooks' dupe answers; "0s" for no time). Years of 365 days count
// only in styles 3, 4 and 5; any other style gives the empty text.
// Throws StepFailure 13 when a text is no date.
std::string formatElapsed(const std::string& date1, const std::string& date2, int style);
// The same for a number of seconds.
std::string formatElapsedSeconds(long long seconds, int style);

// The number with a leading "0" below 10 ("05"), plainly from 10 on: list numbers, months and days.
std::string twoDigits(long long number);

// Every "," becomes ".".
std::string commaToPoint(const std::string& text);

}  // namespace tolmar
