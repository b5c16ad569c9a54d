#include "release_commands/dupe_commands.h"

#include "platform/announce_file.h"
#include "platform/formatting.h"
#include "platform/text_helpers.h"
#include "site_frame/command_gate.h"
#include "site_frame/database_statements.h"
#include "site_frame/date_text.h"
#include "site_frame/error_box.h"
#include "site_frame/site_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolmar {

namespace {

constexpr int kOverflowError = 6;  // the number of an "Overflow"

// ---- UNDUPE

// Whether the caller may undupe: at most undupeUserLevel, or at most the public undupe level. Both
// compare the levels as numbers ("10" is above "3"); a public level that is no number admits nobody.
bool undupeAdmits(const SiteRun& run) {
  if (levelAdmits(run, run.config.undupeUserLevel)) return true;
  auto publicLevel = platform::format::parseNumber(run.config.publicUndupeUserLevel);
  auto level = platform::format::parseNumber(run.context.userLevel);
  return publicLevel && level && *level <= *publicLevel;
}

// A public undupe is announced unless the caller undupes by level or is named in an extend list.
bool announcesUndupe(const SiteRun& run) {
  const SiteConfig& config = run.config;
  return !levelAdmits(run, config.undupeUserLevel) && !isInList(run.context.userName, config.undupeExtendUserList, ",") &&
         !isInList(run.context.groupName, config.undupeExtendGroupList, ",");
}

// ---- DUPE

const std::string kDupeSyntax = "  Syntax:  SITE DUPE [-max <num>] <searchstr>\r\n";
const std::string kMaxMissing = "  -max parameter missing\r\n";
const std::string kNothingToSearch = "  Nothing to search for.\r\n";
const std::string kIncorrectMax = "  Incorrect -max parameter\r\n";
// The dupe database cannot be read: said as such rather than shown as no hit.
const std::string kDupeFailed = " Dupe search failed: the dupe database could not be read.";

// What the words of a DUPE ask for: the search words and how many hits to show, or the answer that
// ends the command early.
struct DupeRequest {
  std::vector<std::string> words;
  std::int64_t shown = 0;
  std::optional<std::string> earlyAnswer;
};

// A whole number for the count of hits: the nearest, halves to even, as a 16-bit count takes it.
// Throws the overflow a value outside -32768..32767 gives.
std::int64_t hitCount(long double value) {
  long double rounded = std::nearbyint(value);
  if (rounded < INT16_MIN || rounded > INT16_MAX) throw StepFailure(kOverflowError, "Overflow");
  return static_cast<std::int64_t>(rounded);
}

DupeRequest readDupeRequest(SiteRun& run) {
  const auto& words = run.context.commandWords;
  DupeRequest request;
  request.shown = run.config.dupeDefault;
  if (platform::lowerCase(words[1]) != "-max") {
    request.words.assign(words.begin() + 1, words.end());
    return request;
  }
  if (words.size() == 2) {
    request.earlyAnswer = kMaxMissing;
    return request;
  }
  std::optional<long double> value = platform::format::parseNumber(words[2]);
  if (words.size() == 3) {
    request.earlyAnswer = value ? kNothingToSearch : kIncorrectMax;
    return request;
  }
  if (!value) {
    request.earlyAnswer = kIncorrectMax;
    return request;
  }
  if (*value > run.config.dupeMax) {
    request.earlyAnswer = "  -max parameter is limited " + std::to_string(run.config.dupeMax) + " dupes\r\n";
    return request;
  }
  // A value too low for the count fails its step and leaves the default.
  run.step([&] { request.shown = hitCount(*value); });
  request.words.assign(words.begin() + 3, words.end());
  return request;
}

// "MMDDYY" of a stored moment.
std::string dupeDate(const std::string& moment) {
  platform::format::DateTime when = readDate(moment);
  return twoDigits(when.month) + twoDigits(when.day) + twoDigits(when.year % 100);
}

}  // namespace

