#pragma once

// Release alerts: when Corvek accepts a new release, every user whose SITE ALERT wildcard matches its
// name gets one notice in msg.dat naming the release by the path users see.

#include "event_hooks/dupe_tables.h"
#include "event_hooks/hook_frame.h"
#include "platform/regex.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace hooks {

// The pattern of a wildcard: a leading and a trailing "*" become ".+", the rest is pattern text.
std::string alertPattern(const std::string& wildcard);

// The budget of one alert step: a few engine steps per wildcard and a short time for all of them.
platform::MatchBudget alertBudget(platform::MatchBudget::Clock clock = std::chrono::steady_clock::now);
// The rows whose wildcard matches the name, in their order, tested under the budget with the owners
// taking turns (an owner's rows after one that ran out of steps are not tested); `untested` counts the
// rows that did not compile, ran out of steps, were not tested or came after the budget's time.
std::vector<AlertRow> matchingAlerts(const std::vector<AlertRow>& rows, const std::string& name,
                                     platform::MatchBudget& budget, std::size_t& untested);

// One notice's recipient and its wildcard text (" w1<br> w2 ...").
struct MergedAlert {
  std::string user, wildcards;
};
// Runs of rows with the same owner (case counts) become one entry each.
std::vector<MergedAlert> groupAlertsByUser(const std::vector<AlertRow>& matches);

// The event path as users see it: every section folder found in it replaced by the section's virtual
// folder (the last such entry decides); the directory name when no folder is found.
std::string virtualPath(const std::vector<HookSection>& paths, const std::string& eventPath,
                        const std::string& directoryName);

// The notice text of msg.dat.
std::string alertNoticeText(const std::string& shownPath, const std::string& wildcards);

// The whole step on the open site database: the matching alerts, one notice per user found in the
// server user file, appended to msg.dat in one go. A failing query writes nothing (the step fails).
void raiseReleaseAlerts(HookRun& run, const std::string& directoryName);

}  // namespace hooks
