#pragma once

#include "platform/announce_file.h"
#include "upload_check/run_context.h"

#include <string>
#include <vector>

namespace brenvik {

using platform::kBold;
using platform::kColour;

// Appends one line (CR LF added, CR and LF inside removed) to the announce file. Lines are appended,
// never written over: the bot may not have read the earlier ones yet.
void announce(const RunContext& context, const std::string& line);
// Appends the lines in one locked append, so no other run's line falls between them. Nothing is written
// when the file cannot be opened; an empty list writes nothing.
void announceLines(const RunContext& context, const std::vector<std::string>& lines);

// The "Bad file detected" line of a failed check, for section name `section`.
std::string badFileLine(const RunContext& context, const std::string& section);

}  // namespace brenvik
