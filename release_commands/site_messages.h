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

// A msg.dat line is in the INBOX (state "1") or TRASH (state "0") of `user` when its state field and
// its recipient field say so, letter case counting. The fields are compared, not searched for: a
// sender named like the user next to a recipient named "0" or "1" must not put the line in the box.
bool inMailbox(const std::string& line, const std::string& user, char state);

// How READ and TREAD show one msg.dat line: sender, date, a rule, and the text with "<br>" as line breaks.
std::string messageBlock(const std::string& line);

}  // namespace tolmar
