/*
 * Reads each hook's share of Tolmar.ini, splits and checks its argument line, finds the [PATHS]
 * section the event path lies in and then hands a HookRun to the hook's own work. runHook drives
 * the order: it loads the configuration, refuses unreadable lines, trims new-folder paths, looks
 * up the section and derives the relative path, and only then calls the work. A HookRun carries
 * the configuration, the injected services, a database link and a stopwatch. Its step and
 * databaseStep turn failures into error boxes so the work can go on. The free helpers shape the
 * relative path, the dated-folder rule and the announce and dupe texts.
 */
#include "event_hooks/hook_frame.h"

#include "platform/announce_file.h"
#include "platform/argument_line.h"
#include "platform/file_system.h"
#include "platform/ini_store.h"
#include "platform/message_sink.h"
#include "platform/regex.h"
#include "platform/text_helpers.h"
#include "site_frame/error_box.h"
#include "site_frame/program_version.h"
#include "site_frame/site_helpers.h"

#include <cmath>
#include <exception>
#include <utility>
#include <variant>

namespace hooks {

namespace {

// The whole reply for a path outside every section: a first line "1", then a text line with a
// leading blank, each ended by CR LF.
constexpr const char* kCorvekOutside = "1\r\n Directory allowed by dupescript (directory outside conf)\r\n";
constexpr const char* kPelvaneOutside = "1\r\n File allowed by dupescript (directory outside conf)\r\n";

// hookDefinition indexes this table by the HookId value, so the rows must stay in HookId order.
// For example, Corvek registers 4 fields with its event id in field 3 and needs 6 fields per
// [PATHS] entry; Pelvane registers 6 with the id in field 5 and needs only 5.
const HookDefinition kHooks[] = {
    {HookId::Corvek, "Corvek", "ask://", "\"%S\"|\"%g\"|\"%m\"|\"%@\"", 4, 3, 6, "ask-Corvek", kCorvekOutside, true,
     true},
    {HookId::Pelvane, "Pelvane", "ask://", "\"%S\"|\"%g\"|\"%m\"|\"%=\"|\".%+\"|\"%@\"", 6, 5, 5, "ask-Pelvane",
     kPelvaneOutside, true, false},
    {HookId::Sundrel, "Sundrel", "file://", "\"%S\"|\"%g\"|\"%m\"|\"%@\"", 4, 3, 6, "", "", false, false},
    {HookId::Mirrat, "Mirrat", "ask://", "\"%S\"|\"%g\"|\"%m\"|\"%=\"|\".%+\"|\"%@\"|\"%M\"|\"%E\"", 8, 5, 5,
     "ask-Mirrat", "1\r\n", false, false},
};

// How readKey turns a value into its member: Folder gets "/" separators and a trailing "/", Path
// only the separators, Text stays as written, Flag is any number (non-zero is on), Whole is a
// 16-bit rounded number, Name loses its enclosing quotes, and PathTable reads the count and the
// PathN entries.
enum class Kind { Folder, Text, Path, Flag, Whole, Name, PathTable };

using Member = std::variant<std::string HookConfig::*, bool HookConfig::*, std::int16_t HookConfig::*>;

// One row of the key table; the kind must agree with the member's type, or member() throws
// std::bad_variant_access.
struct HookKey {
  const char* section;
  const char* key;
  Kind kind;
  Member member;
  bool readers[4];  // which hooks read the key: Corvek, Pelvane, Sundrel, Mirrat (the order of HookId)
};

// The keys in their reading order: the messages for missing ones come out in this order.
const HookKey kHookKeys[] = {
    {"TOLMAR", "raidenPath", Kind::Folder, &HookConfig::raidenPath, {true, true, true, true}},
    {"TOLMAR", "userFileName", Kind::Path, &HookConfig::userFileName, {true, true, false, true}},
    {"TOLMAR", "externalExePath", Kind::Folder, &HookConfig::externalExePath, {true, true, false, true}},
    {"TOLMAR", "stealthUsers", Kind::Text, &HookConfig::stealthUsers, {true, false, false, false}},
    {"MSG", "msgAllowed", Kind::Flag, &HookConfig::msgAllowed, {true, false, false, false}},
    {"MSG", "msgUserLevel", Kind::Whole, &HookConfig::msgUserLevel, {true, false, false, false}},
    {"ALERT", "alertAllowed", Kind::Flag, &HookConfig::alertAllowed, {true, false, false, false}},
    {"ALERT", "alertUserLevel", Kind::Whole, &HookConfig::alertUserLevel, {true, false, false, false}},
    {"PATHS", "nbPaths", Kind::PathTable, &HookConfig::nbPaths, {true, true, true, true}},
    {"TOLMARNEWDIR", "bannedGroups", Kind::Text, &HookConfig::bannedGroups, {true, false, false, false}},
    {"TOLMARNEWDIR", "bannedLanguages", Kind::Text, &HookConfig::bannedLanguages, {true, false, false, false}},
    {"TOLMARNEWDIR", "dupecheckDir", Kind::Flag, &HookConfig::dupecheckDir, {true, false, false, false}},
    {"TOLMARNEWDIR", "FullName", Kind::Name, &HookConfig::FullName, {true, false, true, false}},
    {"TOLMARNEWDIR", "allowSiteBot", Kind::Flag, &HookConfig::allowSiteBot, {true, false, true, false}},
    {"TOLMARNEWDIR", "announceFile", Kind::Path, &HookConfig::announceFile, {true, false, true, false}},
};

// Any number counts, so "2" is on and "0" is off; text such as "yes" gives nothing, which the
// callers report as misconfigured.
std::optional<bool> flagOf(const std::string& text) {
  auto number = platform::format::parseNumber(text);
  if (!number) return std::nullopt;
  return *number != 0;
}

// For example, "C:\raiden" becomes "C:/raiden/".
std::string folderOf(const std::string& text) { return platform::withTrailingSlash(platform::toForwardSlashes(text)); }

// Fills a HookConfig that the caller owns; load must succeed before readAll, and the configuration
// must outlive the reader. A null sink only drops the messages.
class HookConfigReader {
 public:
  HookConfigReader(const HookDefinition& hook, HookConfig& config, platform::MessageSink* messages)
      : hook_(hook), config_(config), messages_(messages) {}

