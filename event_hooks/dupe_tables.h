#pragma once

// The hooks' statements on the dupe tables: dupelistdir and dupelistfile in Tolmar.mdb, releases in
// dupeDB.mdb. Every name goes in as a bound parameter. A statement that fails throws
// tolmar::StepFailure naming the file, why and the rows it did not change (site_frame's
// database_statements.h), so the caller's step fails and the hook can tell a failure from an answer.

#include "platform/database.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hooks {

// Who recorded a name, and when (ISO text).
struct DupeRecord {
  std::string owner, group, date;
};

// The first dupelistdir row of the release name (names compare without regard to case).
std::optional<DupeRecord> findDupeDirectory(platform::Database& database, const std::string& name);
void addDupeDirectory(platform::Database& database, const std::string& name, const std::string& owner,
                      const std::string& group, const std::string& date, const std::string& section);
// The dirID of the first dupelistdir row of the release name; 0 when there is none.
std::int64_t dupeDirectoryId(platform::Database& database, const std::string& name);
void deleteDupeDirectories(platform::Database& database, const std::string& name);

// The first dupelistfile row of the file name.
std::optional<DupeRecord> findDupeFile(platform::Database& database, const std::string& fileName);
void addDupeFile(platform::Database& database, const std::string& owner, const std::string& group,
                 std::int64_t directoryId, const std::string& fileName, const std::string& date);
void deleteDupeFiles(platform::Database& database, const std::string& fileName);

// The releases table of dupeDB.mdb.
void addRelease(platform::Database& database, const std::string& date, const std::string& name,
                const std::string& owner, const std::string& group, const std::string& section);
void deleteReleases(platform::Database& database, const std::string& name);

// An alerts row: its owner and the wildcard as typed.
struct AlertRow {
  std::string user, wildcard;
};
// The alerts whose wildcard could match the name: those beginning with its first character, ending
// with its last, or beginning and ending with "*"; ordered by owner. At most kMostCandidateAlerts, taken
// with the owners in turn (far more than the alert step's time can test).
inline constexpr std::size_t kMostCandidateAlerts = 20000;
std::vector<AlertRow> candidateAlerts(platform::Database& database, const std::string& name);

}  // namespace hooks
