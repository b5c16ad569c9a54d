#pragma once

#include "platform/formatting.h"

#include <string>

namespace tolmar {

// The date text that msg.dat, request.dat and reqlog.dat records and the alertDate and lastonDate
// columns carry: weekday, month, day, time and year joined by single blanks ("Mon Jan 5 13:04:05 2004").
// An empty dateString stands for `now`; any other is read by platform::format::parseDateTime, and
// one it cannot read throws StepFailure 13 "Type mismatch" to the caller's step.
std::string formatDateText(const std::string& dateString, const platform::format::DateTime& now);

// The same for a moment already read.
std::string dateText(const platform::format::DateTime& when);

// A text read as a date and time; throws StepFailure 13 "Type mismatch" when it cannot be read.
platform::format::DateTime readDate(const std::string& dateString);

}  // namespace tolmar