  bool load(const std::string& path) { return ini_.load(path); }

  // Goes through the table in its own order and skips rows this hook does not read, so the
  // messages come out in table order.
  void readAll() {
    for (const HookKey& row : kHookKeys) {
      if (row.readers[static_cast<int>(hook_.id)]) readKey(row);
    }
  }

 private:
  void show(const std::string& text) const {
    if (messages_) messages_->show(text);
  }
  void missing(const std::string& key) const { show("the parameter " + key + " is missing in config file"); }
  void misconfigured(const std::string& key) const { show("the parameter " + key + " is misconfigured"); }

  // Picks the member pointer that has type T out of the row's variant and binds it to the
  // configuration being filled.
  template <typename T>
  T& member(const HookKey& row) {
    return config_.*std::get<T HookConfig::*>(row.member);
  }

  // A key that is absent and a key left empty both read as "". The missing message comes before
  // the Name branch, so an empty FullName is reported and still stored as empty, while every other
  // kind keeps its default on empty.
  void readKey(const HookKey& row) {
    std::string value = ini_.read(row.section, row.key, "");
    if (row.kind == Kind::PathTable) return readPathTable(row, value);
    if (value.empty()) missing(row.key);
    if (row.kind == Kind::Name) {
      if (!value.empty() && value.front() == '"') value.erase(0, 1);
      if (!value.empty() && value.back() == '"') value.pop_back();
      member<std::string>(row) = value;
      return;
    }
    if (value.empty()) return;
    switch (row.kind) {
      case Kind::Folder: member<std::string>(row) = folderOf(value); break;
      case Kind::Text: member<std::string>(row) = value; break;
      case Kind::Path: member<std::string>(row) = platform::toForwardSlashes(value); break;
      case Kind::Flag:
        if (auto flag = flagOf(value)) member<bool>(row) = *flag; else misconfigured(row.key);
        break;
      case Kind::Whole:
        if (auto number = wholeNumber16(value)) member<std::int16_t>(row) = *number; else misconfigured(row.key);
        break;
      default: break;
    }
  }

