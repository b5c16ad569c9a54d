#include "release_commands/seen_time.h"

#include "platform/formatting.h"
#include "platform/text_helpers.h"
#include "site_frame/command_gate.h"
#include "site_frame/database_statements.h"
#include "site_frame/date_text.h"
#include "site_frame/site_helpers.h"

#include <optional>
#include <string>

namespace tolmar {

namespace {

constexpr long long kSecondsPerDay = 86400;
// The weekly statistics reset: one second after midnight at the start of the week (Sunday).
constexpr long long kResetSecondOfDay = 1;
constexpr int kFirstDayOfWeek = 0;  // Sunday, as DateTime numbers the days
constexpr int kTimeBoxInner = 60;

// The caller's laston moments; nothing when the user has no row.
struct LastOn {
  std::string in, out;
};

std::optional<LastOn> lastOnOf(platform::Database& database, const std::string& userName) {
  auto rows = queryRows(database, "SELECT lastonIn, lastonOut FROM laston WHERE lastonUser = ?", {userName});
  if (rows.empty()) return std::nullopt;
  return LastOn{platform::trimBlanks(columnText(rows[0], 0)), platform::trimBlanks(columnText(rows[0], 1))};
}

// The answer of SEEN for a row, in the words of the caller's name.
std::string seenLine(const std::string& name, const LastOn& row, const platform::format::DateTime& now) {
  if (row.out.empty()) return " '" + name + "': no info about this user.\r\n";
  // A row made by a logout has no login: the user was last seen at that logout.
  bool loggedOutSince = row.in.empty() || platform::format::calendarSeconds(readDate(row.out)) >
                                              platform::format::calendarSeconds(readDate(row.in));
  if (!loggedOutSince) return " '" + name + "' is still online.\r\n";
  return " I last saw " + name + " on " + dateText(readDate(row.out)) + " (" +
         formatElapsed(row.out, platform::format::isoText(now), 4) + " ago)\r\n";
}

}  // namespace

void siteSeen(SiteRun& run) {
  if (!commandGate(run, run.config.seenUserLevel, run.config.seenAllowed)) return;
  const auto& words = run.context.commandWords;
  if (words.size() <= 1) {
    run.reply(" Syntax:  SITE SEEN <username>");
    return;
  }
  const std::string& name = words[1];
  if (isInList(name, run.config.stealthUsers, ",")) {
    run.reply(" No info available about this user.\r\n");
    return;
  }
  std::string answer;
  bool read = withDatabase(run, "Tolmar", [&](platform::Database& database) {
    std::optional<LastOn> row = lastOnOf(database, name);
    answer = row ? seenLine(name, *row, run.now()) : " '" + name + "': Unknown user.\r\n";
  });
  // A failed look-up is no answer about the user.
  run.reply(read ? answer : " '" + name + "': the last-on record could not be read.\r\n");
}

// Seconds from now to the next weekly reset: the next first day of the week after today (seven days
// ahead on that day itself), one second after midnight.
long long secondsToWeeklyReset(const platform::format::DateTime& now) {
  int weekdayNumber = (now.weekday - kFirstDayOfWeek + 7) % 7 + 1;  // 1 on the first day of the week
  platform::format::DateTime midnight = now;
  midnight.hour = midnight.minute = midnight.second = 0;
  long long reset = platform::format::calendarSeconds(midnight) + (8 - weekdayNumber) * kSecondsPerDay + kResetSecondOfDay;
  return reset - platform::format::calendarSeconds(now);
}

void siteTime(SiteRun& run) {
  if (!commandGate(run, run.config.timeUserLevel, run.config.timeAllowed)) return;
  platform::format::DateTime now = run.now();
  std::string box = " .--<<<  T I M E  >>>" + std::string(41, '-') + ".\r\n";
  box += " | Current time: " + padRight(dateText(now), 44) + " |\r\n";
  // The caller's own lines need a login moment; without a row (or with a logout only) they are left
  // out, and a failed look-up (its error box shown) leaves them out too.
  std::string callerLines;
  withDatabase(run, "Tolmar", [&](platform::Database& database) {
    std::optional<LastOn> row = lastOnOf(database, run.context.userName);
    if (!row || row->in.empty()) return;
    callerLines = " | Logged on at: " + padRight(dateText(readDate(row->in)), 44) + " |\r\n" + " | Time Online : " +
                  padRight(formatElapsed(row->in, platform::format::isoText(now), 0), 44) + " |\r\n";
  });
  box += callerLines;
  box += " |" + std::string(kTimeBoxInner, ' ') + "|\r\n";
  box += " | Stats reset in: " + padRight(formatElapsedSeconds(secondsToWeeklyReset(now), 1), 42) + " |\r\n";
  box += " `" + std::string(kTimeBoxInner, '-') + "'";
  run.reply(box);
}

}  // namespace tolmar
