#pragma once

#include "site_frame/site_run.h"

#include <string>
#include <vector>

namespace tolmar {

// The request board: REQUEST, REQFILLED and REQLOG.
void siteRequest(SiteRun& run);
void siteReqFilled(SiteRun& run);
void siteReqLog(SiteRun& run);

// What REQUEST without a word answers and message/site-requests.msg holds, for a request.dat text.
std::string requestBoardText(const std::string& requestRecords);
// What REQLOG without a word answers, for a reqlog.dat text.
std::string requestLogText(const std::string& logRecords);

// The name of a request's folder: prefix ("REQUEST-" or "FILLED-") and the request text with every
// blank made "_". "/", "\" and control characters become "_" too, so the name is always one folder
// directly inside requestPath.
std::string requestFolderName(const std::string& prefix, const std::string& requestText);

// request.dat with one request added: the highest number present plus one, which `number` receives.
std::string withRequestAdded(const std::string& requestRecords, const std::string& dateText, const std::string& user,
                             const std::string& requestText, long long& number);

// A request taken off the board by REQFILLED.
struct FilledRequest {
  std::string date, requester, text;
};
// request.dat without the requests whose number field is `number`, the others renumbered 1, 2, ...
// in file order; the requests taken off go to `filled` (empty when none had that number).
std::string withRequestFilled(const std::string& requestRecords, long long number, std::vector<FilledRequest>& filled);

}  // namespace tolmar
