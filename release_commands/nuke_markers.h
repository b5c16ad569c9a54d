#pragma once

#include "release_commands/nuke.h"
#include "site_frame/site_run.h"

#include <cstdint>
#include <string>
#include <vector>

// The marker folders a nuke leaves in a release and the credits they record. A marker records the
// charge in its credits file (".creds") while the credits are to be given back; UNNUKE gives them back
// together with setting that file aside as ".creds.refunded", so that whatever run comes next can tell
// a refund made from one still owed, wherever the unnuke was killed.
namespace tolmar {

// What a nuke recorded in its marker folder.
struct NukeCredits {
  int fileCount = 0;
  std::int16_t factor = 0;
  std::vector<Nukee> nukees;
};

// The credits file of a marker whose credits were given back.
inline constexpr const char* kCreditsGivenBackName = ".creds.refunded";

// The names a nuke and an unnuke give the files they write in a marker folder: the credits file under
// its three names, and the copy a nuke writes of it before it takes its name (".<name>.<digits>").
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
// journaled change), so that the marker owes the refund again. True when taken back; false leaves the
// refund made and the marker kGivenBack.
bool takeBackCredits(SiteRun& run, NukeMarker& marker);

// Gives back the credits the markers of a release under its own name still owe (an UNNUKE whose refund
// the user file refused), each once, before a command takes the release (a NUKE charges it again, a
// WIPE deletes the markers). False when one could not be given back.
bool giveBackOwedCredits(SiteRun& run, std::vector<NukeMarker>& markers);

// Removes those of the markers that hold no credits to give back and nothing but a nuke's own files
// (what a killed or finished nuke and unnuke leave: the credits files, a nuke's copy of its credits
// file half written), with their rows in the server's record. Only once no journal of a credit change
// is left, which might still put a credits file in one of them.
void removeSpentMarkers(SiteRun& run, const std::vector<NukeMarker>& markers);

}  // namespace tolmar
