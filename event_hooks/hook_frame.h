#pragma once

// What the four event hooks share: the Tolmar.ini keys each one reads, its argument line, the
// section lookup with the relative path and the dated-folder rule, the usage text and the run that
// every hook's work is given. What differs from hook to hook is a row of kHooks.

#include "event_hooks/dupe_tables.h"
#include "platform/formatting.h"
#include "platform/ini_store.h"
#include "platform/q_timer.h"
#include "records/reserved_names.h"
#include "site_frame/database_link.h"
#include "site_frame/reply_writer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MessageSink;
}  // namespace platform
namespace records {
class ServerControl;
}  // namespace records

namespace hooks {

enum class HookId { Corvek, Pelvane, Sundrel, Mirrat };

// One hook program as the server registers it.
struct HookDefinition {
  HookId id;
  const char* name;               // "Corvek", also the registration key
  const char* scheme;             // "ask://" (the server waits for the reply) or "file://"
  const char* fields;             // the registration's field list
  std::size_t fieldCount;         // fields of that list
  std::size_t eventIdField;       // the field naming the reply file
  std::size_t fewestPathFields;   // a [PATHS] entry with fewer is misconfigured
  const char* replyName;          // "ask-Corvek"; empty: the hook answers nothing
  const char* outsideAnswer;      // the whole answer for a path outside every section
  bool groupDefaultsToNoGroup;    // an empty group becomes "NoGroup"
  bool pathIsNewFolder;           // the path names a folder just made: a separator at its end adds nothing
};

const HookDefinition& hookDefinition(HookId id);

// A [PATHS] entry as the hooks keep it. An entry that is missing, misconfigured or has an empty
// folder keeps an empty folder and takes no part in the lookup.
struct HookSection {
  std::string folder;         // field 0, "\" read as "/", ending in "/"
  std::string virtualFolder;  // field 1, ending in "/" (Corvek's alerts show it)
  std::string name;           // field 2
  bool dupeCheck = false;     // field 4
  bool preSection = false;    // field 5
};

// The Tolmar.ini values the hooks read; a hook fills only its own (the table in hook_frame.cpp).
struct HookConfig {
  std::string raidenPath;  // folder: ends in "/", empty when the key is
  std::string userFileName, externalExePath, stealthUsers;
  bool msgAllowed = false, alertAllowed = false;
  std::int16_t msgUserLevel = 0, alertUserLevel = 0;
  std::int16_t nbPaths = 0;
  std::vector<HookSection> paths;
  std::string bannedGroups, bannedLanguages;
  bool dupecheckDir = false;
  std::string FullName;  // one enclosing double quote removed at each end
  bool allowSiteBot = false;
  std::string announceFile;
};

// Reads the hook's keys from Tolmar.ini in their order, showing "the parameter <key> is missing in
// config file" for each empty one and "the parameter <key> is misconfigured" for a value that is no
// number where one is needed and for a path entry with too few fields or no-number flags; the value
// stays empty, 0 or off. A missing file gives "Configuration file Tolmar.ini is missing" and no key.
HookConfig loadHookConfiguration(const HookDefinition& hook, const std::string& iniPath,
                                 platform::MessageSink* messages);

// The outside world of a hook run: the program wires in the real ones, tests pass fakes.
struct HookServices {
  platform::MessageSink* messages = nullptr;
  records::ServerControl* serverControl = nullptr;
  std::string programFolder;  // holds Tolmar.ini; ends in "/"
  std::string programPath;    // shown in the usage text
  platform::qTimer::TickSource tick;
  std::function<platform::format::DateTime()> now;
  std::chrono::milliseconds replyRetryPause = tolmar::kReplyRetryPause;
  // How long a database statement waits for another program's lock on the file.
  std::chrono::milliseconds databaseBusyWait = platform::kDatabaseBusyTimeout;
};

// One run of a hook.
class HookRun {
 public:
  HookRun(const HookDefinition& hook, HookConfig config, std::vector<std::string> fields, HookServices services);

  const HookDefinition& hook;
  HookConfig config;
  HookServices services;
  tolmar::DatabaseLink database;
  platform::qTimer timer;

  // Event field `index` of the argument line; empty when the line has fewer.
  const std::string& field(std::size_t index) const;
  std::string userName() const { return field(0); }
  // Field 1; Corvek and Pelvane read an empty one as "NoGroup".
  std::string group;
  // Field 2, the path the event concerns, with "/" for "\".
  std::string eventPath;
  std::string eventId() const { return field(hook.eventIdField); }

