/*
 * Builds the INI entries that register the script folder's programs with the FTP servers.
 * commandPath puts a program path into the form a server command line takes, registrationLine adds
 * the scheme and the quoted fields, and the entry builders walk fixed tables of events and server
 * settings. When any program path cannot be carried, raidenServerFileEntries and g6ServerEntries
 * return nothing instead of partial entries.
 */
#include "wizard/server_registration.h"

#include "platform/text_helpers.h"

namespace wizard {
namespace {

// One [FTPD] key, whose value is the scheme, then the program's path in the script folder, then
// the fields.
struct EventKey {
  const char* key;
  const char* scheme;
  const char* program;  // the program file in the script folder
  std::vector<std::string> fields;
};

// The programs' event argument lines; "ask://" events wait for the program's answer in its reply file.
const std::vector<EventKey>& raidenEvents() {
  // Entries are produced in table order; the test shows keys the file lacks appended in this
  // order.
  static const std::vector<EventKey> events = {
      {"onFileUploaded", "ask://", "Brenvik", {"%G", "%m", ".%+", "%Q", "%S", "%g", "%V", "%@", "%E"}},
      {"Corvek", "ask://", "Corvek", {"%S", "%g", "%m", "%@"}},
      {"Sundrel", "file://", "Sundrel", {"%S", "%g", "%m", "%@"}},
      {"onUserLogin", "exec://", "tolmarMsg", {"%S", "%g", "%$", "%Y", "%@", "%^", "LASTON LOGIN"}},
      {"onUserLogout", "exec://", "tolmarMsg", {"%S", "%g", "%$", "%Y", "%@", "%^", "LASTON LOGOUT"}},
      {"Pelvane", "ask://", "Pelvane", {"%S", "%g", "%m", "%=", ".%+", "%@"}},
      {"Mirrat", "ask://", "Mirrat", {"%S", "%g", "%m", "%=", ".%+", "%@", "%M", "%E"}},
      {"onPreCwd", "ask://", "tolmarMsg", {"%S", "%g", "%$", "%Y", "%@", "%^", "MSG INCOMING"}},
      {"onTolmar", "exec://", "Tolmar", {"%S", "%g", "%$", "%Y", "%@", "%^", "%!"}},
      {"onEveryDay", "exec://", "tolmartool", {}},
  };
  return events;
}

// The same list goes to all four EXCEPT_SITE_CMD keys.
constexpr const char* kExceptedSiteCommands = "MSG,TIME,NUKE,UNNUKE,UNDUPE,DUPE";

const std::vector<std::pair<const char*, const char*>>& raidenServerSettings() {
  static const std::vector<std::pair<const char*, const char*>> settings = {
      {"DIRMSG", "1"},
      {"DIRMSGFILE", ".message"},  // the release message file Brenvik writes
      {"USE_MEM_DB", "0"},
      {"OVERWRITE_COMPLETE", "0"},
      {"SFV_CHK", "0"},
      {"ZIP_CHK", "0"},
      {"EXCEPT_SITE_CMD_R", kExceptedSiteCommands},
      {"EXCEPT_SITE_CMD_S", kExceptedSiteCommands},
      {"EXCEPT_SITE_CMD_N", kExceptedSiteCommands},
      {"EXCEPT_SITE_CMD_G", kExceptedSiteCommands},
  };
  return settings;
}

}  // namespace

std::optional<std::string> commandPath(std::string_view path) {
  // Read as unsigned char so bytes above 0x7f pass, while bytes below 0x20, 0x7f, '"' and '%' are
  // refused.
  for (unsigned char c : path)
    if (c == '"' || c == '%' || c < 0x20 || c == 0x7f) return std::nullopt;
  // Only a blank or a tab causes quoting: "/srv/My Site Files/bin/Corvek" comes back in double
  // quotes, "/srv/site/bin/Corvek" as is.
  if (path.find_first_of(" \t") == std::string_view::npos) return std::string(path);
  return "\"" + std::string(path) + "\"";
}

std::string registrationLine(std::string_view scheme, std::string_view program, const std::vector<std::string>& fields) {
  std::string line = std::string(scheme) + std::string(program);
  // The first field follows a blank and later ones a "|", so {"%S", "%g"} gives ` "%S"|"%g"`; with
  // no fields the line is scheme and program only.
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i == 0 ? " \"" : "|\"") + fields[i] + "\"";
  return line;
}

IniEntries raidenDefaultsEntries() {
  return {{"DEFAULTS", "AUTO_DEL_GCID", "1"}, {"DEFAULTS", "SCRIPT_TIMEOUT", "0"}, {"DEFAULTS", "FLY_CRC32", "1"}};
}

std::optional<IniEntries> raidenServerFileEntries(const ScriptSettings& settings) {
  IniEntries entries;
  for (const auto& event : raidenEvents()) {
    // The real path of the program: Linux has no short names, and the server starts it directly.
    const auto program = commandPath(scriptFolder(settings) + "/" + event.program);
    // One unusable path drops all entries.
    if (!program) return std::nullopt;
    entries.push_back({"FTPD", event.key, registrationLine(event.scheme, *program, event.fields)});
  }
  for (const auto& [key, value] : raidenServerSettings()) entries.push_back({"FTPD", key, value});
  return entries;
}

std::optional<IniEntries> g6ServerEntries(const ScriptSettings& settings) {
  const auto checker = commandPath(scriptFolder(settings) + "/Brenvik");
  // PathWScript is turned to forward slashes before the quoting check.
  const auto scriptHost = commandPath(platform::toForwardSlashes(settings.text("PathWScript")));
  const auto freeSpaceScript = commandPath(scriptFolder(settings) + "/Vorlane.vbs");
  if (!checker || !scriptHost || !freeSpaceScript) return std::nullopt;
  const std::string uploaded =
      registrationLine("", *checker, {"%FILE", "%FILEPATH", "%FILEEXT", "%FILENAME", "%CLIENTLOGIN", "%CLIENTGROUP"});
  IniEntries entries;
  // Every event section gets the same three keys, written whatever the file held before.
  auto event = [&](const char* section, const std::string& executePath) {
    entries.push_back({section, "ExecutePath", executePath});
    entries.push_back({section, "ExecuteAction", "1"});
    entries.push_back({section, "ExecuteMode", "3"});
  };
  event("OnFileUploaded", uploaded);
  // A failed upload runs the same line as an upload.
  event("OnFileUploadFailed", uploaded);
  // Host and script are quoted each on its own, e.g. `"/usr/bin/script host"
  // C:/Site/bin/Vorlane.vbs freespace`.
  event("OnEvery05mins", *scriptHost + " " + *freeSpaceScript + " freespace");
  return entries;
}

}  // namespace wizard
