/*
 * Opens, closes and hands out the run's single database connection, reporting each failure in an
 * error box with its number.
 */
#include "site_frame/database_link.h"

#include "site_frame/error_box.h"

namespace tolmar {

namespace {

constexpr int kClosedLinkError = 3704;
constexpr int kCannotOpenError = 3024;
const char* const kClosedLinkText = "Operation is not allowed when the object is closed.";

}  // namespace

bool DatabaseLink::openDatabase(const std::string& name) {
  // Any open link is dropped first, so a failed open leaves the link closed rather than still on
  // the old file.
  database_.reset();
  fileName_ = name + ".mdb";
  platform::DatabaseOpenFailure failure;
  // The open fills in failure, and that choice of cause picks the text of the error box.
  database_ = platform::Database::open(fileName_, &failure, busyWait_);
  if (!database_) {
    showError(messages_, kCannotOpenError, platform::databaseFailureText(fileName_, failure, busyWait_));
  }
  return database_.has_value();
}

void DatabaseLink::closeDatabase() {
  if (!database_) showError(messages_, kClosedLinkError, kClosedLinkText);
  database_.reset();
}

platform::Database& DatabaseLink::database() {
  if (!database_) throw StepFailure(kClosedLinkError, kClosedLinkText);
  return *database_;
}

}  // namespace tolmar
