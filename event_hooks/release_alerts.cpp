#include "event_hooks/release_alerts.h"

#include "platform/regex.h"
#include "platform/text_helpers.h"
#include "records/server_user_file.h"
#include "site_frame/date_text.h"
#include "site_frame/message_store.h"

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace hooks {

namespace {

// No user name equals it, so the first entry always opens a group.
constexpr const char* kNoUserYet = "\x01";

// Any user may add wildcards, and they are pattern text: one that backtracks must not hold the new
// directory while the server waits. An ordinary wildcard needs about one engine step per character of
// the name (at most 255), so each test may take this many steps...
constexpr std::uint32_t kStepsPerWildcard = 2000;
// ...and no wildcard is tested once the step has run this long, however many rows there are.
constexpr std::chrono::milliseconds kAlertTestTime{250};

}  // namespace

std::string alertPattern(const std::string& wildcard) {
  bool leading = !wildcard.empty() && wildcard.front() == '*';
  bool trailing = !wildcard.empty() && wildcard.back() == '*';
  if (leading && trailing) {
    std::string middle = wildcard.size() >= 2 ? wildcard.substr(1, wildcard.size() - 2) : std::string();
    return ".+" + middle + ".+";
  }
  if (trailing) return wildcard.substr(0, wildcard.size() - 1) + ".+";
  if (leading) return ".+" + wildcard.substr(1);
  return wildcard;
}

platform::MatchBudget alertBudget(platform::MatchBudget::Clock clock) {
  return platform::MatchBudget(kStepsPerWildcard, kAlertTestTime, std::move(clock));
}

std::vector<AlertRow> matchingAlerts(const std::vector<AlertRow>& rows, const std::string& name,
                                     platform::MatchBudget& budget, std::size_t& untested) {
  using Outcome = platform::MatchBudget::Outcome;
  // The rows of each owner (names compared exactly, as the notices are grouped), in their order.
  std::vector<std::vector<std::size_t>> owners;
  std::unordered_map<std::string, std::size_t> ownerOf;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    auto [at, added] = ownerOf.try_emplace(rows[row].user, owners.size());
    if (added) owners.emplace_back();
    owners[at->second].push_back(row);
  }
  // The owners take turns, one row each per round: however many wildcards one user keeps and however
  // they backtrack, every other owner's rows come up in the same early rounds. An owner whose wildcard
  // ran out of its steps has his further rows left untested, so he spends little of the time at all.
  std::vector<bool> matched(rows.size(), false);
  std::size_t tested = 0;
  std::vector<std::size_t> active(owners.size());
  for (std::size_t owner = 0; owner < owners.size(); ++owner) active[owner] = owner;
  bool timeLeft = true;
  for (std::size_t round = 0; timeLeft && !active.empty(); ++round) {
    std::vector<std::size_t> next;
    for (std::size_t owner : active) {
      std::size_t row = owners[owner][round];
      Outcome outcome = budget.attempt(alertPattern(rows[row].wildcard), true, name);
      if (outcome == Outcome::kTimeSpent) {
        timeLeft = false;
        break;
      }
      if (outcome == Outcome::kMatch || outcome == Outcome::kNoMatch) ++tested;
      matched[row] = outcome == Outcome::kMatch;
      if (outcome != Outcome::kOutOfSteps && round + 1 < owners[owner].size()) next.push_back(owner);
    }
    active = std::move(next);
  }
  untested = rows.size() - tested;
  std::vector<AlertRow> matches;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    if (matched[row]) matches.push_back(rows[row]);
  }
  return matches;
}

std::vector<MergedAlert> groupAlertsByUser(const std::vector<AlertRow>& matches) {
  std::vector<MergedAlert> merged;
  std::string previous = kNoUserYet;
  for (const AlertRow& match : matches) {
    if (match.user != previous) {
      merged.push_back({match.user, " " + match.wildcard});
    } else {
      merged.back().wildcards += "<br> " + match.wildcard;
    }
    previous = match.user;
  }
  return merged;
}

std::string virtualPath(const std::vector<HookSection>& paths, const std::string& eventPath,
                        const std::string& directoryName) {
  std::string path = platform::toForwardSlashes(eventPath);
  std::string shown = directoryName;
  for (const HookSection& entry : paths) {
    if (entry.folder.empty()) continue;
    if (platform::upperCase(path).find(platform::upperCase(entry.folder)) == std::string::npos) continue;
    shown = platform::replaceAllNoCase(path, entry.folder, platform::toForwardSlashes(entry.virtualFolder));
  }
  return shown;
}

std::string alertNoticeText(const std::string& shownPath, const std::string& wildcards) {
  return "An incoming release match your critera(s):<br> " + shownPath + "<br><br>" + " Matching critera(s): <br>" +
         wildcards;
}

void raiseReleaseAlerts(HookRun& run, const std::string& directoryName) {
  std::vector<AlertRow> rows = candidateAlerts(run.database.database(), directoryName);
  platform::MatchBudget budget = alertBudget();
  std::size_t untested = 0;
  std::vector<AlertRow> matches = matchingAlerts(rows, directoryName, budget, untested);
  if (untested > 0) {
    run.log(std::to_string(untested) + " of " + std::to_string(rows.size()) + " alert wildcards for " + directoryName +
            " did not compile or could not be tested in time; they match nothing");
  }
  if (matches.empty()) return;
  // A missing or unreadable user file names no recipient.
  auto lines = records::readUserLines(run.config.userFileName);
  if (!lines) return;

  std::string shown = virtualPath(run.config.paths, run.eventPath, directoryName);
  std::string date = tolmar::dateText(run.now());
  std::vector<std::string> records;
  for (const MergedAlert& alert : groupAlertsByUser(matches)) {
    if (alert.user.empty()) continue;
    auto line = records::findUserLine(*lines, alert.user);
    if (!line) continue;
    // Addressed exactly as the server names the user: SITE MSG finds its mail with case counting.
    records.push_back(tolmar::unreadMessageRecord(date, records::userNameOf(*line), tolmar::kSystemSender,
                                                  alertNoticeText(shown, alert.wildcards)));
  }
  platform::RecordAppend stored = tolmar::storeMessageRecords(tolmar::kMessageStoreFile, records);
  if (stored == platform::RecordAppend::kFull) run.log("msg.dat is full: the alert notices were not written");
  if (stored == platform::RecordAppend::kFailed) run.log("the alert notices could not be written to msg.dat");
}

}  // namespace hooks
