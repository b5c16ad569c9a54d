#include "upload_check/bad_upload.h"

#include "platform/file_system.h"
#include "records/reserved_names.h"
#include "records/server_user_file.h"
#include "upload_check/error_log.h"
#include "upload_check/release_names.h"
#include "upload_check/reply_file.h"
#include "upload_check/user_credits.h"

#include <cerrno>
#include <cstring>

namespace brenvik {

namespace {

namespace fs = platform::fs;
using records::CreditFileStep;

// The step a bad upload takes, and the error ID of its failure.
struct ChosenStep {
  CreditFileStep step;
  std::string errorId;
};

CreditFileStep removal(const RunContext& context) { return {CreditFileStep::Kind::kRemove, context.filePath, ""}; }

ChosenStep chosenStep(const RunContext& context, const BadUploadErrorIds& errorIds) {
  if (context.config.deleteBadFiles) return {removal(context), errorIds.removed};
  const std::string twin = context.filePath + records::kBadSuffix;
  // Renamed over a smaller twin, which goes in the same rename.
  const CreditFileStep renaming{CreditFileStep::Kind::kSetAside, twin, context.filePath};
  if (!fs::entryExists(twin)) return {renaming, errorIds.renamed};
  std::optional<std::uint64_t> kept = fs::fileSize(twin);
  if (kept && fs::fileSize(context.filePath).value_or(0) <= *kept) return {removal(context), errorIds.smallerRemoved};
  return {renaming, errorIds.twinReplaced};
}

// Makes the step on the upload as it is now, together with taking back its credits.
BadStepResult takeBackFromUploader(RunContext& context, CreditFileStep step) {
  const std::optional<fs::FileStamp> upload = fs::fileStamp(context.filePath);
  if (!upload) return BadStepResult::kNotThere;
  step.file = upload;
  std::optional<UploadCharge> charge;
  if (context.config.raidenFTPd) {
    if (auto factor = factorFromRatio(context.ratioText)) charge = UploadCharge{context.userName, upload->size, *factor};
  }
  return takeBackWith(context, step, charge);
}

}  // namespace

BadStepResult takeBackWith(RunContext& context, const CreditFileStep& step, const std::optional<UploadCharge>& charge) {
  const std::string& at = step.kind == CreditFileStep::Kind::kRemove ? step.path : step.from;
  const auto stillThere = [&] { return fs::fileStamp(at) == step.file; };
  if (charge) {
    if (records::adjustUserCredits(context.config.userFile, charge->user, charge->size, charge->factor, false, step)) {
      return BadStepResult::kMade;
    }
    // Moved or removed meanwhile by another check of it, which took its credits.
    if (!stillThere()) return BadStepResult::kNotThere;
  }
  if (records::makeCreditFileStep(step)) {
    // The user file refused the change: the upload must not stand as a good file all the same.
    if (charge) reportCreditsKept(context, charge->user);
    return BadStepResult::kMade;
  }
  return stillThere() ? BadStepResult::kFailed : BadStepResult::kNotThere;
}

BadStepResult removeRefusedUpload(RunContext& context) { return takeBackFromUploader(context, removal(context)); }

BadUploadFate disposeOfBadUpload(RunContext& context, const BadUploadErrorIds& errorIds) {
  releaseListingChanged(context);
  const ChosenStep chosen = chosenStep(context, errorIds);
  const bool renaming = chosen.step.kind == CreditFileStep::Kind::kSetAside;
  const BadStepResult made = takeBackFromUploader(context, chosen.step);
  if (made == BadStepResult::kFailed && !chosen.errorId.empty()) {
    logError(context, chosen.errorId, {errno, std::strerror(errno)});
  }
  if (made == BadStepResult::kMade && renaming && context.config.raidenFTPd) chmodWritable(context, chosen.step.path);
  BadUploadFate fate;
  fate.renamed = made != BadStepResult::kFailed && !context.config.deleteBadFiles;
  // A bad upload that cannot take its "-bad" name is deleted rather than left looking like a good one.
  const BadStepResult last = made == BadStepResult::kFailed && renaming ? takeBackFromUploader(context, removal(context)) : made;
  fate.gone = last != BadStepResult::kFailed;
  return fate;
}

}  // namespace brenvik