  // When the count is missing or no number, nbPaths keeps its default of 0, so no entries follow.
  // With nbPaths=4 the table always has four slots. A slot whose PathN is missing or misconfigured
  // keeps an empty folder, and findSection skips it.
  void readPathTable(const HookKey& row, const std::string& value) {
    if (value.empty()) {
      missing(row.key);
    } else if (auto number = wholeNumber16(value)) {
      config_.nbPaths = *number;
    } else {
      misconfigured(row.key);
    }
    // A negative count reads as none.
    config_.paths.assign(static_cast<std::size_t>(std::max<int>(config_.nbPaths, 0)), HookSection{});
    // Entries are numbered from 1, so PathN fills slot N-1.
    for (int n = 1; n <= config_.nbPaths; ++n) {
      std::string key = "Path" + std::to_string(n);
      std::string entry = ini_.read(row.section, key, "");
      if (entry.empty()) {
        missing(key);
        continue;
      }
      std::vector<std::string> fields = platform::splitText(entry, "|");
      // dupeCheck stays empty until there are enough fields, which is what turns a short entry
      // into a misconfigured one. preSection starts as off and is read from field 5 only by hooks
      // that need six fields.
      std::optional<bool> dupeCheck, preSection = false;
      if (fields.size() >= hook_.fewestPathFields) {
        dupeCheck = flagOf(fields[4]);
        if (hook_.fewestPathFields >= 6) preSection = flagOf(fields[5]);
      }
      if (!dupeCheck || !preSection) {
        misconfigured(key);
        continue;
      }
      // Field 3 is not read here; only the folders are normalised, and the name is kept as
      // written.
      config_.paths[static_cast<std::size_t>(n - 1)] =
          HookSection{folderOf(fields[0]), folderOf(fields[1]), fields[2], *dupeCheck, *preSection};
    }
  }

