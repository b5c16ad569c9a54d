#pragma once

#include "site_frame/site_run.h"

namespace tolmar {

// UNNUKE <directory> <comment...>: renames a nuked release back, gives every nukee exactly the
// credits its marker's credits file records, removes the marker, logs, answers and announces.
void siteUnnuke(SiteRun& run);

}  // namespace tolmar
