#pragma once

#include "release_commands/nuke.h"
#include "site_frame/site_run.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The marker folders a nuke leaves in a release and the credits they record. A marker records the
// charge in its credits file (".creds") while the credits are to be given back; UNNUKE gives them back
// together with setting that file aside as ".creds.refunded", so that whatever run comes next can tell
// a refund made from one still owed, wherever the unnuke was killed.
// Before its refund UNNUKE keeps its unnuke record in the marker (".unnuke"), and it removes the
// credits file given back only once the log holds that record: a marker given back is an unnuke not
// yet known to be logged, and the run that finds one left logs the record it keeps (unless the log
// holds it), or its own when it keeps none, before the marker goes. So an unnuke killed anywhere is
// logged once, also when a wipe deletes the release before it was renamed.
namespace tolmar {

// What a nuke recorded in its marker folder.
struct NukeCredits {
  int fileCount = 0;
  std::int16_t factor = 0;
  std::vector<Nukee> nukees;
};

// The credits file of a marker whose credits were given back.
using records::kCreditsGivenBackName;
// The unnuke record kept in a marker: the line the log takes (nukeRecordLine). It means something only
// beside the credits file given back; beside the one owed it is an unnuke's killed before its refund,
// or one whose refund was refused or taken back, and the next to give them back replaces or removes it.
using records::kUnnukeRecordName;

// The names a nuke and an unnuke give the files they write in a marker folder: the credits file under
// its three names, the unnuke record, and the copies written of them before they take their names
// (".<name>.<digits>").
bool isCreditsFileName(const std::string& name);

struct NukeMarker {
  enum class State {
    kToGiveBack,  // its credits file: the charge it records stands
    kGivenBack,   // set aside: given back
    kNoCredits,   // neither (a nuke killed or refused before its charge): nothing to give back
  };
  std::string path;
  State state = State::kNoCredits;
  NukeCredits credits;  // read from its credits file, either name
  // The record of the unnuke that gave its credits back (kGivenBack), kept in it and not yet known to
  // be logged; or the record of the unnuke under way.
  std::optional<std::string> unnukeRecord;
};

// The marker folders directly inside `folder`, in listing order: each folder whose name begins with
// "NUKED" in any case and that the server records with the mode a nuke gives its marker (any uploader
// can make a folder of that name, with a credits file of his own making, in his release), or records
// not at all (a nuke killed before it locked its new marker; a folder a user makes has its row). Only
// a locked one holds credits. A journal of a killed credit change is settled first, so their states
// are those of the credits.
std::vector<NukeMarker> nukeMarkersIn(SiteRun& run, const std::string& folder);

// The marker of them that UNNUKE finishes: the first whose credits are still owed, else the first
// whose credits were given back; nothing when none holds credits.
std::optional<NukeMarker> creditsMarker(std::vector<NukeMarker> markers);
// The same among the markers inside `folder`.
std::optional<NukeMarker> creditsMarkerIn(SiteRun& run, const std::string& folder);

// Gives the marker's credits back, together with setting its credits file aside (a run killed at any
// moment leaves both or neither); the marker is then kGivenBack. True when given back.
bool giveBackCredits(SiteRun& run, NukeMarker& marker);

// Undoes giveBackCredits (this run's, or a killed run's) when the release could not be renamed after
// all: charges the credits again, together with giving the credits file its name back (the same
// journaled change), so that the marker owes the refund again; then the unnuke record it keeps goes
// (that unnuke did not happen). True when taken back; false leaves the refund made and the marker
// kGivenBack with its record.
bool takeBackCredits(SiteRun& run, NukeMarker& marker);

// Gives back the credits the markers of a release under its own name still owe (an UNNUKE whose refund
// the user file refused, and which logged its record then), each once, before a command takes the
// release (a NUKE charges it again, a WIPE deletes the markers); the unnuke record an owing marker
// holds goes first, so that it is never logged. False when one could not be given back.
bool giveBackOwedCredits(SiteRun& run, std::vector<NukeMarker>& markers);

// Keeps `line` (nukeRecordLine) in the marker as the record of the unnuke about to give its credits
// back, before it does. The marker carries the line either way; false when it could not be kept (none
// is kept then: a run killed later leaves its unnuke to be logged by the next, with that run's record).
bool keepUnnukeRecord(NukeMarker& marker, const std::string& line);
// Removes the record the marker keeps, in it and on disk: its unnuke is logged, or did not happen.
void dropUnnukeRecord(NukeMarker& marker);

// Logs the unnuke record the marker carries (with `unlessLogged`, not when the log holds it already: a
// killed run kept it), then, its credits given back, removes their file, so that the marker is spent:
// the record is logged or, when the log cannot be written (the error box says so), lost, once. A
// marker whose refund was refused loses its record once logged. True when logged.
bool logUnnuke(SiteRun& run, NukeMarker& marker, bool unlessLogged);

// True when the marker keeps the record of an UNNUKE killed after its refund: its credits given back,
// the record kept before the refund and not yet known to be logged.
bool keepsKilledUnnukesRecord(const NukeMarker& marker);

// For a release under its own name that a command is about to change: logs (unless logged) the
// record each marker keeps of a killed UNNUKE, and spends the marker (logUnnuke).
void logKilledUnnukesAndSpendMarkers(SiteRun& run, std::vector<NukeMarker>& markers);

// For the markers of a nuked release that a wipe deletes with it: only logs (unless logged) the record
// each keeps of an UNNUKE killed after its refund, before its rename, whose refund stands.
void logKilledUnnukesOfWipedMarkers(SiteRun& run, const std::vector<NukeMarker>& markers);

// Removes those of the markers that hold no credits to give back and nothing but a nuke's own files
// (what a killed or finished nuke and unnuke leave: the credits files, a nuke's copy of its credits
// file half written, the unnuke record), with their rows in the server's record, the records of killed
// unnukes logged first (logKilledUnnukesAndSpendMarkers). Only once no journal of a credit change is left, which might
// still put a credits file in one of them.
void removeSpentMarkers(SiteRun& run, std::vector<NukeMarker> markers);

}  // namespace tolmar
