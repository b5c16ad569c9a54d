#pragma once

#include "site_frame/site_run.h"

#include <string>
#include <vector>

namespace tolmar {

// The MSG command and the pre-change-directory notice of unread messages ("MSG INCOMING").
void siteMsg(SiteRun& run);

// The lines of a record file (msg.dat, request.dat, reqlog.dat) read with LF or CR LF ends, without
// their line ends; blank lines are kept, and a final line end gives no extra line.
std::vector<std::string> recordFileLines(const std::string& text);

// How READ and TREAD show one msg.dat line: sender, date, a rule, and the text with "<br>" as line breaks.
std::string messageBlock(const std::string& line);

}  // namespace tolmar
