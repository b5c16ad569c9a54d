/*
 * Reads the program folder's Brenvik.ini into context.config, one key at a time in a fixed order.
 * A reader owns an IniStore and reports each problem to the run's message sink. Small helpers turn
 * a key's text into a string, a normalised path or folder, an on/off switch or a 16-bit count.
 * table and lists then read numbered keys whose count was read earlier. A failure shows a message
 * and leaves that field or entry unset, and reading goes on. The counts must be read before the
 * tables and lists they size, and incompleteTagAsFolder before the suffix that depends on it.
 */
#include "upload_check/configuration.h"

#include "platform/file_system.h"
#include "platform/formatting.h"
#include "platform/ini_store.h"
#include "platform/message_sink.h"
#include "records/checker_files.h"
#include "upload_check/text_helpers.h"

#include <cmath>
#include <optional>

namespace brenvik {

namespace {

enum class Kind { Text, Folder, Switch, Count };

// Holds the run's context by reference and its own IniStore, which run() loads before any key is
// read; loadConfiguration makes a new reader for each call.
class ConfigurationReader {
 public:
  explicit ConfigurationReader(RunContext& context) : context_(context) {}

  void run();

 private:
  // Without a sink in the services the message is dropped and reading goes on.
  void message(const std::string& text) {
    if (context_.services.messages) context_.services.messages->show(text);
  }
  void missing(const std::string& key) { message("the parameter " + key + " is missing in config file"); }
  void misconfigured(const std::string& key) { message("the parameter " + key + " is misconfigured"); }

  // The key's text, or nothing (after the missing-key message) when it is empty.
  std::optional<std::string> read(const char* section, const std::string& key) {
    // An empty value and an absent key both come back as "", so both are reported as missing.
    std::string text = ini_.read(section, key, "");
    if (text.empty()) {
      missing(key);
      return std::nullopt;
    }
    return text;
  }

  void text(const char* section, const std::string& key, std::string& field) {
    if (auto value = read(section, key)) field = *value;
  }

  // Paths from a setting are Linux paths: a "\" is read as "/".
  void path(const char* section, const std::string& key, std::string& field) {
    if (auto value = read(section, key)) field = toForwardSlashes(*value);
  }

  void folder(const char* section, const std::string& key, std::string& field) {
    // Backslashes become slashes first, then a slash is added only when none ends the text:
    // "C:\brenvik\" gives "C:/brenvik/", and "/opt/temp " gives "/opt/temp /".
    if (auto value = read(section, key)) field = withTrailingSlash(toForwardSlashes(*value));
  }

  // Any number other than 0 is on; a text that is no number keeps the switch off.
  void flag(const char* section, const std::string& key, bool& field) {
    auto value = read(section, key);
    if (!value) return;
    if (auto number = platform::format::parseNumber(*value)) {
      // Any parsed number is compared with zero, so "0.0" is off and "-1" is on.
      field = *number != 0;
    } else {
      misconfigured(key);
    }
  }

  // Whole numbers, halves to the even neighbour; no number, or one outside the 16-bit range or below
  // zero, keeps the count at 0.
  void count(const char* section, const std::string& key, std::int16_t& field) {
    auto value = read(section, key);
    if (!value) return;
    auto number = platform::format::parseNumber(*value);
    if (!number) {
      misconfigured(key);
      return;
    }
    long double rounded = std::nearbyintl(*number);  // the default rounding mode sends halves to even
    // Worked case: 32767.5 rounds to the even 32768 and is rejected, while -0.4 rounds to zero, is
    // not below 0 and is stored as 0.
    if (rounded < 0 || rounded > INT16_MAX) {
      misconfigured(key);
      return;
    }
    field = static_cast<std::int16_t>(rounded);
  }

  void table(const char* section, const std::string& keyStem, std::int16_t entries, std::vector<SectionEntry>& tableField);
  void lists(const char* section, const std::string& keyStem, std::int16_t entries, std::vector<std::string>& listField);

