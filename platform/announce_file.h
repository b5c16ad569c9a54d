#pragma once

#include <string>
#include <vector>

// The bot's announce file: every program that announces (the upload checker, Tolmar, the hooks)
// appends through this one call, so the lines keep one form and one lock.
namespace platform {

// IRC codes the bot passes on to the channel.
inline constexpr char kBold = '\x02';
inline constexpr char kColour = '\x03';

// The text between two bold codes.
std::string bold(const std::string& text);
// The parts joined by "/", the last one in bold: how the announce lines show a release's path.
std::string withLastPartBold(const std::vector<std::string>& parts);

// Appends the lines in one locked append, each ended by CR LF with any CR or LF inside it removed, so
// no other run's line falls between them and no outside text can start a line of its own. Lines are
// appended, never written over: the bot may not have read the earlier ones yet. With
// createWhenMissing off, a missing file is left missing (and false returned). An empty list writes
// nothing and returns true.
bool appendAnnounceLines(const std::string& announceFile, const std::vector<std::string>& lines,
                         bool createWhenMissing = true);

}  // namespace platform
