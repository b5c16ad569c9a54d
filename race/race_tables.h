#pragma once

#include "race/race_state.h"
#include "upload_check/run_context.h"

#include <string>
#include <vector>

namespace race {

// The race box (header, one row per racer, totals, bar) opens the reply text anew and goes into the
// .message body with the group box after it. Every row is 72 columns: the FTP client shows the
// .message as it stands.
inline constexpr const char* kRacersBoxTop = " .--<<<  R A C E R S  >>>----------------------------------------------.";
inline constexpr const char* kGroupsBoxTop = " .--<<<  G R O U P S  >>>----------------------------------------------.";
inline constexpr const char* kBoxSeparator = " | ------------------------------------------------------------------- |";
inline constexpr const char* kBoxBottomLine = " `---------------------------------------------------------------------'";
// The speed column outside RaidenFTPD mode, where the server passes no speed.
inline constexpr const char* kNoSpeedColumn = "         n/a";
// The reply's race bar has this many cells; more files than expected still fill only these.
inline constexpr int kRaceBarCells = 10;

// files of expectedTotal as a percentage with one decimal and "." as mark ("66.7"); "0" when the total
// is 0 or less. Short of the total it never reads "100.0" (1999 of 2000 is "99.9"), so no text claims
// completion before the last file is in.
std::string percentOf(int files, int expectedTotal);

// Ranks a table largest bytes first, as exchange passes over neighbours do until none exchanges
// (entry k and k + 1 change places when k has a name and k + 1 strictly more bytes): entries of equal
// bytes keep their order, and an entry without a name lets none from below pass it. Made in
// O(n log n), so a record of thousands of racers ranks as fast as one of a few.
void rankByBytes(std::vector<TableEntry>& entries);

// Builds the users and groups tables from the upload record text (lines of user|file|size|group[|speed
// ...], LF or CR LF ends) and writes both boxes. Reads state.zipEngine (racer names cut to 10 characters),
// state.expectedTotal and state.expectedTotalText, and context.config.raidenFTPd (speed columns).
// Appends to state.messageBody, starts context.replyText anew, and leaves state.users and state.groups
// (ranked by bytes, largest first), leaderText, runnerUpText, leaderFiles, raceBar, speedText and the
// groups' filesTotal, bytesTotal and percentText. Lines with fewer than four fields are not counted.
void buildRaceTables(brenvik::RunContext& context, RaceState& state, const std::string& recordText);

}  // namespace race
