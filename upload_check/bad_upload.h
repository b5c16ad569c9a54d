#pragma once

#include "records/server_user_file.h"
#include "upload_check/run_context.h"

#include <cstdint>
#include <optional>

#include <string>

namespace brenvik {

// The error IDs under which a check records a bad upload's file step that failed (empty: none).
struct BadUploadErrorIds {
  std::string removed;         // deleted, deleteBadFiles being on
  std::string smallerRemoved;  // deleted, its "-bad" twin being at least as large
  std::string twinReplaced;    // renamed over a smaller "-bad" twin
  std::string renamed;         // renamed "-bad"
};

// What became of a bad upload.
struct BadUploadFate {
  bool renamed = false;  // kept "-bad" (its own copy, or the larger twin it left standing)
  bool gone = false;     // it no longer lies under its name
};

// Deals with the run's upload that failed its check: it takes its "-bad" name (one "-bad" copy per
// name, the larger of two bad uploads), or is deleted with deleteBadFiles on or where it cannot take
// that name; and in RaidenFTPD mode the credits the server gave for it (its size at the uploader's
// ratio) are taken back. Both are one change of the user file made with its journal
// (records::adjustUserCredits with a step): a run killed anywhere leaves both, neither, or the journal
// that the next change of credits finishes, so that the file's next check never takes its credits
// twice. An upload no longer under its name (another check of it dealt with it) costs nothing here.
// Where the user file refuses the change, the file step is made alone and the credits left standing
// are reported (reportCreditsKept).
BadUploadFate disposeOfBadUpload(RunContext& context, const BadUploadErrorIds& errorIds);

// Credits a bad upload earned, to take back: its uploader's, its size at the factor of his ratio.
struct UploadCharge {
  std::string user;
  std::uint64_t size = 0;
  std::int16_t factor = 0;
};

enum class BadStepResult { kMade, kNotThere, kFailed };

// Makes `step` on the upload `step.file` (only to that very file, at the step's source) together with
// taking back `charge` where there is one, in one change of the user file with its journal. Where the
// user file refuses it, the step is made alone and the credits left standing are reported. kNotThere
// when the upload left its name meanwhile (another run dealt with it).
BadStepResult takeBackWith(RunContext& context, const records::CreditFileStep& step,
                           const std::optional<UploadCharge>& charge);

// Deletes the run's upload that the site refuses, together with taking back the credits the server
// gave for it in RaidenFTPD mode (its size at the uploader's ratio), in one change of the user file
// with its journal as disposeOfBadUpload does: a run killed anywhere takes them once.
BadStepResult removeRefusedUpload(RunContext& context);

}  // namespace brenvik
