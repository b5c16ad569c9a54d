#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik {

inline constexpr int kVersionMajor = 2;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionRevision = 944;

// The rightmost of ",", ".", blank and no-break space becomes ".", the others are dropped, so that
// every number shown has "." as its only mark. A blank text gives the empty text.
std::string normalizeDecimal(const std::string& text);
// One decimal, "KB" up to 999999 bytes, "MB" above: 999999 gives 976.6KB, 1000000 gives 1.0MB.
std::string formatSize(std::uint64_t bytes);
std::string stripNewlines(const std::string& text);
// "-[ Brenvik 2.1.944 ]": the program's version, right-aligned in 20 columns.
std::string versionBanner();
// Hyphens in front of the text up to the width; throws std::invalid_argument when the text is wider.
std::string padDashes(const std::string& text, int width);
// The path as a command line takes it; throws std::runtime_error when it does not exist as what its
// name says (a name ending in a dot and one to five letters or digits is a file, anything else a folder).
std::string shortPath(const std::string& path);
std::string toForwardSlashes(const std::string& path);
// The release path of announce lines: the folder after its first `skip` characters, "/"-separated,
// with the last folder in IRC bold.
std::string releaseAnnouncePath(const std::string& folder, int skip);

// Blank-free: empty, or only blanks.
bool isBlank(const std::string& text);
std::string upperCase(std::string text);
std::string lowerCase(std::string text);
bool equalsNoCase(const std::string& a, const std::string& b);
// The text without its leading and trailing blanks (tabs and other characters stay).
std::string trimBlanks(const std::string& text);

std::string replaceAll(std::string text, const std::string& from, const std::string& to);
// The parts between the separators: "a||b" gives a, empty, b; an empty text gives one empty part.
std::vector<std::string> splitText(std::string_view text, std::string_view separator);

}  // namespace brenvik
