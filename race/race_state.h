#pragma once

#include "platform/mp3_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace race {

// One racer (users table) or one group (groups table, `group` unused).
struct TableEntry {
  std::string name;
  int files = 0;
  std::uint64_t bytes = 0;
  double speedSum = 0;
  std::string group;
};

// What one run of a race engine computes and leaves for the steps after it. Lives for one process;
// every run recomputes it from the upload record.
struct RaceState {
  // --- Bookkeeping (race_engines) ---
  bool zipEngine = false;
  bool raceRan = false;             // an engine ran in this run
  bool nfoFound = false;
  std::string recordText;           // the upload record before this upload's line, lower-cased
  bool recordHadContent = false;
  // The record as the race counts it, case kept: read once after this upload's line, for the
  // missing-files block and the tables (the release is held meanwhile). Nothing while not read, or
  // when the record was missing or empty then.
  std::optional<std::string> countedRecord;
  std::string dizText;              // file_id.diz with CR LF line ends (zip engine)
  std::string releaseName;          // release path, blanks trimmed
  std::string expectedTotalText;    // the disk total text (trimmed) or the SFV count in digits
  int expectedTotal = 0;
  int filesTotal = 0;
  int linesAdded = 0;               // record lines this run added: its own, and lines a full disk had kept out
  std::uint64_t bytesTotal = 0;
  std::string bytesTotalText;       // "2,500": digit grouping by three, no decimals
  std::string percentText;          // "66.7", "." decimal mark

  // --- Race tables (race_tables) ---
  std::vector<TableEntry> users, groups;
  std::string leaderText, runnerUpText, speedText;
  int leaderFiles = 0;
  int raceBar = 0;

  // --- Release message (release_message, nfo_excerpt, message_writers) ---
  std::string messageHead, messageBody;
  std::string nfoText, nfoFileName;  // the NFO scanNFO read last

  // --- Tags and labels (release_tags, archive_labels, completion_actions) ---
  std::string diskTotal;             // from the file_id.diz, "0" for an unusable count
  std::optional<platform::Mp3Info> mp3Info;  // read once per run, of the upload or the release's track
  // The release's track whose tag and stream values the SFV engine shows when the upload is no track
  // (findReleaseTrack); empty when the upload is one, or the release has none counted.
  std::string releaseTrack;
  std::string mp3Genre, mp3Year, mp3BitRate; // the MP3 details; empty until the report step sets them
  // The incomplete marker a remover of this run kept in place while the race stays incomplete: the
  // tagger then leaves it as a marker made anew (the check's time, its uploader's row) without making
  // it again. Empty when no remover kept one.
  std::string keptMarker;
};

}  // namespace race
