#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The largest entry unpacked from an uploaded archive. Descriptions are a few kilobytes; an entry
// stated (or found while reading) larger is an archive bomb and stays in the archive.
inline constexpr std::uint64_t kExtractedEntryLimit = 1024 * 1024;
// The most entries one call unpacks: an archive holds a description or two, and one of thousands of
// tiny (or empty) entries must not fill a folder with files however small the bytes stay.
inline constexpr std::size_t kExtractedEntryCount = 64;

// Unpacks the ZIP archive's entries whose names end, in any letter case, in one of `endings` (".diz")
// into `folder` (ending in "/"). Each is put in place by rename, so whatever had its name (a link
// too) is replaced and never written through. Left in the archive: entries in folders of the
// archive, entries stored as symbolic links (a link to any file would show that file's text to every
// user), entries larger than `limit`, and every entry that would take the bytes written by this call
// past `total` or the count past kExtractedEntryCount, so that no archive of many entries can fill
// the disk, a folder or whoever reads them. Returns the
// names written, in archive order; nothing for an archive that cannot be opened.
std::vector<std::string> extractByEnding(const std::string& archive, const std::string& folder,
                                         const std::vector<std::string>& endings,
                                         std::uint64_t limit = kExtractedEntryLimit,
                                         std::uint64_t total = UINT64_MAX);

}  // namespace platform
