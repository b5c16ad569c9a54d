/*
 * Builds the new-site values of the two INI files from the text embedded as kNewSiteIni. The
 * delivered files merge these values under what the writer sets. fillNewSiteValues adds them to a
 * file already on disk. Every comparison of section and key ignores case.
 */
#include "wizard/new_site_values.h"

#include "platform/file_system.h"
#include "platform/text_helpers.h"
#include "wizard/brenvik_ini.h"
#include "wizard/new_site_ini.h"
#include "wizard/tolmar_ini.h"

#include <algorithm>

namespace wizard {
namespace {

constexpr std::string_view kScriptPlaceholder = "@SCRIPT@";

// Every entry of `extra` whose key `entries` lacks is added; one it holds empty gets the value.
IniEntries withValuesFor(IniEntries entries, const IniEntries& extra) {
  for (const auto& entry : extra) {
    auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
      return platform::equalsNoCase(e.section, entry.section) && platform::equalsNoCase(e.key, entry.key);
    });
    // A value the writer set, even a different one, always wins; only an empty one is replaced.
    if (same == entries.end()) {
      entries.push_back(entry);
    } else if (same->value.empty()) {
      same->value = entry.value;
    }
  }
  return entries;
}

ScriptSettings newSiteSettings(std::string_view scriptFolder) {
  ScriptSettings settings;
  settings.setText("ScriptPath", scriptFolder);
  return settings;
}

}  // namespace

IniEntries newSiteEntries(std::string_view file, std::string_view scriptFolder) {
  IniEntries entries;
  std::string section;
  bool wanted = false;
  for (std::string line : platform::splitText(kNewSiteIni, "\n")) {
    line = platform::trimBlanks(platform::withoutLineBreaks(line));
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      // Headers have the form [file:section]. For example, [Brenvik.ini:ISO] gives section ISO for
      // that file. A header for another file, or one without a colon, turns wanted off, and its
      // lines are skipped until the next matching header.
      const std::string name = line.substr(1, line.size() - 2);
      const auto colon = name.find(':');
      wanted = colon != std::string::npos && platform::equalsNoCase(name.substr(0, colon), std::string(file));
      if (wanted) section = name.substr(colon + 1);
      continue;
    }
    const auto equals = line.find('=');
    if (!wanted || equals == std::string::npos) continue;
    // Only the key is trimmed here, since the whole line was trimmed above. Every "@SCRIPT@" in
    // the value becomes the script folder.
    entries.push_back({section, platform::trimBlanks(line.substr(0, equals)),
                       platform::replaceAll(line.substr(equals + 1), std::string(kScriptPlaceholder), std::string(scriptFolder))});
  }
  return entries;
}

IniEntries deliveredBrenvikIni(std::string_view scriptFolder) {
  return withValuesFor(brenvikIniEntries(newSiteSettings(scriptFolder)), newSiteEntries("Brenvik.ini", scriptFolder));
}

IniEntries deliveredTolmarIni(std::string_view scriptFolder) {
  return withValuesFor(tolmarIniEntries(newSiteSettings(scriptFolder)), newSiteEntries("Tolmar.ini", scriptFolder));
}

bool fillNewSiteValues(const std::string& path, std::string_view scriptFolder) {
  const std::string file = platform::fs::nameOf(path);
  if (!platform::equalsNoCase(file, "Brenvik.ini") && !platform::equalsNoCase(file, "Tolmar.ini")) return false;
  platform::IniStore store;
  store.load(path);
  IniEntries missing;
  for (auto& entry : newSiteEntries(file, scriptFolder)) {
    // A key that reads as empty counts as missing, so a key present but empty in the file also
    // gets the new-site value.
    if (store.read(entry.section, entry.key).empty()) missing.push_back(std::move(entry));
  }
  // When every key is already present, nothing is written and the call still succeeds.
  return missing.empty() || store.write(missing);
}

}  // namespace wizard
