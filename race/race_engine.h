#pragma once

#include "platform/folder_lock.h"
#include "race/race_state.h"
#include "upload_check/run_context.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace race {

// How much of a release's .message the completion test reads: the status line stands right after
// the head (a file_id.diz text, its line ends made CR LF, or the MP3 head), well within this. Users may
// upload a file by that name, and every upload of the release passes the test.
inline constexpr std::size_t kMessageStatusReadLimit = 1024 * 1024;

// The race engine as the upload checks see it. Holds the run's race state, so the steps of one run
// (engine, taggers, message writers) see what the earlier ones computed.
class RaceEngine : public brenvik::RaceServices {
 public:
  void holdRelease(brenvik::RunContext& context) override;
  void skipIfComplete(brenvik::RunContext& context) override;
  bool showsComplete(brenvik::RunContext& context) override;
  void letGoWhile(brenvik::RunContext& context, const std::function<void()>& wait) override;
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
