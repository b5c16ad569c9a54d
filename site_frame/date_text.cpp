/*
 * Turns date strings into the blank-joined date text of the record files. It reads them through
 * the platform parser and fails the step with error 13 on text it cannot read.
 */
#include "site_frame/date_text.h"

#include "site_frame/error_box.h"

namespace tolmar {

platform::format::DateTime readDate(const std::string& dateString) {
  auto when = platform::format::parseDateTime(dateString);
  if (!when) throw StepFailure(13, "Type mismatch");
  return *when;
}

std::string dateText(const platform::format::DateTime& when) {
  // Weekday and month names are cut to three letters, and the day carries no leading zero. For
  // example, day 5 gives "5", as in "Mon Jan 5 13:04:05 2004".
  return platform::format::weekdayName(when).substr(0, 3) + " " + platform::format::monthName(when.month).substr(0, 3) +
         " " + std::to_string(when.day) + " " + platform::format::longTime(when) + " " + std::to_string(when.year);
}

std::string formatDateText(const std::string& dateString, const platform::format::DateTime& now) {
  return dateText(dateString.empty() ? now : readDate(dateString));
}

}  // namespace tolmar
