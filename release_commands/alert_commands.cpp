/*
 * Handles SITE ALERT for the calling user. After the command gate passes, the second word chooses
 * SHOW, ADD, DEL or PURGE, and each of these works only on the rows of the "Tolmar" database's
 * alerts table whose alertUser is that user. ADD numbers a new alert one past the user's highest,
 * and DEL renumbers the later ones, so the numbers stay 1 to n. Replies are lines of the usage box
 * or fixed texts, and a failed database step gets its own failure text.
 */
#include "release_commands/alert_commands.h"

#include "platform/formatting.h"
#include "platform/text_helpers.h"
#include "site_frame/command_gate.h"
#include "site_frame/database_statements.h"
#include "site_frame/date_text.h"
#include "site_frame/site_helpers.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolmar {

namespace {

constexpr std::string_view kAlertDisabledReply = " This command has been disable. (not yet implemented)";

// The usage box; its first five lines head the SHOW list and its last one ends it.
const char* const kUsageBox[] = {
    "        ._____________       ________________________________________",
    "        | _____   /   /     /   _     /   _      /____   ____/   ____/",
    "        /   __   /   /_____/    /____/    /_____/    /  /   /____   /",
    "        |_______/_________/_______  /    /          /__/   /_______/",
    " .-------------------------------- /____/ -----------------------------------.",
    " | Receive alerts when incoming stuff match your needs.  USAGE:              |",
    " | SITE ALERT SHOW                        - show your alerts                 |",
    " | SITE ALERT ADD <wildcard>              - add an alert                     |",
    " |  > Ex: SITE ADD *-MYTH  (will match all incoming MYTH releases)           |",
    " | SITE ALERT DEL #                       - dele one alert                   |",
    " | SITE ALERT PURGE                       - dele all alerts                  |",
    " `---------------------------------------------------------------------------'",
};
// 12 lines. Indexes 0 to 4 are the drawn heading that opens the SHOW list, and index 11, the
// bottom border, closes it.
constexpr std::size_t kUsageLines = std::size(kUsageBox);
constexpr std::size_t kListHeaderLines = 5;

const std::string kAddSyntax = " Syntax:  SITE ALERT ADD <wildcard>\r\n";
const std::string kDelSyntax = " Syntax:  SITE ALERT DEL #\r\n";
const std::string kAdded = " Your alert have been added.\r\n";
const std::string kDeleted = " Your alert have been deleted.\r\n";
const std::string kPurged = " All your alerts have been deleted.\r\n";
// A failed database step is answered as a failure, never as done.
const std::string kShowFailed = " Your alerts could not be read.\r\n";
const std::string kAddFailed = " Your alert could not be added.\r\n";
const std::string kDelFailed = " Your alert could not be deleted.\r\n";
const std::string kPurgeFailed = " Your alerts could not be deleted.\r\n";

// Lines from first up to but not including end, each ended by CR LF. For example, boxLines(11, 12)
// gives only the bottom border.
std::string boxLines(std::size_t first, std::size_t end) {
  std::string text;
  for (std::size_t line = first; line < end; ++line) text += std::string(kUsageBox[line]) + "\r\n";
  return text;
}

void showAlerts(SiteRun& run) {
  std::string lines;
  bool read = withDatabase(run, "Tolmar", [&](platform::Database& database) {
    auto rows = queryRows(database, "SELECT alertNum, alertWildcard FROM alerts WHERE alertUser = ? ORDER BY alertNum",
                          {run.context.userName});
    for (const auto& row : rows) {
      // Each row is shown as its number through twoDigits and then its wildcard, for example "<03>
      // *-MYTH".
      lines += "<" + twoDigits(std::stoll(columnText(row, 0))) + "> " + columnText(row, 1) + "\r\n";
    }
  });
  if (!read) {
    run.reply(kShowFailed);
    return;
  }
  // A user with no alerts gets only the heading and the border.
  run.reply(boxLines(0, kListHeaderLines) + lines + boxLines(kUsageLines - 1, kUsageLines));
}

void addAlert(SiteRun& run) {
  const auto& words = run.context.commandWords;
  // words[1] is the form word, so fewer than 3 words means no wildcard was given.
  if (words.size() < 3) {
    run.reply(kAddSyntax);
    return;
  }
  // The wildcard is everything after the second blank, as typed.
  std::string wildcard = platform::joinText(std::vector<std::string>(words.begin() + 2, words.end()), " ");
  std::string date = dateText(run.now());
  bool added = withDatabase(run, "Tolmar", [&](platform::Database& database) {
    // One transaction: two ADDs of one user at the same moment cannot take the same number.
    Transaction transaction(database, Transaction::Kind::write,
                            "the new alerts row of " + platform::shownValue(run.context.userName));
    // MAX over no rows is NULL, so a user's first alert gets number 1. With alerts 1 and 2, the
    // new one gets 3.
    executeStatement(database,
                     "INSERT INTO alerts (alertNum, alertDate, alertUser, alertWildcard) "
                     "SELECT COALESCE(MAX(alertNum), 0) + 1, ?, ?, ? FROM alerts WHERE alertUser = ?",
                     {date, run.context.userName, wildcard, run.context.userName});
    transaction.commit();
  });
  run.reply(added ? kAdded : kAddFailed);
}

// The alert number a DEL names: a whole number from 1 on. Nothing for 0, a negative number or a
// fraction, which can name no alert.
std::optional<std::int64_t> alertNumber(long double value) {
  // For example, 3 gives 3, while 0, -1 and 2.5 give nothing. Values above INT32_MAX are refused
  // as well.
  if (value < 1 || value > INT32_MAX || std::floor(value) != value) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

void deleteAlert(SiteRun& run) {
  const auto& words = run.context.commandWords;
  // A missing or unreadable number gets the syntax reply. A number that cannot name an alert gets
  // the not-found reply below instead.
  std::optional<long double> value = words.size() < 3 ? std::nullopt : platform::format::parseNumber(words[2]);
  if (!value) {
    run.reply(kDelSyntax);
    return;
  }
  // Quotes the number as the user typed it.
  const std::string notFound = " You have no alert " + words[2] + ": nothing was deleted.\r\n";
  std::optional<std::int64_t> number = alertNumber(*value);
  if (!number) {
    run.reply(notFound);
    return;
  }
  bool found = false;
  bool done = withDatabase(run, "Tolmar", [&](platform::Database& database) {
    // The delete and the renumbering of the later alerts happen together or not at all, so the
    // alerts stay numbered 1 to n.
    Transaction transaction(database, Transaction::Kind::write,
                            "the deletion of alert " + std::to_string(*number) + " of " +
                                platform::shownValue(run.context.userName));
    // RETURNING gives a row only when the alert existed, so an empty result means there was
    // nothing to delete.
    found = !queryRows(database, "DELETE FROM alerts WHERE alertUser = ? AND alertNum = ? RETURNING alertNum",
                       {run.context.userName, *number})
                 .empty();
    // Nothing is deleted, so there is nothing to renumber or commit, and the reply then depends on
    // found.
    if (!found) return;
    // Closes the gap. Deleting 2 of alerts 1 to 4 turns 3 and 4 into 2 and 3.
    executeStatement(database, "UPDATE alerts SET alertNum = alertNum - 1 WHERE alertUser = ? AND alertNum > ?",
                     {run.context.userName, *number});
    transaction.commit();
  });
  if (!done) {
    run.reply(kDelFailed);
  } else {
    run.reply(found ? kDeleted : notFound);
  }
}

void purgeAlerts(SiteRun& run) {
  bool done = withDatabase(run, "Tolmar", [&](platform::Database& database) {
    // A single statement with no renumbering. A user with no alerts still gets the purged reply.
    executeStatement(database, "DELETE FROM alerts WHERE alertUser = ?", {run.context.userName});
  });
  run.reply(done ? kPurged : kPurgeFailed);
}

struct AlertForm {
  const char* word;
  void (*run)(SiteRun&);
};

// Matched against the upper-cased second word, so "show" works as well as "SHOW".
const AlertForm kForms[] = {
    {"SHOW", showAlerts},
    {"ADD", addAlert},
    {"DEL", deleteAlert},
    {"PURGE", purgeAlerts},
};

}  // namespace

void siteAlert(SiteRun& run) {
  // When the gate does not pass, nothing more is done here.
  if (!commandGate(run, run.config.alertUserLevel, run.config.alertAllowed, false, kAlertDisabledReply)) return;
  const auto& words = run.context.commandWords;
  // A bare SITE ALERT gets the whole usage box.
  if (words.size() <= 1) {
    run.reply(boxLines(0, kUsageLines));
    return;
  }
  std::string form = platform::upperCase(words[1]);
  for (const auto& entry : kForms) {
    if (form == entry.word) {
      entry.run(run);
      return;
    }
  }
  // Any other word: no answer.
}

}  // namespace tolmar
