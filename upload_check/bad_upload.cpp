#include "upload_check/bad_upload.h"

#include "platform/file_system.h"
#include "platform/server_user_file.h"
#include "upload_check/error_log.h"
#include "upload_check/release_names.h"
#include "upload_check/reply_file.h"
#include "upload_check/user_credits.h"

#include <cerrno>
#include <cstring>

namespace brenvik {

namespace {

namespace fs = platform::fs;
using platform::CreditFileStep;

// The step a bad upload takes, and the error ID of its failure.
struct ChosenStep {
  CreditFileStep step;
  std::string errorId;
};

CreditFileStep removal(const RunContext& context) { return {CreditFileStep::Kind::kRemove, context.filePath, ""}; }

ChosenStep chosenStep(const RunContext& context, const BadUploadErrorIds& errorIds) {
  if (context.config.deleteBadFiles) return {removal(context), errorIds.removed};
  const std::string twin = context.filePath + "-bad";
  // Renamed over a smaller twin, which goes in the same rename.
  const CreditFileStep renaming{CreditFileStep::Kind::kSetAside, twin, context.filePath};
  if (!fs::entryExists(twin)) return {renaming, errorIds.renamed};
  std::optional<std::uint64_t> kept = fs::fileSize(twin);
  if (kept && fs::fileSize(context.filePath).value_or(0) <= *kept) return {removal(context), errorIds.smallerRemoved};
  return {renaming, errorIds.twinReplaced};
}

enum class StepResult { kMade, kNotThere, kFailed };

// Makes the step on the upload as it is now, together with taking back its credits.
StepResult takeBackWith(RunContext& context, CreditFileStep step) {
  const std::optional<fs::FileStamp> upload = fs::fileStamp(context.filePath);
  if (!upload) return StepResult::kNotThere;
  step.file = upload;
  const auto stillThere = [&] { return fs::fileStamp(context.filePath) == upload; };
  std::optional<std::int16_t> factor;
  if (context.config.raidenFTPd) factor = factorFromRatio(context.ratioText);
  if (factor) {
    if (platform::adjustUserCredits(context.config.userFile, context.userName, upload->size, *factor, false, step)) {
      return StepResult::kMade;
    }
    // Moved or removed meanwhile by another check of it, which took its credits.
    if (!stillThere()) return StepResult::kNotThere;
  }
  if (platform::makeCreditFileStep(step)) {
    // The user file refused the change: the upload must not stand as a good file all the same.
    if (factor) reportCreditsKept(context, context.userName);
    return StepResult::kMade;
  }
  return stillThere() ? StepResult::kFailed : StepResult::kNotThere;
}

}  // namespace

BadUploadFate disposeOfBadUpload(RunContext& context, const BadUploadErrorIds& errorIds) {
  releaseListingChanged(context);
  const ChosenStep chosen = chosenStep(context, errorIds);
  const bool renaming = chosen.step.kind == CreditFileStep::Kind::kSetAside;
  const StepResult made = takeBackWith(context, chosen.step);
  if (made == StepResult::kFailed && !chosen.errorId.empty()) {
    logError(context, chosen.errorId, {errno, std::strerror(errno)});
  }
  if (made == StepResult::kMade && renaming && context.config.raidenFTPd) chmodWritable(context, chosen.step.path);
  BadUploadFate fate;
  fate.renamed = made != StepResult::kFailed && !context.config.deleteBadFiles;
  // A bad upload that cannot take its "-bad" name is deleted rather than left looking like a good one.
  const StepResult last = made == StepResult::kFailed && renaming ? takeBackWith(context, removal(context)) : made;
  fate.gone = last != StepResult::kFailed;
  return fate;
}

}  // namespace brenvik
