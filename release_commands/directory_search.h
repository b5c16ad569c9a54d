#pragma once

#include "site_frame/configuration.h"
#include "site_frame/site_run.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tolmar {

// SEARCH: release folders through the search cache. At most kMostSearchHits hits (the first of the
// sorted order) are looked at and listed; a line after them says that more were found.
inline constexpr std::size_t kMostSearchHits = 500;
void siteSearch(SiteRun& run);

// The size a hit shows: kilobytes below 1,000,000 bytes, megabytes below 1,000,000,000, gigabytes
// above, with "." for every mark ("977KB", "0.95MB", "0.93GB").
std::string searchSizeText(std::uint64_t bytes);

// The folder of a search-cache entry below its section's folder ("\" read as "/"); nothing when the
// entry's directory is empty, absolute, or climbs out of the section.
std::optional<std::string> cacheEntryFolder(const PathEntry& section, const std::string& directory);

}  // namespace tolmar
