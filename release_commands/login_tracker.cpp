#include "release_commands/login_tracker.h"

#include "platform/file_system.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"
#include "site_frame/command_gate.h"
#include "site_frame/database_statements.h"
#include "site_frame/date_text.h"
#include "site_frame/error_box.h"
#include "site_frame/message_store.h"
#include "site_frame/site_helpers.h"

#include <optional>
#include <string>
#include <vector>

namespace tolmar {

namespace {

const char* const kListHeader =
    "           .____      ____________________________________________\r\n"
    "           |    |    /____   /  _____/____   ____/  _    /   _    /\r\n"
    "           |    |___/_ __   /_____  /    /  /   /   /   /    /   / \r\n"
    "           |    _\\    \\____/_______/    /__/   /_______/    /___/\r\n"
    " .-------- |__________ | ---------------------------- /____/ ------------.\r\n"
    " |  # / User       / Group      / Tagline          / LogOn    / LogOff   |\r\n"
    " |----|------------|------------|------------------|----------|----------|\r\n";
const std::string kListFooter = " `" + std::string(71, '-') + "'\r\n";
// The list cannot be read: said as such rather than shown as an empty list.
const std::string kListFailed = " The last-on list could not be read.\r\n";
// The time text of a moment never recorded.
const std::string kNoMoment = "n/a     ";
constexpr int kListLength = 10;
constexpr int kFailedStoreRewrite = 75;  // the number of a "Path/File access error"

// One upsert per event: the unique key on lastonUser keeps one row per user even when two events of
// the same user run at the same moment. A login sets the shown date, group, tagline and login moment;
// a logout only its moment, unless it makes the row.
const char* const kLoginStatement =
    "INSERT INTO laston (lastonUser, lastonGroup, lastonTagline, lastonDate, lastonIn, lastonOut) "
    "VALUES (?, ?, ?, ?, ?, NULL) ON CONFLICT (lastonUser) DO UPDATE SET lastonDate = excluded.lastonDate, "
    "lastonGroup = excluded.lastonGroup, lastonTagline = excluded.lastonTagline, lastonIn = excluded.lastonIn";
const char* const kLogoutStatement =
    "INSERT INTO laston (lastonUser, lastonGroup, lastonTagline, lastonDate, lastonIn, lastonOut) "
    "VALUES (?, ?, ?, ?, NULL, ?) ON CONFLICT (lastonUser) DO UPDATE SET lastonOut = excluded.lastonOut";

void recordEvent(SiteRun& run, const char* statement) {
  const RunContext& context = run.context;
  platform::format::DateTime now = run.now();
  std::string tagline = context.tagline.empty() ? " " : context.tagline;
  withDatabase(run, "Tolmar", [&](platform::Database& database) {
    executeStatement(database, statement,
                     {context.userName, context.groupName, tagline, dateText(now), platform::format::isoText(now)});
  });
}

// The rewrite holds the store's lock, so a message appended meanwhile waits and is kept.
void pruneReadMessages(SiteRun& run) {
  run.step([&] {
    auto size = platform::fs::fileSize(kMessageStoreFile);
    if (!size || *size == 0) return;
    bool rewritten = dropReadMessages(kMessageStoreFile, run.context.userName);
    if (!rewritten) throw StepFailure(kFailedStoreRewrite, std::string(kMessageStoreFile) + " could not be rewritten.");
  });
}

std::string momentTime(const std::string& moment) {
  return platform::isBlank(moment) ? kNoMoment : timeOrUnknown(moment);
}

void listLogins(SiteRun& run) {
  std::string rows;
  bool read = withDatabase(run, "Tolmar", [&](platform::Database& database) {
    auto found = queryRows(database,
                           "SELECT lastonUser, lastonGroup, lastonTagline, lastonIn, lastonOut FROM laston "
                           "ORDER BY lastonIn DESC LIMIT ?",
                           {std::int64_t{kListLength}});
    int number = 0;
    for (const auto& row : found) {
      ++number;
      rows += " | " + twoDigits(number) + " | " + padRight(columnText(row, 0), 10) + " | " +
              padRight(columnText(row, 1), 10) + " | " + padRight(columnText(row, 2), 16) + " | " +
              momentTime(columnText(row, 3)) + " | " + momentTime(columnText(row, 4)) + " |\r\n";
    }
  });
  run.reply(read ? kListHeader + rows + kListFooter : kListFailed);
}

}  // namespace

bool dropReadMessages(const std::string& storeFile, const std::string& userName) {
  bool rewritten = false;
  bool held = platform::withHeldRecordFile(storeFile, [&](platform::HeldRecordFile& store) {
    rewritten = store.replaceLines([&](const std::string& line) -> std::optional<std::string> {
      std::string trimmed = platform::trimBlanks(line);
      if (inMailbox(trimmed, userName, '0')) return std::nullopt;
      return trimmed;
    });
  });
  return held && rewritten;
}

void siteLaston(SiteRun& run) {
  // The enable test comes first, for the login and logout events too.
  if (!enableGate(run, run.config.lastonAllowed)) return;
  const RunContext& context = run.context;
  const auto& words = context.commandWords;
  // A stealth user leaves no trace: no row, and the read messages stay.
  if (words.size() > 1 && !isInList(context.userName, run.config.stealthUsers, ",")) {
    std::string event = platform::upperCase(words[1]);
    if (event == "LOGIN") {
      recordEvent(run, kLoginStatement);
    } else if (event == "LOGOUT") {
      recordEvent(run, kLogoutStatement);
      pruneReadMessages(run);
    }
  }
  // The level test guards only the listing: the events above were recorded in any case.
  if (!levelGate(run, run.config.lastonUserLevel)) return;
  if (words.size() > 1) return;
  listLogins(run);
}

}  // namespace tolmar