void siteDupe(SiteRun& run) {
  if (!commandGate(run, run.config.dupeUserLevel, run.config.dupeAllowed)) return;
  if (run.context.commandWords.size() <= 1) {
    run.reply(kDupeSyntax);
    return;
  }
  DupeRequest request = readDupeRequest(run);
  if (request.earlyAnswer) {
    run.reply(*request.earlyAnswer);
    return;
  }

  // Every word must be contained in the name. The "%" and "_" a user types keep their LIKE meaning (any
  // run of characters, any one character); the word is a parameter, never part of the statement.
  std::string condition;
  std::vector<platform::DbValue> patterns;
  for (const auto& word : request.words) {
    condition += std::string(condition.empty() ? "" : " AND ") + "dirName LIKE ?";
    patterns.emplace_back("%" + word + "%");
  }
  std::string answer;
  bool read = withDatabase(run, "dupeDB", [&](platform::Database& database) {
    // One read transaction: the total, the count and the hits come from the same state of the table.
    Transaction transaction(database, Transaction::Kind::read);
    std::string total = columnText(queryRows(database, "SELECT COUNT(dirID) AS Nb FROM releases").at(0), 0);
    std::int64_t hits = std::stoll(
        columnText(queryRows(database, "SELECT COUNT(*) FROM releases WHERE " + condition, patterns).at(0), 0));
    if (hits == 0) {
      answer = "\r\n 0 of 0 dupes listed. (" + total + " total)";
      return;
    }
    // The hits shown are the last ones of the order (ties broken by key, so the order is one order).
    std::int64_t wanted = std::max<std::int64_t>(request.shown, 0);
    std::vector<platform::DbValue> params = patterns;
    params.emplace_back(wanted);
    params.emplace_back(std::max<std::int64_t>(hits - wanted, 0));
    auto rows = queryRows(database,
                          "SELECT dirDate, dirName, dirSection FROM releases WHERE " + condition +
                              " ORDER BY dirSection ASC, dirDate ASC, dirID ASC LIMIT ? OFFSET ?",
                          params);
    transaction.commit();
    std::optional<std::string> section;  // none before the first hit shown
    int shown = 0;
    for (const auto& row : rows) {
      std::string hitSection = columnText(row, 2);
      std::string line;
      // A hit whose date cannot be read is reported and left out.
      if (!run.step([&] { line = " " + dupeDate(columnText(row, 0)) + " " + columnText(row, 1) + "\r\n"; })) continue;
      if (!section || *section != hitSection) {
        if (section) answer += "\r\n";
        answer += " [ " + hitSection + " ]\r\n";
        section = hitSection;
      }
      answer += line;
      ++shown;
    }
    answer += "\r\n " + std::to_string(shown) + " of " + std::to_string(hits) + " dupes listed. (" + total + " total)";
  });
  run.reply(read ? answer : kDupeFailed);
}

void siteUndupe(SiteRun& run) {
  if (!levelGate(run, run.config.undupeUserLevel, undupeAdmits(run))) return;
  if (!enableGate(run, run.config.undupeAllowed)) return;
  const auto& words = run.context.commandWords;
  if (words.size() <= 1) {
    run.reply("  Syntax:  SITE UNDUPE <file or directory>\r\n");
    return;
  }
  const std::string& name = words[1];
  std::size_t deleted = 0;
  bool done = withDatabase(run, "Tolmar", [&](platform::Database& database) {
    // Both tables or neither: a failure half-way deletes nothing.
    Transaction transaction(database, Transaction::Kind::write,
                            "the deletion of the dupelistdir and dupelistfile rows of " + platform::shownValue(name));
    std::size_t count = queryRows(database, "DELETE FROM dupelistdir WHERE dirName = ? RETURNING dirID", {name}).size();
    count += queryRows(database, "DELETE FROM dupelistfile WHERE fileName = ? RETURNING fileID", {name}).size();
    transaction.commit();
    deleted = count;
  });
  if (!done) {
    // Nothing was deleted; saying "not found" would hide the failure.
    run.reply(" Undupe failed: the dupelist could not be searched.");
    return;
  }
  if (deleted == 0) {
    run.reply(" Undupe failed: '" + name + "' was not found in dupelist.");
    return;
  }
  run.reply(" Unduped: " + name + "\r\n " + std::to_string(deleted) + " dupe(s) deleted.");
  if (announcesUndupe(run)) {
    const std::string bold(1, platform::kBold);
    std::string line = run.config.FullName + " .:PUBLiC UNDUPE:. " + bold + name + bold + " was unduped by " + bold +
                       run.context.userName + bold + "/" + run.context.groupName;
    run.step([&] {
      if (!platform::appendAnnounceLines(run.config.announceFile, {line})) {
        throw StepFailure(75, "The announce file " + run.config.announceFile + " could not be written.");
      }
    });
  }
}

}  // namespace tolmar