  const HookDefinition& hook_;
  HookConfig& config_;
  platform::MessageSink* messages_;
  platform::IniStore ini_;
};

}  // namespace

// With the default rounding, "2.5" gives 2, "3.5" gives 4 and "-0.4" gives 0. "40000" lies outside
// -32768..32767 and gives nothing, as does text that is no number.
std::optional<std::int16_t> wholeNumber16(const std::string& text) {
  auto number = platform::format::parseNumber(text);
  if (!number) return std::nullopt;
  // The default rounding mode sends halves to the even neighbour.
  long double rounded = std::nearbyintl(*number);
  if (rounded < INT16_MIN || rounded > INT16_MAX) return std::nullopt;
  return static_cast<std::int16_t>(rounded);
}

const char* const kStatusTagPattern = R"((\[)|(\])|(.+\s+.+)|([^_\.]((INC|C)OMPLET(ED|E))[^-_\.]))";

// The HookId value is the row index in kHooks.
const HookDefinition& hookDefinition(HookId id) { return kHooks[static_cast<int>(id)]; }

// The configuration comes back whether or not the file could be read, so a missing file only
// leaves every value at its default. The message names Tolmar.ini whatever iniPath is.
HookConfig loadHookConfiguration(const HookDefinition& hook, const std::string& iniPath,
                                 platform::MessageSink* messages) {
  HookConfig config;
  HookConfigReader reader(hook, config, messages);
  if (!reader.load(iniPath)) {
    if (messages) messages->show("Configuration file Tolmar.ini is missing");
    return config;
  }
  reader.readAll();
  return config;
}

// Members start in declaration order, so services is already moved in when database takes its sink
// and busy wait from it. The constructor reads services rather than runServices, which by then has
// been moved from.
HookRun::HookRun(const HookDefinition& definition, HookConfig runConfig, std::vector<std::string> fields,
                 HookServices runServices)
    : hook(definition),
      config(std::move(runConfig)),
      services(std::move(runServices)),
      database(services.messages, services.databaseBusyWait),
      timer(services.tick),
      fields_(std::move(fields)) {
  // Pads a short line with empty fields up to the registered count, so indexes 1 and 2 always
  // exist; longer lines keep their extra fields.
  fields_.resize(std::max(fields_.size(), hook.fieldCount));
  group = fields_[1];
  if (hook.groupDefaultsToNoGroup && group.empty()) group = "NoGroup";
  eventPath = platform::toForwardSlashes(fields_[2]);
}

// A reference to one shared empty string stands for every field past the end, so callers need no
// bounds check.
const std::string& HookRun::field(std::size_t index) const {
  static const std::string kNone;
  return index < fields_.size() ? fields_[index] : kNone;
}

bool HookRun::answer(const std::string& text) {
  // The reply goes to the Output folder under raidenPath and is named by the event id. With
  // raidenPath empty, this is a bare relative "Output/".
  return tolmar::appendReply(tolmar::ReplyFolder{config.raidenPath + "Output/", eventId()}, text, hook.replyName,
                             services.messages, services.replyRetryPause);
}

// A StepFailure reports its own number; any other std::exception reports 0; anything that is no
// std::exception passes out to the caller.
bool HookRun::step(const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (const tolmar::StepFailure& failure) {
    tolmar::showError(services.messages, failure.number(), failure.what());
  } catch (const std::exception& failure) {
    tolmar::showError(services.messages, 0, failure.what());
  }
  return false;
}

// The database is closed after every step, whether it failed or not, because step does not let a
// std::exception through.
bool HookRun::databaseStep(const std::string& name, const std::function<void()>& work) {
  database.openDatabase(name);
  bool done = step(work);
  database.closeDatabase();
  return done;
}

void HookRun::log(const std::string& text) const {
  if (services.messages) services.messages->show(std::string(hook.name) + ": " + text);
}

// Tests fix the clock through services.now; without it, local time is used.
platform::format::DateTime HookRun::now() const {
  return services.now ? services.now() : platform::format::localNow();
}

// Compares upper-cased text with "/" separators, and the folder may sit anywhere in the path, not
// only at its start. Entries are tried in table order, so an earlier, wider folder wins over a
// later, deeper one.
int findSection(const std::vector<HookSection>& paths, const std::string& eventPath) {
  std::string path = platform::upperCase(platform::toForwardSlashes(eventPath));
  for (std::size_t index = 0; index < paths.size(); ++index) {
    const std::string& folder = paths[index].folder;
    if (!folder.empty() && path.find(platform::upperCase(folder)) != std::string::npos) return static_cast<int>(index);
  }
  return -1;
}

// Strips by length only. For example, "/site/MP3/Rel/01.mp3" against "/site/MP3/" (10 characters)
// gives "Rel/01.mp3", and a path no longer than the folder gives "".
std::string relativeToSection(const std::string& eventPath, const std::string& sectionFolder) {
  return platform::toForwardSlashes(eventPath.size() > sectionFolder.size() ? eventPath.substr(sectionFolder.size())
                                                                            : std::string());
}

// Written with backslashes because findDatedFolder turns every "/" into "\" before matching.
const char* const kDatedFolderPattern =
    R"(\\((\d{4,6})|(\d{2,4}(-|_|\.)\d{2}(-|_|\.)\d{2,4})|(\d{2}(-|_|\.)\d{2}))\\)";

// The pattern is compiled once, on first use. For "0612/Rel/01.mp3" the levels are
// "\0612\Rel\01.mp3". The first match returned is "\0612\" at position 0, so the name is "0612"
// and after is "Rel/01.mp3". A path ending in the day folder, such as "0612/", leaves after empty.
std::optional<DatedFolderMatch> findDatedFolder(const std::string& relativePath) {
  static const platform::Regex pattern(kDatedFolderPattern, true, false);
  // The separator in front stands for the section folder: a day folder right below it is a level too.
  std::string levels = "\\" + platform::replaceAll(relativePath, "/", "\\");
  auto matches = pattern.execute(levels);
  if (matches.empty()) return std::nullopt;
  const platform::RegexMatch& match = matches.front();
  return DatedFolderMatch{match.text.substr(1, match.text.size() - 2),
                          platform::toForwardSlashes(levels.substr(match.position + match.text.size()))};
}

// A path without "/" cannot hold a level with "\" on both sides, so it is returned unchanged.
// "0612/Rel/01.mp3" becomes "Rel/01.mp3", and "123/Rel/x" stays as it is because three digits form
// no day folder.
std::string datedRelativePath(const std::string& relativePath) {
  if (relativePath.find('/') == std::string::npos) return relativePath;
  auto dated = findDatedFolder(relativePath);
  return dated ? dated->after : relativePath;
}

// Without a "/", the whole path is the name: "01.mp3" stays "01.mp3".
std::string releaseNameOf(const std::string& relativePath) { return relativePath.substr(0, relativePath.find('/')); }

// The view is built in place and dropped again when Brenvik.ini cannot be loaded from the program
// folder.
std::optional<platform::IniView> checkerSettings(const HookRun& run, std::span<const std::string_view> sections) {
  std::optional<platform::IniView> settings(std::in_place);
  if (!settings->load(run.services.programFolder + "Brenvik.ini", sections)) settings.reset();
  return settings;
}

std::optional<records::SiteMarkNames> siteMarkNames(const std::optional<platform::IniView>& settings) {
  if (!settings) return std::nullopt;
  return records::siteMarkNamesOf(*settings);
}

// sectionTag("MP3") gives "-", a bold "MP3", then "- ".
std::string sectionTag(const std::string& sectionName) { return "-" + platform::bold(sectionName) + "- "; }

std::string shownPath(const std::vector<std::string>& parts) { return platform::withLastPartBold(parts); }

// Any std::exception from the stopwatch or its formatting gives "0", so the answer is still
// written. Only Pelvane's runs start the stopwatch.
std::string checkSeconds(const HookRun& run) {
  try {
    return platform::format::secondsText(run.timer.Elapsed());
  } catch (const std::exception&) {
    return "0";
  }
}

// The difference is taken in calendar seconds: 86405 seconds apart gives "1d 0h 5s".
std::string dupeAge(const std::string& storedDate, const platform::format::DateTime& now) {
  auto stored = platform::format::parseDateTime(storedDate);
  // A row whose date cannot be read is still a dupe; its age is simply not known.
  if (!stored) return "?";
  return tolmar::formatElapsedSeconds(
      platform::format::calendarSeconds(now) - platform::format::calendarSeconds(*stored), 5);
}

// Starts with the line "0", where the outside answers start with "1". For example, it gives "0",
// CR LF, " <headline>", CR LF, " It was uploaded by alice@Racers (1d 0h 5s ago)."
std::string dupeAnswer(const std::string& headline, const DupeRecord& record, const platform::format::DateTime& now) {
  // No line end after the last line: the server shows the text as it is.
  return "0\r\n " + headline + "\r\n It was uploaded by " + record.owner + "@" + record.group + " (" +
         dupeAge(record.date, now) + " ago).";
}

// The registration line shows the hook's name, scheme, program path and field list, the same list
// that fieldCount and eventIdField describe.
std::string usageText(const HookDefinition& hook, const std::string& programPath) {
  const std::vector<std::string> lines = {
      "Tolmar extension for RaidenFTPD 2.2.686+",
      "Update at https://tolmar.invalid/",
      "",
      "- RaidenFTPD:",
      std::string("   ") + hook.name + "=" + hook.scheme + programPath + " " + hook.fields,
      "",
      "Thanks to all the friends who help me out with this proggy :)",
      "",
      "             [ Quarnel ]",
  };
  return platform::joinText(lines, "\r\n");
}

// Exit codes: 0 for the usage text, for a path outside every section and for finished work; 2 for
// a refused line; 1 for a std::exception that escapes the work.
int runHook(const HookDefinition& hook, const HookWork& work, const std::string& argumentText,
            const HookServices& services, std::FILE* usage) {
  // Every error box of the run names this hook, not the site-command program whose frame it shares.
  if (services.messages) services.messages->setProgramName(hook.name);
  // The configuration is read even for an empty argument text, so missing-key messages appear
  // alongside the usage text.
  HookConfig config = loadHookConfiguration(hook, services.programFolder + "Tolmar.ini", services.messages);
  if (argumentText.empty()) {
    std::string text = "Tolmar v" + tolmar::versionText() + "\n" +
                       platform::replaceAll(usageText(hook, services.programPath), "\r\n", "\n") + "\n";
    std::fwrite(text.data(), 1, text.size(), usage);
    return 0;
  }

  // Splits into at most the hook's registered number of fields.
  platform::ArgumentFields line = platform::splitArgumentLine(argumentText, hook.fieldCount);
  std::string problem;
  if (line.ambiguous) {
    problem = "the argument line could not be read unambiguously";
  } else if (*hook.replyName && hook.eventIdField < line.fields.size() &&
             !platform::isPlainEventId(line.fields[hook.eventIdField])) {
    // The event id names the reply file.
    problem = "the event id is not a plain token";
  }
  if (!problem.empty()) {
    if (services.messages) services.messages->show(std::string(hook.name) + ": " + problem + "; nothing was done");
    return 2;
  }

  // Only Corvek sets pathIsNewFolder. For example, "D:/site/MP3/" becomes "D:/site/MP3", which no
  // longer contains the section folder "d:/site/mp3/" and so falls outside it.
  if (hook.pathIsNewFolder && line.fields.size() > 2) {
    // The same folder as without the separator: a section's own folder stays outside that section.
    std::string& path = line.fields[2];
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  }
  // The configuration and fields are moved into the run here, so from this point on only
  // run.config and run.field are valid.
  HookRun run(hook, std::move(config), std::move(line.fields), services);
  try {
    // The stopwatch starts before the section lookup so that checkSeconds covers the whole check.
    if (hook.id == HookId::Pelvane) run.timer.StartTimer();
    run.section = findSection(run.config.paths, run.eventPath);
    if (run.section < 0) {
      // Sundrel's outside answer is empty, so nothing is written for it.
      if (*hook.outsideAnswer) run.answer(hook.outsideAnswer);
      return 0;
    }
    // sectionEntry is safe to use here because the lookup returned an index of 0 or more.
    run.relativePath = relativeToSection(run.eventPath, run.sectionEntry().folder);
    work(run);
  } catch (const std::exception& error) {
    // The hooks skip their own failed steps; this only keeps an unforeseen one from ending unseen.
    tolmar::showError(services.messages, 0, error.what());
    return 1;
  }
  return 0;
}

}  // namespace hooks
