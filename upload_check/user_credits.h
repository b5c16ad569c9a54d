#pragma once

#include "records/server_user_file.h"
#include "upload_check/run_context.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brenvik {

// Changes the credits of every line of `user` (any letter case) in the server user file by
// size * factor megabytes, with two decimals. It lives with the user file, since NUKE and UNNUKE
// change the same field through the same lock (records/server_user_file.h).
using records::adjustUserCredits;

// The credit factor of a server ratio text: the whole number from its third character on ("1:3" gives
// 3, no number gives 0). Nothing for "unlimited" in any letter case, whose uploads cost no credits, and
// nothing for a number outside the factor's range.
std::optional<std::int16_t> factorFromRatio(const std::string& ratioText);

// Takes size * factor megabytes from `user`'s credits (adjustUserCredits). A change the user file did
// not take (a link by its name that leads nowhere, its lock held past the wait) is reported on the
// message sink and in error.log under "takeBackCredits": the operator learns of credits left standing.
bool takeBackCredits(const RunContext& context, const std::string& user, std::uint64_t size, std::int16_t factor);
// That report, for credits of `user` the user file did not let a check take back.
void reportCreditsKept(const RunContext& context, const std::string& user);

// Deletes the rows of `dupelistfile` in the site database (tolmarPath & "Tolmar.mdb") whose fileName
// equals the name as the database compares text. A missing database is passed over. One that cannot
// be changed (held by another program past the busy wait, damaged, ...) is reported on the message
// sink and in error.log under "removeDupeFileRow", naming the rows left; the check goes on.
void removeDupeFileRow(const RunContext& context, const std::string& fileName);
// The same for the rows of the name that `owner` uploaded: a waiting file found bad takes back its own
// uploader's row, never the row of another's counted file of that name.
void removeDupeFileRowOf(const RunContext& context, const std::string& fileName, const std::string& owner);

}  // namespace brenvik
