#pragma once

#include "upload_check/run_context.h"

namespace race {

// The race engine as the upload checks see it.
class RaceEngine : public brenvik::RaceServices {
 public:
  void skipIfComplete(brenvik::RunContext& context) override;
  void processDIZ(brenvik::RunContext& context) override;
};

}  // namespace race
