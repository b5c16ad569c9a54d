#include "upload_check/section_dispatch.h"

namespace brenvik {

void sectionDispatch(RunContext&) {}

}  // namespace brenvik