  RunContext& context_;
  platform::IniStore ini_;
};

void ConfigurationReader::table(const char* section, const std::string& keyStem, std::int16_t entries,
                                std::vector<SectionEntry>& tableField) {
  // The table is replaced whole and sized by the count, so a missing or bad entry stays a default
  // SectionEntry at its own index and the vector keeps `entries` elements.
  tableField.assign(static_cast<std::size_t>(entries), SectionEntry{});
  for (int n = 1; n <= entries; ++n) {
    std::string key = keyStem + std::to_string(n);
    auto value = read(section, key);
    if (!value) continue;
    std::vector<std::string> fields = splitText(*value, "|");
    // Fewer than three "|"-separated fields is misconfigured, the same as a third field
    // records::sectionEntryFlag does not accept; fields past the third are ignored.
    std::optional<bool> pre = fields.size() >= 3 ? records::sectionEntryFlag(fields[2]) : std::nullopt;
    if (!pre) {
      misconfigured(key);
      continue;
    }
    // Key n fills index n-1, so ripPath1 goes to element 0.
    tableField[static_cast<std::size_t>(n - 1)] =
        SectionEntry{withTrailingSlash(toForwardSlashes(fields[0])), fields[1], *pre};
  }
}

void ConfigurationReader::lists(const char* section, const std::string& keyStem, std::int16_t entries,
                                std::vector<std::string>& listField) {
  // Sized by the same count as the matching table, so RipList[i] lines up with ripPaths[i] even
  // when some keys are missing.
  listField.assign(static_cast<std::size_t>(entries), std::string{});
  for (int n = 1; n <= entries; ++n) text(section, keyStem + std::to_string(n), listField[static_cast<std::size_t>(n - 1)]);
}

void ConfigurationReader::run() {
  std::string iniPath = context_.services.programFolder + "Brenvik.ini";
  // A missing file is reported once and reading goes on; with nothing loaded, each key read
  // through read() is then reported as missing.
  if (!ini_.load(iniPath)) message("Configuration file Brenvik.ini is missing");

  BrenvikConfig& c = context_.config;
  folder("SCRIPT", "scriptPath", c.scriptPath);
  folder("SCRIPT", "tempCheck", c.tempCheck);
  flag("SCRIPT", "deleteBadFiles", c.deleteBadFiles);
  text("BPFTPD", "msgFooter", c.msgFooter);
  flag("NEWDAY", "DaylyRiPStructure", c.DaylyRiPStructure);
  flag("NEWDAY", "DaylyMP3Structure", c.DaylyMP3Structure);
  count("NEWDAY", "daylength", c.daylength);
  text("SITE", "SiteName", c.SiteName);
  text("SITE", "FullName", c.FullName);
  // At most one quote is stripped from each end; a lone quote empties the text, and the second
  // check then finds nothing to strip.
  if (!c.FullName.empty() && c.FullName.front() == '"') c.FullName.erase(0, 1);
  if (!c.FullName.empty() && c.FullName.back() == '"') c.FullName.pop_back();
  flag("NFO", "AllowSiteNFO", c.AllowSiteNFO);
  text("NFO", "SiteNFO", c.SiteNFO);
  flag("NFO", "AllowSiteComment", c.AllowSiteComment);
  text("NFO", "SiteComment", c.SiteComment);
  flag("NFO", "AllowTrashNFO", c.AllowTrashNFO);
  text("NFO", "NFOList", c.NFOList);
  count("RIP", "nbripPath", c.nbripPath);
  count("RIP", "listNewRip", c.listNewRip);
  // nbripPath was read just above; reading the table before it would size the table by the field's
  // earlier value.
  table("RIP", "ripPath", c.nbripPath, c.ripPaths);
  count("ISO", "nbisoPath", c.nbisoPath);
  count("ISO", "listNewiSO", c.listNewiSO);
  table("ISO", "isoPath", c.nbisoPath, c.isoPaths);
  text("ISO", "noCRC", c.noCRC);
  count("MP3", "nbmp3Path", c.nbmp3Path);
  count("MP3", "listNewMP3", c.listNewMP3);
  table("MP3", "mp3Path", c.nbmp3Path, c.mp3Paths);
  flag("RIP", "AllowRipList", c.AllowRipList);
  flag("ISO", "AllowiSOList", c.AllowiSOList);
  flag("MP3", "AllowMP3List", c.AllowMP3List);
  // Each list reuses its section's path count, so these lines must follow the counts and stay in
  // step with the tables.
  lists("RIP", "RipList", c.nbripPath, c.RipList);
  lists("ISO", "iSOList", c.nbisoPath, c.iSOList);
  lists("MP3", "MP3List", c.nbmp3Path, c.MP3List);
  flag("DB", "logToDB", c.logToDB);
  flag("RACEMESSAGE", "allowExtractNFOInfo", c.allowExtractNFOInfo);
  flag("RACEMESSAGE", "AllowMissingFilesInMsg", c.AllowMissingFilesInMsg);
  flag("MP3", "allowAutoM3u", c.allowAutoM3u);
  flag("SITEBOT", "allowSiteBot", c.allowSiteBot);
  path("SITEBOT", "announceFile", c.announceFile);
  flag("SITEBOT", "announceHalfway", c.announceHalfway);
  count("SITEBOT", "halfwayLimit", c.halfwayLimit);
  flag("SITEBOT", "announceNewRacer", c.announceNewRacer);
  flag("SITEBOT", "announceFullRace", c.announceFullRace);
  text("MULTIDIR", "multidir", c.multidir);
  text("NFOPARSER", "thePattern", c.thePattern);

  // Read straight from the store instead of through read(), so an absent prefix or suffix gives no
  // message.
  c.incompleteTagPrefix = ini_.read("SCRIPT", "incompleteTagPrefix", "");
  flag("SCRIPT", "incompleteTagAsFolder", c.incompleteTagAsFolder);
  // Needs incompleteTagAsFolder from the line above, because the suffix it yields depends on that
  // switch.
  c.incompleteTagSufix = records::incompleteMarkerSuffix(ini_.read("SCRIPT", "incompleteTagSufix", ""), c.incompleteTagAsFolder);

  flag("RAIDENFTPD", "raidenFTPd", c.raidenFTPd);
  // With the switch off or unreadable, the three server keys are neither read nor reported, and
  // their fields keep what they held.
  if (!c.raidenFTPd) return;
  folder("RAIDENFTPD", "raidenPath", c.raidenPath);
  path("RAIDENFTPD", "userFile", c.userFile);
  folder("RAIDENFTPD", "tolmarPath", c.tolmarPath);
}

}  // namespace

void loadConfiguration(RunContext& context) { ConfigurationReader(context).run(); }

}  // namespace brenvik
