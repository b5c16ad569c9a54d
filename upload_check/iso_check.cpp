#include "upload_check/iso_check.h"

namespace brenvik {

// ISO and MP3 uploads are placed in their section but not checked yet: the SFV check is not built.
void isoCheck(RunContext&) {}

}  // namespace brenvik
