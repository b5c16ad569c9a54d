#pragma once

#include "upload_check/run_context.h"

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
// (platform::adjustUserCredits with a step): a run killed anywhere leaves both, neither, or the journal
// that the next change of credits finishes, so that the file's next check never takes its credits
// twice. An upload no longer under its name (another check of it dealt with it) costs nothing here.
// Where the user file refuses the change, the file step is made alone and the credits left standing
// are reported (reportCreditsKept).
BadUploadFate disposeOfBadUpload(RunContext& context, const BadUploadErrorIds& errorIds);

}  // namespace brenvik
