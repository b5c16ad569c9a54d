#pragma once

#include <cstddef>
#include <optional>
#include <string>

// A forced re-upload replaces a file that is already there: its name carries ".ok" or ".good" in or
// after its archive suffix (x.r00.ok, x.ok.rar, song.mp3.GOOD replace x.r00, x.rar, song.mp3). The
// upload checker replaces that file and the pre-upload hook guards it, so both take the replaced name
// from this one rule. Only the suffix that ends the name counts: a folder or a word inside the name
// that holds ".ok" (Rel.okay.r00.ok, Some.r00.ok-GRP/) changes nothing.
namespace platform {

// The suffix of the replaced file, given the archive suffix a section's pattern found at the end of
// the name: every ".ok" and ".good" removed, letter case ignored. Nothing when it holds neither.
std::optional<std::string> forcedSuffix(const std::string& matchedSuffix);

// The text (a name, or a path that ends in the name) with its last `matchedLength` characters
// replaced by `suffix`.
std::string withForcedSuffix(const std::string& text, std::size_t matchedLength, const std::string& suffix);

}  // namespace platform
