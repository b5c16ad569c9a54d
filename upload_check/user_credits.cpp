/*
 * Turns a server ratio text into a credit factor, takes credits back through the server user file,
 * and deletes dupe rows from the site database. Each failure is written to error.log and shown on
 * the message sink when one is set. Both dupe-row removals go through one helper that opens the
 * database, runs the delete and builds the report.
 */
#include "upload_check/user_credits.h"

#include "platform/database.h"
#include "platform/file_system.h"
#include "platform/message_sink.h"
#include "upload_check/error_log.h"
#include "upload_check/text_helpers.h"

#include <cctype>
#include <limits>

namespace brenvik {

namespace {

// The number error.log shows for a database file that did not open (a statement shows SQLite's own).
constexpr int kDatabaseOpenErrorNumber = 3024;

}  // namespace

std::optional<std::int16_t> factorFromRatio(const std::string& ratioText) {
  if (equalsNoCase(ratioText, "unlimited")) return std::nullopt;
  // Reading starts at the third character whatever the first two hold: "1:3" starts at '3', while
  // "12" or "" leave nothing to read and give 0.
  std::size_t at = 2;
  while (at < ratioText.size() && ratioText[at] == ' ') ++at;
  bool negative = at < ratioText.size() && ratioText[at] == '-';
  if (at < ratioText.size() && (ratioText[at] == '-' || ratioText[at] == '+')) ++at;
  long number = 0;
  for (; at < ratioText.size() && std::isdigit(static_cast<unsigned char>(ratioText[at])); ++at) {
    number = number * 10 + (ratioText[at] - '0');
    // The bound is one past the int16 maximum, so "-32768" can still pass; "1:99999" crosses it at
    // 99999 and gives nothing.
    if (number > std::numeric_limits<std::int16_t>::max() + 1L) return std::nullopt;
  }
  // A bare sign or a sign without digits still gives 0, and "1:-2" gives -2.
  if (negative) number = -number;
  if (number < std::numeric_limits<std::int16_t>::min() || number > std::numeric_limits<std::int16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(number);
}

// Passing false makes adjustUserCredits subtract size * factor; a refused change is reported
// before false is returned.
bool takeBackCredits(const RunContext& context, const std::string& user, std::uint64_t size, std::int16_t factor) {
  if (adjustUserCredits(context.config.userFile, user, size, factor, false)) return true;
  reportCreditsKept(context, user);
  return false;
}

void reportCreditsKept(const RunContext& context, const std::string& user) {
  const Failure failure{kFileAccessErrorNumber,
                        context.config.userFile + " could not be changed: the credits of " + user + " were not taken back"};
  logError(context, "takeBackCredits", failure);
  if (context.services.messages) context.services.messages->show("Brenvik: " + failure.description);
}

namespace {

void deleteDupeFileRows(const RunContext& context, const std::string& statement,
                        const std::vector<platform::DbValue>& values) {
  const std::string path = context.config.tolmarPath + "Tolmar.mdb";
  // A database another program holds is retried for this long, at the open and at the statement,
  // before either gives up.
  const std::chrono::milliseconds busyWait = context.services.databaseBusyWait;
  platform::DatabaseOpenFailure openFailure;
  std::optional<platform::Database> database = platform::Database::open(path, &openFailure, busyWait);
  // A site without the database keeps no dupe rows: nothing to take back.
  if (!database && openFailure.kind == platform::DatabaseOpenFailure::Kind::missing) return;
  // Success ends here; a failed open of a present file, or a failed delete, falls through to the
  // report.
  if (database && database->execute(statement, values)) return;
  // A row left behind makes the server refuse the file's re-upload as a dupe: the operator must hear
  // which one, or the uploader cannot mend his release.
  const std::string undone = platform::statementText(statement, values);
  // An opened database gives SQLite's own code and text; a failed open gives
  // kDatabaseOpenErrorNumber and a text naming the path and the wait. Both name the statement with
  // its values written in.
  const Failure failure =
      database ? Failure{database->lastErrorCode(), database->failureText(undone)}
               : Failure{kDatabaseOpenErrorNumber, platform::databaseFailureText(path, openFailure, busyWait, undone)};
  logError(context, "removeDupeFileRow", failure);
  if (context.services.messages) context.services.messages->show("Brenvik: " + failure.description);
}

}  // namespace

void removeDupeFileRow(const RunContext& context, const std::string& fileName) {
  // Matches on the name alone, so the row of every owner of that name goes.
  deleteDupeFileRows(context, "DELETE FROM dupelistfile WHERE fileName = ?", {fileName});
}

void removeDupeFileRowOf(const RunContext& context, const std::string& fileName, const std::string& owner) {
  // The owner is part of the match, so rows of that name by other users stay.
  deleteDupeFileRows(context, "DELETE FROM dupelistfile WHERE fileName = ? AND fileOwner = ?", {fileName, owner});
}

}  // namespace brenvik
