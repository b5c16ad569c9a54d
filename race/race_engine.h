#pragma once

#include "platform/folder_lock.h"
#include "race/race_state.h"
#include "upload_check/run_context.h"

#include <memory>
#include <string>

namespace race {

// The race engine as the upload checks see it. Holds the run's race state, so the steps of one run
// (engine, taggers, message writers) see what the earlier ones computed.
class RaceEngine : public brenvik::RaceServices {
 public:
  void holdRelease(brenvik::RunContext& context) override;
  void skipIfComplete(brenvik::RunContext& context) override;
  bool showsComplete(brenvik::RunContext& context) override;
  void processDIZ(brenvik::RunContext& context) override;
  void updateSfvTags(brenvik::RunContext& context, std::int16_t totalFiles) override;
  void delIncompleteiSOTag(brenvik::RunContext& context) override;
  void uncheckedMessage(brenvik::RunContext& context) override;
  void sfvMessage(brenvik::RunContext& context) override;
  void nfoMessage(brenvik::RunContext& context) override;
  void addNFOInfo(brenvik::RunContext& context) override;

  const RaceState& state() const { return state_; }

 private:
  RaceState state_;
  // Held from the first holdRelease to the end of the run, on the folder that was dirPath then.
  std::unique_ptr<platform::FolderLock> releaseLock_;
  std::string heldFolder_;
};

}  // namespace race
