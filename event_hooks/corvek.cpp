#include "event_hooks/corvek.h"

#include "event_hooks/dupe_tables.h"
#include "event_hooks/release_alerts.h"
#include "platform/announce_file.h"
#include "platform/file_system.h"
#include "platform/locked_file.h"
#include "platform/regex.h"
#include "platform/text_helpers.h"
#include "records/checker_files.h"
#include "records/reserved_names.h"
#include "site_frame/database_statements.h"

#include <iterator>
#include <string_view>
#include <vector>

namespace hooks {

namespace {

constexpr const char* kSubfolderAllowed = "1\r\n Directory allowed by dupescript\r\n";
constexpr const char* kInvalidDirectory = "0\r\n Permission denied: invalid directory.\r\n";
constexpr const char* kBannedLanguage = "0\r\n Permission denied: This language is banned.\r\n";
constexpr const char* kBypassAllowed = "1\r\n Directory allowed (bypassing dupescript)\r\n";
constexpr const char* kReservedDenied = "0\r\n Permission denied: this name is reserved by dupescript.\r\n";

// A level that ends in a group suffix followed by a level a release holds inside it (CD1, Sample, ...).
constexpr const char* kSubfolderPattern =
    R"(\\.*-[a-z0-9]{2,}\\(CD\d{1,2}|DIS(C|K)\d{1,2}|SAMPL(ES|E)|(VOBS|S)U(BS|B)|COVE(RS|R)|(AC3\.C|AC3_C|AC3C|C)ODE(CS|C)|(EX|X)TR(AS|A)))";

std::string toBackslashes(const std::string& text) { return platform::replaceAll(text, "/", "\\"); }

void announceNew(HookRun& run, const std::vector<std::string>& parts) {
  std::string line = run.config.FullName + " .:NEW:. " + sectionTag(run.sectionEntry().name) + " " + shownPath(parts) +
                     " Uploaded by " + platform::bold(run.userName()) + "/" + run.group + " at " +
                     platform::format::longTime(run.now());
  platform::appendAnnounceLines(run.config.announceFile, {line});
}

void writePreInfo(HookRun& run) {
  // Fitted to the name limit as the checker fits it, so both write into one file.
  std::string file =
      run.config.externalExePath + "pre/" + records::checkerFileName(records::flatReleaseName(run.relativePath), ".pre");
  if (records::preInfoFull(file)) {
    run.log("the pre info file " + file + " is full: nothing was added");
    return;
  }
  // The pre folder is the administrator's: a missing one is not made, and the lines are lost.
  platform::appendLocked(file, "[PRE]\r\nrelease=" + run.relativePath + "\r\n");
}

}  // namespace

std::optional<std::string> nameRefusal(HookRun& run, const std::string& directoryName) {
  const std::string& banned = run.config.bannedGroups;
  std::string alternative = banned.empty() ? "" : "|(-(" + platform::replaceAll(banned, ",", "|") + ")$)";
  std::vector<platform::RegexMatch> matches;
  try {
    matches = platform::Regex(kStatusTagPattern + alternative, true, false).execute(directoryName);
  } catch (const platform::RegexError& error) {
    // Fail closed: without a working test no name is known to be valid.
    run.log("the name test with the bannedGroups list failed (" + std::string(error.what()) +
            "); the directory is refused");
    return kInvalidDirectory;
  }
  if (!matches.empty()) {
    std::string found = platform::upperCase(matches.front().text);
    for (const std::string& group : platform::splitText(banned, ",")) {
      if (!banned.empty() && found == "-" + platform::upperCase(group)) {
        return "0\r\n Permission denied: '" + matches.front().text.substr(1) + "' is a banned group.\r\n";
      }
    }
    return kInvalidDirectory;
  }
  const std::string& languages = run.config.bannedLanguages;
  if (languages.empty()) return std::nullopt;
  try {
    std::string pattern = R"((\.|_)()" + platform::replaceAll(languages, ",", "|") + R"()(\.|_|-))";
    if (platform::Regex(pattern, true, false).test(directoryName)) return kBannedLanguage;
  } catch (const platform::RegexError& error) {
    run.log("the language test with the bannedLanguages list failed (" + std::string(error.what()) +
            "); the directory is refused");
    return kBannedLanguage;
  }
  return std::nullopt;
}

namespace {

// The name tests, the dupe test with its new rows and the alerts of a new release. False when the
// release was refused (the answer is written).
bool checkRelease(HookRun& run, const HookSection& section) {
  std::string directoryName = platform::fs::nameOf(run.eventPath);
  if (auto refusal = nameRefusal(run, directoryName)) {
    run.answer(*refusal);
    return false;
  }

  run.database.openDatabase("Tolmar");
  std::string now = platform::format::isoText(run.now());
  if (section.dupeCheck) {
    std::optional<DupeRecord> dupe;
    bool tested = false;
    bool recorded = run.step([&] {
      // The look-up and the new row in one write transaction: of simultaneous makes of one name only
      // the first finds no row, so exactly one is allowed and recorded.
      tolmar::Transaction transaction(
          run.database.database(), tolmar::Transaction::Kind::write,
          "the dupe test and new dupelistdir row of " + platform::shownValue(directoryName));
      dupe = findDupeDirectory(run.database.database(), directoryName);
      tested = true;
      if (!dupe) addDupeDirectory(run.database.database(), directoryName, run.userName(), run.group, now, section.name);
      transaction.commit();
    });
    if (!tested) {
      // A failure is no dupe: refusing would name nobody, and saying nothing leaves the server without an answer.
      run.log("the dupe check of " + directoryName + " could not be made; the directory is allowed");
    } else if (dupe) {
      run.answer(dupeAnswer("This dir looks like a dupe!!", *dupe, run.now()));
      run.database.closeDatabase();
      return false;
    } else if (!recorded) {
      run.log("the dupe row of " + directoryName + " could not be added; the directory is allowed");
    }
  }
  run.step([&] { raiseReleaseAlerts(run, directoryName); });
  run.database.closeDatabase();

  if (section.dupeCheck) {
    run.databaseStep("dupeDB", [&] {
      addRelease(run.database.database(), now, directoryName, run.userName(), run.group, section.name);
    });
  }
  return true;
}

}  // namespace

void runCorvek(HookRun& run) {
  const HookSection& section = run.sectionEntry();
  // Such a name would start lines of its own in the announce file and msg.dat.
  if (run.eventPath.find_first_of("\r\n|") != std::string::npos) {
    run.answer(kInvalidDirectory);
    return;
  }
  // A section's own folder is never a release.
  if (run.relativePath.empty()) {
    run.answer(run.hook.outsideAnswer);
    return;
  }
  // In a section the upload checker dates, releases lie in day folders: it would read the first
  // characters of any other name there as a day, and race the rest as a release of another day's name.
  // Brenvik.ini is read once, for the day folders and for the names of the suite's marks below.
  std::vector<std::string_view> sections(std::begin(records::DayFolders::kSettingsSections),
                                         std::end(records::DayFolders::kSettingsSections));
  sections.insert(sections.end(), std::begin(records::kSiteMarkSections), std::end(records::kSiteMarkSections));
  const std::optional<platform::IniView> settings = checkerSettings(run, sections);
  if (settings && records::DayFolders::read(*settings).outsideDayFolders(run.eventPath)) {
    run.answer(kInvalidDirectory);
    return;
  }
  std::vector<std::string> parts = platform::splitText(run.relativePath, "/");

  // The suite's marks are known by their names: a folder by one would be read as the mark (a tag
  // folder, a nuke's marker), or stand in the way of it. A nuke's marker lies inside a release; a
  // release's own name may begin like one.
  const std::string folderName = platform::fs::nameOf(run.eventPath);
  const bool belowRelease = datedRelativePath(run.relativePath).find('/') != std::string::npos;
  if (records::isReservedFolderName(folderName, siteMarkNames(settings)) ||
      (belowRelease && records::beginsWithMarkerWord(folderName))) {
    run.answer(kReservedDenied);
    return;
  }

  // Folders inside a release (CD1, Sample, ...) pass without tests. Only the levels below the section
  // count: a section folder such as TV-X264 is no release, and the next level is no folder inside one.
  bool insideRelease = false;
  run.step([&] {
    insideRelease = platform::Regex(kSubfolderPattern, true, false).test("\\" + toBackslashes(run.relativePath));
  });
  if (insideRelease) {
    if (run.config.allowSiteBot && !section.preSection) run.step([&] { announceNew(run, parts); });
    run.answer(kSubfolderAllowed);
    return;
  }

  run.timer.StartTimer();
  bool isRelease = parts.size() < 2;
  if (auto dated = findDatedFolder(run.relativePath + "/")) {
    if (dated->after.empty()) {
      // The new directory is itself a day folder.
      parts = {dated->name};
      isRelease = false;
    } else {
      isRelease = parts.size() < 3;
    }
  }

  if (isRelease && !checkRelease(run, section)) return;

  if (run.config.allowSiteBot) {
    if (section.preSection) {
      run.step([&] { writePreInfo(run); });
    } else {
      run.step([&] { announceNew(run, parts); });
    }
  }
  run.timer.StopTimer();
  run.answer(section.dupeCheck ? "1\r\n Directory allowed by dupescript (checks in " + checkSeconds(run) + "s)\r\n"
                               : std::string(kBypassAllowed));
}

}  // namespace hooks
