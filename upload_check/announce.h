#pragma once

#include "upload_check/run_context.h"

#include <string>
#include <vector>

namespace brenvik {

// IRC codes the bot passes on to the channel.
inline constexpr char kBold = '\x02';
inline constexpr char kColour = '\x03';

// Appends one line (CR LF added, CR and LF inside removed) to the announce file. Lines are appended,
// never written over: the bot may not have read the earlier ones yet.
void announce(const RunContext& context, const std::string& line);
// Appends the lines in one locked append, so no other run's line falls between them. Nothing is written
// when the file cannot be opened; an empty list writes nothing.
void announceLines(const RunContext& context, const std::vector<std::string>& lines);

// The "Bad file detected" line of a failed check, for section name `section`.
std::string badFileLine(const RunContext& context, const std::string& section);

}  // namespace brenvik
