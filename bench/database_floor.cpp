// The database work of one hook event and nothing else: the same files opened with the same settings,
// the same statements in the same transactions as the hook, without the argument line, Tolmar.ini,
// the name tests, the announce line or the answer. bench/run.sh times it beside each hook, so the
// start-up figures show how much of a hook's time is its two database files.
//
//   database_floor <Hook>:<name>   in the folder that holds Tolmar.mdb and dupeDB.mdb
//
// Hook is Corvek (name: a release), Pelvane (a file of release "Bench.Given-GRP"), Sundrel (a
// release) or Mirrat (a file).

#include "event_hooks/dupe_tables.h"
#include "platform/database.h"
#include "site_frame/database_statements.h"

#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr const char* kNow = "2026-01-01 00:00:00";

bool onDatabase(const char* file, const std::function<void(platform::Database&)>& work) {
  auto database = platform::Database::open(file);
  if (!database) return false;
  work(*database);
  return true;
}

bool corvek(const std::string& name) {
  return onDatabase("Tolmar.mdb", [&](platform::Database& database) {
           tolmar::Transaction transaction(database);
           if (!hooks::findDupeDirectory(database, name)) {
             hooks::addDupeDirectory(database, name, "alice", "Racers", kNow, "ISO");
           }
           transaction.commit();
           hooks::candidateAlerts(database, name);
         }) &&
         onDatabase("dupeDB.mdb", [&](platform::Database& database) {
           hooks::addRelease(database, kNow, name, "alice", "Racers", "ISO");
         });
}

bool pelvane(const std::string& fileName) {
  return onDatabase("Tolmar.mdb", [&](platform::Database& database) {
    tolmar::Transaction transaction(database);
    std::int64_t directoryId = hooks::dupeDirectoryId(database, "Bench.Given-GRP");
    if (!hooks::findDupeFile(database, fileName)) {
      hooks::addDupeFile(database, "alice", "Racers", directoryId, fileName, kNow);
    }
    transaction.commit();
  });
}

bool sundrel(const std::string& name) {
  return onDatabase("Tolmar.mdb", [&](platform::Database& database) { hooks::deleteDupeDirectories(database, name); }) &&
         onDatabase("dupeDB.mdb", [&](platform::Database& database) { hooks::deleteReleases(database, name); });
}

bool mirrat(const std::string& fileName) {
  return onDatabase("Tolmar.mdb", [&](platform::Database& database) { hooks::deleteDupeFiles(database, fileName); });
}

}  // namespace

int main(int argc, char** argv) {
  std::string argument = argc == 2 ? argv[1] : "";
  auto colon = argument.find(':');
  std::string hook = argument.substr(0, colon);
  std::string name = colon == std::string::npos ? "" : argument.substr(colon + 1);
  bool (*work)(const std::string&) = hook == "Corvek"    ? corvek
                                     : hook == "Pelvane" ? pelvane
                                     : hook == "Sundrel" ? sundrel
                                     : hook == "Mirrat"  ? mirrat
                                                         : nullptr;
  if (work == nullptr || name.empty()) {
    std::fputs("usage: database_floor <Corvek|Pelvane|Sundrel|Mirrat>:<name>\n", stderr);
    return 2;
  }
  try {
    return work(name) ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "database_floor: %s\n", error.what());
    return 1;
  }
}
