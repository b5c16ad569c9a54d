#pragma once

#include "upload_check/run_context.h"

#include <string>

namespace brenvik {

// Tests a ZIP upload of a RIP release. A bad archive costs the uploader its credits, loses its dupe
// row, is announced and deleted or kept as "-bad", and ends the run; a good one is answered, has its
// DIZ and NFO unpacked, gets the site NFO, and goes on into the race.
void zipCheck(RunContext& context);

// The archive tester's verdict on an archive: good (also when sound with warnings). No tester, or one
// that cannot read the archive, never lets it pass.
bool archiveIsGood(RunContext& context, const std::string& path);

// Deletes the release folder's NFO files named in NFOList.
void trashDumbNFO(RunContext& context);

}  // namespace brenvik