  // The section lookup's result (-1: outside every section) and the path below the section.
  int section = -1;
  std::string relativePath;
  const HookSection& sectionEntry() const { return config.paths.at(static_cast<std::size_t>(section)); }

  // Writes the run's one answer to the hook's reply file.
  bool answer(const std::string& text);
  // One step that may fail: a failure shows the error box and the run goes on. False when it failed.
  bool step(const std::function<void()>& work);
  // One step on the database `name` ("Tolmar", "dupeDB"), opened for it and closed after it.
  bool databaseStep(const std::string& name, const std::function<void()>& work);
  // A line on the message sink naming the hook, for what the run decided in spite of a failure.
  void log(const std::string& text) const;
  platform::format::DateTime now() const;

 private:
  std::vector<std::string> fields_;
};

// The first [PATHS] entry whose folder lies anywhere in the path (case and separators ignored);
// -1 for none.
int findSection(const std::vector<HookSection>& paths, const std::string& eventPath);
// The event path without as many leading characters as the section folder has.
std::string relativeToSection(const std::string& eventPath, const std::string& sectionFolder);

// The day-folder pattern: a level of 4 to 6 digits, or of digit groups joined by "-", "_" or ".",
// with "\" on both sides.
extern const char* const kDatedFolderPattern;
// The first day folder among the levels below the section (the relative path, "/" separated); levels
// above the section never count, so the site's own place on the disk decides nothing.
struct DatedFolderMatch {
  std::string name;   // the day folder's own name
  std::string after;  // the relative path after it, "/" separated; empty when it ends the path
};
std::optional<DatedFolderMatch> findDatedFolder(const std::string& relativePath);
// The relative path of Pelvane, Sundrel and Mirrat: when it holds a "/" and a day folder lies in it,
// the part after the day folder.
std::string datedRelativePath(const std::string& relativePath);
// The relative path up to its first "/".
std::string releaseNameOf(const std::string& relativePath);

// Brackets, a blank between two characters, or a COMPLETE word: what the upload checker's status tag
// folders hold, and so no release name may hold.
extern const char* const kStatusTagPattern;

// A 16-bit whole number read from text, halves to the even neighbour; nothing for no number.
std::optional<std::int16_t> wholeNumber16(const std::string& text);

// The Brenvik.ini beside the hook (the checker's own settings), read once for the keys the hook wants
// of its `sections`; nothing when there is none.
std::optional<platform::IniView> checkerSettings(const HookRun& run, std::span<const std::string_view> sections);
// The names of the suite's marks that follow the site's settings, from those settings; nothing
// without them. Pelvane and Corvek refuse them.
std::optional<records::SiteMarkNames> siteMarkNames(const std::optional<platform::IniView>& settings);

// "-" bold section bold "- ": the tag after the event word of NEW and DELETE lines.
std::string sectionTag(const std::string& sectionName);
// The path parts joined by "/" with the last one in bold.
std::string shownPath(const std::vector<std::string>& parts);

// The check time of the allowed answers: the run's stopwatch as seconds in the shortest form
// (platform::format::secondsText); "0" when the tick wrapped.
std::string checkSeconds(const HookRun& run);
// The age of a stored moment in the dupe answers: elapsed style 5 from the stored text to now.
std::string dupeAge(const std::string& storedDate, const platform::format::DateTime& now);
// A dupe's refusal: the headline, then who uploaded it and how long ago.
std::string dupeAnswer(const std::string& headline, const DupeRecord& record, const platform::format::DateTime& now);

// The usage text (lines joined by CR LF, none after the last) naming the program's real path.
std::string usageText(const HookDefinition& hook, const std::string& programPath);

using HookWork = std::function<void(HookRun&)>;

// One run of a hook for the argument text: reads Tolmar.ini beside the program, prints the usage
// text for an empty text, refuses a line whose fields cannot be told apart (or, for an ask hook, whose
// event id is no plain token) with one message and exit code 2, else looks up the section, answers
// the outside answer for a path outside every section and otherwise runs the hook's work.
int runHook(const HookDefinition& hook, const HookWork& work, const std::string& argumentText,
            const HookServices& services, std::FILE* usage);

}  // namespace hooks
