// Many hook runs for one name at the same moment, as a busy site starts them: of all of them exactly
// one is allowed and exactly one row is recorded.

#include "tests/support/hook_site.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsite::HookSite;

// Runs started at once for one name.
constexpr int kSimultaneousRuns = 30;

struct SimultaneousCase {
  std::string hook;
  int rounds;  // how many times the whole race is run
  // The name every run of a round makes, and the server's fields of one run.
  std::string (*name)(int round);
  std::vector<std::string> (*fields)(const HookSite& site, int round, const std::string& eventId);
  // The rows of the name, in Tolmar.mdb and (when not empty) in dupeDB.mdb.
  std::string countQuery, dupeDatabaseCountQuery;
};

std::string releaseName(int round) { return "Race.Round" + std::to_string(round) + "-GRP"; }
std::string fileName(int round) { return "race" + std::to_string(round) + ".r00"; }

std::vector<std::string> corvekFields(const HookSite& site, int round, const std::string& eventId) {
  return {"alice", "Racers", site.path("ftp/mp3/" + releaseName(round)), eventId};
}

std::vector<std::string> pelvaneFields(const HookSite& site, int round, const std::string& eventId) {
  return {"alice", "Racers", site.path("ftp/mp3/" + releaseName(round) + "/" + fileName(round)), fileName(round), ".r00",
          eventId};
}

// The first line of each run's answer, after all of them were started at once.
std::vector<std::string> raceOnce(const HookSite& site, const SimultaneousCase& c, int round) {
  std::vector<std::string> eventIds;
  for (int run = 0; run < kSimultaneousRuns; ++run) eventIds.push_back(std::to_string(round * 100 + run));
  std::latch start(kSimultaneousRuns);
  std::vector<std::thread> threads;
  for (const std::string& eventId : eventIds) {
    threads.emplace_back([&, eventId] {
      std::string line = testsite::serverLine(c.fields(site, round, eventId));
      start.arrive_and_wait();
      site.runHook(c.hook, {line});
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> firstLines;
  for (const std::string& eventId : eventIds) {
    std::string answer = site.reply("ask-" + c.hook, eventId);
    firstLines.push_back(answer.substr(0, answer.find("\r\n")));
  }
  return firstLines;
}

TEST(SimultaneousHookRuns, OneNameIsAllowedOnceAndRecordedOnce) {
  const SimultaneousCase cases[] = {
      {"Corvek", 20, releaseName, corvekFields, "SELECT count(*) FROM dupelistdir WHERE dirName = ?",
       "SELECT count(*) FROM releases WHERE dirName = ?"},
      {"Pelvane", 5, fileName, pelvaneFields, "SELECT count(*) FROM dupelistfile WHERE fileName = ?", ""},
  };
  for (const SimultaneousCase& c : cases) {
    HookSite site;
    for (int round = 0; round < c.rounds; ++round) {
      std::vector<std::string> firstLines = raceOnce(site, c, round);
      int allowed = 0, refused = 0;
      for (const std::string& line : firstLines) {
        if (line == "1") ++allowed;
        if (line == "0") ++refused;
      }
      EXPECT_EQ(allowed, 1) << c.hook << " round " << round;
      EXPECT_EQ(refused, kSimultaneousRuns - 1) << c.hook << " round " << round;
      std::string name = c.name(round);
      auto database = site.database();
      auto rows = database.query(c.countQuery, {name});
      ASSERT_TRUE(rows) << database.lastError();
      EXPECT_EQ(rows->at(0).at(0), "1") << c.hook << " round " << round;
      if (!c.dupeDatabaseCountQuery.empty()) {
        auto dupeDatabase = site.database("dupeDB.mdb");
        auto others = dupeDatabase.query(c.dupeDatabaseCountQuery, {name});
        ASSERT_TRUE(others) << dupeDatabase.lastError();
        EXPECT_EQ(others->at(0).at(0), "1") << c.hook << " round " << round;
      }
    }
  }
}

}  // namespace
