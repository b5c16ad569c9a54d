/*
 * Turns folder names typed by users into paths below the caller's folder, and tests paths against
 * the section folders of the path table. relativeOf refuses absolute and climbing names before
 * either path builder joins the name to the current folder. insideSection and
 * isOrHoldsSectionFolder then compare resolved paths with each section folder, while sectionNameOf
 * picks a label by plain text search.
 */
#include "site_frame/section_paths.h"

#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/text_helpers.h"

namespace tolmar {

namespace {

// `path` lies below `folder` (which ends in "/") and is not the folder itself.
bool strictlyBelow(const std::string& path, const std::string& folder) {
  // Requiring a longer path keeps the folder itself out. Because the folder ends in "/",
  // "/a/mp3-old/x" fails against "/a/mp3/".
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

// The name as a path below the caller's folder takes it: nothing for an empty name, an absolute one,
// or one holding a ".." part; with `oneName` also for "." and a name holding "/".
std::optional<std::string> relativeOf(const std::string& name, bool oneName) {
  // Backslashes become "/" first, so "\etc" is caught as absolute and "sub\Rel" splits into two
  // parts.
  std::string relative = platform::toForwardSlashes(name);
  if (platform::isBlank(relative) || relative.front() == '/') return std::nullopt;
  if (oneName && (relative.find('/') != std::string::npos || relative == ".")) return std::nullopt;
  // Any ".." part refuses the name, even one that would stay inside, such as "sub/../Rel".
  for (const std::string& part : platform::splitText(relative, "/")) {
    if (part == "..") return std::nullopt;
  }
  return relative;
}

std::optional<std::string> resolvedWithoutSlash(const std::string& path) {
  // Dropping the trailing "/" makes "sub/./Rel/" end as ".../sub/Rel". A result that is empty
  // after that gives nothing.
  std::string resolved = platform::withoutTrailingSlash(platform::fs::lexicallyResolved(path));
  if (resolved.empty()) return std::nullopt;
  return resolved;
}

}  // namespace

std::optional<std::string> userFolderPath(const std::string& currentDir, const std::string& name, bool oneName) {
  std::optional<std::string> relative = relativeOf(name, oneName);
  if (!relative) return std::nullopt;
  // Each typed name means its folder's entry in any letter case, and the path takes the disk's spelling.
  return resolvedWithoutSlash(platform::fs::entryPath(currentDir + "/", *relative));
}

std::optional<std::string> typedFolderPath(const std::string& currentDir, const std::string& name, bool oneName) {
  std::optional<std::string> relative = relativeOf(name, oneName);
  if (!relative) return std::nullopt;
  return resolvedWithoutSlash(currentDir + "/" + *relative);
}

bool insideSection(const SiteConfig& config, const std::string& path) {
  // A link is refused before any resolving, so a folder that is itself a link never counts, even
  // when its target lies in a section.
  if (!platform::fs::isRealFolder(path)) return false;
  std::optional<std::string> resolved = platform::fs::canonicalPath(path);
  if (!resolved) return false;
  for (const PathEntry& entry : config.pathEntries) {
    if (platform::isBlank(entry.sectionFolder)) continue;
    std::optional<std::string> section = platform::fs::canonicalPath(entry.sectionFolder);
    // The section gets exactly one trailing "/" before the prefix test, whether or not the table
    // entry ends in one.
    if (section && strictlyBelow(*resolved, platform::withoutTrailingSlash(*section) + "/")) return true;
  }
  return false;
}

bool isOrHoldsSectionFolder(const SiteConfig& config, const std::string& path) {
  if (path.empty()) return false;
  // The path takes the same form as each section below: upper case, forward slashes and a trailing
  // "/". So "/site" becomes "/SITE/".
  const std::string comparable = platform::upperCase(platform::withTrailingSlash(platform::toForwardSlashes(path)));
  std::optional<std::string> resolved = platform::fs::canonicalPath(path);
  for (const PathEntry& entry : config.pathEntries) {
    if (platform::isBlank(entry.sectionFolder)) continue;
    std::string section = platform::upperCase(platform::withTrailingSlash(platform::toForwardSlashes(entry.sectionFolder)));
    // A section text starting with the path means the path is that section or a folder above it.
    // For example, "/SITE/" against "/SITE/MP3/" is true.
    if (section.rfind(comparable, 0) == 0) return true;
    std::optional<std::string> resolvedSection = platform::fs::canonicalPath(entry.sectionFolder);
    // The on-disk comparison catches a path that reaches a section only through links. It runs
    // only when both sides resolve.
    if (resolved && resolvedSection &&
        platform::withTrailingSlash(*resolvedSection).rfind(platform::withTrailingSlash(*resolved), 0) == 0) {
      return true;
    }
  }
  return false;
}

std::string sectionNameOf(const SiteConfig& config, const std::string& currentDir) {
  std::string folder = platform::upperCase(platform::toForwardSlashes(platform::withTrailingSlash(currentDir)));
  std::string name;
  for (const PathEntry& entry : config.pathEntries) {
    std::string section = platform::upperCase(platform::toForwardSlashes(entry.sectionFolder));
    // This is a substring test, and later matches overwrite earlier ones. So "/site/mp3/new/x",
    // upper-cased to "/SITE/MP3/NEW/X/", contains "/SITE/MP3/" and "/SITE/MP3/NEW/", and the later
    // entry wins.
    if (!section.empty() && folder.find(section) != std::string::npos) name = entry.sectionName;
  }
  return name;
}

}  // namespace tolmar
