#pragma once

#include "upload_check/run_context.h"

#include <cstdio>
#include <string>

namespace brenvik {

// The text shown when the program is started without arguments: the server registration lines.
std::string usageText(const std::string& programPath);

// Drops every object the run holds.
void releaseObjects(RunContext& context);

// One run of the upload checker for the argument text (everything after the program name). The
// usage text goes to `usage` when the text is empty. Returns the process's exit code.
int Main(const std::string& argumentText, const Services& services, std::FILE* usage);

}  // namespace brenvik
