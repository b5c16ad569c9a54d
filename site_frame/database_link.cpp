#include "site_frame/database_link.h"

#include "site_frame/error_box.h"

namespace tolmar {

namespace {

constexpr int kClosedLinkError = 3704;
constexpr int kCannotOpenError = 3024;
const char* const kClosedLinkText = "Operation is not allowed when the object is closed.";

// Why the file did not open, after "The database file 'name' ".
std::string failureText(const platform::DatabaseOpenFailure& failure, std::chrono::milliseconds busyWait) {
  using Kind = platform::DatabaseOpenFailure::Kind;
  switch (failure.kind) {
    case Kind::missing:
      return "could not be found.";
    case Kind::busy:
      // Not damaged: another program held it, and a later run may well get it.
      return "is busy: another program held it locked for more than " + std::to_string(busyWait.count()) + " ms.";
    case Kind::damaged:
      return "is not a database (" + failure.description + ").";
    case Kind::unreadable:
      break;
  }
  return "could not be opened (" + failure.description + ").";
}

}  // namespace

bool DatabaseLink::openDatabase(const std::string& name) {
  database_.reset();
  fileName_ = name + ".mdb";
  platform::DatabaseOpenFailure failure;
  database_ = platform::Database::open(fileName_, &failure, busyWait_);
  if (!database_) {
    showError(messages_, kCannotOpenError, "The database file '" + fileName_ + "' " + failureText(failure, busyWait_));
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
