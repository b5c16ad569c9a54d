#pragma once

#include "upload_check/run_context.h"

#include <functional>
#include <string>

namespace brenvik {

// The per-file check of ISO and MP3 uploads: an SFV goes to processSFV, an NFO refreshes the release
// messages, an extension in noCRC is accepted unchecked, anything else is checked against the
// release's SFV (good, bad, not listed) or, without an SFV, waits as "-not_tested" in the upload record.
void isoCheck(RunContext& context);

// --- Steps shared with processSFV ---

// Puts a run context field back as it was when the scope ends, also when a step ends the run.
template <typename Field>
class RestoreOnExit {
 public:
  explicit RestoreOnExit(Field& field) : field_(field), saved_(field) {}
  ~RestoreOnExit() { field_ = saved_; }
  RestoreOnExit(const RestoreOnExit&) = delete;
  RestoreOnExit& operator=(const RestoreOnExit&) = delete;

 private:
  Field& field_;
  Field saved_;
};

// The verdict of one file against its SFV line. Unchecked: our CRC check could not decide (the file
// cannot be read); such a file is neither accepted nor punished.
enum class CrcVerdict { None, Good, Bad, Unchecked };

// Our own CRC check of a file against the CRC text of its SFV line.
CrcVerdict verdictOfOwnCheck(const std::string& path, const std::string& crcText);

// Records a failed file operation in the error log under the ID (errno tells why); gives `done`.
bool logFailure(const RunContext& context, const std::string& errorId, bool done);

// Moves a file to a name that must not exist yet: a file of that name appeared meanwhile (a new
// upload, an earlier "-bad" copy) and stays; false with errno EEXIST then.
bool moveWithoutReplacing(const std::string& from, const std::string& to);

// The display name of the section that took the upload, empty when the dispatch left none.
std::string sectionDisplayName(const RunContext& context);

// Removes the "-bad" twin of a good upload that is there.
void removeBadTwinOfGoodUpload(RunContext& context);
// Removes the "-missing" placeholder of a good upload after its race, which recorded it (or before a
// race that awaits the upload lets the release go): a check killed between leaves the placeholder,
// which the next race that counts the file takes (race/race_engines.cpp), never the file uncounted
// without it.
void removePlaceholderOfGoodUpload(RunContext& context);

// Calls the race side when the program has one; a failing call is skipped like any failing step
// (a run the race side ends stays ended).
void callRace(RunContext& context, const std::function<void(RaceServices&)>& call);

}  // namespace brenvik
