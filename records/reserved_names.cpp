#include "records/reserved_names.h"

#include "platform/ini_store.h"
#include "platform/text_helpers.h"
#include "records/checker_files.h"
#include "records/server_control.h"

#include <algorithm>
#include <cctype>

namespace records {

using platform::IniView;
using platform::endsWithNoCase;
using platform::equalsNoCase;
using platform::startsWithNoCase;

namespace {

// The suite's marks of fixed name, and the suffixes of its marks of an upload.
constexpr const char* kFixedNames[] = {AclFileServerControl::kRecordName, kMessageFileName, kCreditsFileName,
                                       kCreditsAsideName, kCreditsGivenBackName, kUnnukeRecordName};
constexpr const char* kMarkSuffixes[] = {kWaitingSuffix, kBadSuffix, kMissingSuffix};

// A checker's mark of an upload: the upload's name and a suffix. Files only: a release's group may be
// named like one ("Some.Movie-BAD").
bool isUploadMarkName(const std::string& name) {
  for (const char* suffix : kMarkSuffixes) {
    if (endsWithNoCase(name, suffix)) return true;
  }
  return false;
}

// The marks an entry of either kind can stand in the way of (a folder by the .message's name keeps the
// file from being written, a file by a tag's name keeps the tag from being made).
bool isMarkName(const std::string& name, const std::optional<SiteMarkNames>& site) {
  for (const char* fixed : kFixedNames) {
    if (equalsNoCase(name, fixed)) return true;
  }
  if (startsWithNoCase(name, kNukedPrefix)) return true;
  if (!site) return false;
  if (!site->siteNfo.empty() && equalsNoCase(name, site->siteNfo)) return true;
  if (endsWithNoCase(name, tagFolderEnding(site->siteName))) return true;
  // The marker is a folder or a file by the settings; both forms are kept, whichever is in use now.
  for (bool asFolder : {true, false}) {
    const std::string suffix = incompleteMarkerSuffix(site->markerSuffix, asFolder);
    if (name.size() > site->markerPrefix.size() + suffix.size() && startsWithNoCase(name, site->markerPrefix) &&
        endsWithNoCase(name, suffix)) {
      return true;
    }
  }
  return false;
}

// The name of the file a writer's temporary copy stands for: "." + the file's name + "." + its digits
// (hexadecimal, in any letter case as every reserved name); nothing for a name of no such form, such as
// a user's ".cover-bad.jpg".
std::optional<std::string> copiedMarkName(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  if (name.size() < 2 || name[0] != '.' || dot == std::string::npos || dot < 2 || dot + 1 == name.size()) {
    return std::nullopt;
  }
  const auto digit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(), digit)) return std::nullopt;
  return name.substr(1, dot - 1);
}

}  // namespace

std::string tagFolderEnding(const std::string& siteName) { return ") - [" + siteName + "]"; }

std::optional<SiteMarkNames> readSiteMarkNames(const std::string& iniPath) {
  IniView ini;
  if (!ini.load(iniPath, kSiteMarkSections)) return std::nullopt;
  return siteMarkNamesOf(ini);
}

SiteMarkNames siteMarkNamesOf(const IniView& ini) {
  return SiteMarkNames{ini.read("SITE", "SiteName"), ini.read("NFO", "SiteNFO"), ini.read("SCRIPT", "incompleteTagPrefix"),
                       ini.read("SCRIPT", "incompleteTagSufix")};
}

bool isReservedFileName(const std::string& name, const std::optional<SiteMarkNames>& site) {
  const auto reserved = [&](const std::string& candidate) {
    return isMarkName(candidate, site) || isUploadMarkName(candidate);
  };
  if (reserved(name)) return true;
  auto copied = copiedMarkName(name);
  return copied && reserved(*copied);
}

bool isReservedFolderName(const std::string& name, const std::optional<SiteMarkNames>& site) {
  if (isMarkName(name, site)) return true;
  auto copied = copiedMarkName(name);
  return copied && isMarkName(*copied, site);
}

bool beginsWithMarkerWord(const std::string& name) { return startsWithNoCase(name, kMarkerStart); }

bool hasMarkerForm(const std::string& name) { return startsWithNoCase(name, std::string(kMarkerStart) + " "); }

}  // namespace records
