#pragma once

#include "tests/support/site_fixture.h"

#include <string>

namespace platform {
class ArchiveTester;
}
namespace records {
class ServerControl;
}

namespace testsite {

// The sample site of examples/site laid out in a temporary folder, with Brenvik installed beside its
// Brenvik.ini: sections ftp/apps (RIP), ftp/iso (ISO) and ftp/mp3 (MP3), the server's raiden/ folder
// with its Output/ and user file, the site database folder tolmar/ and the bot's sitebot/announce.txt.
class BrenvikSite : public TemporarySite {
 public:
  BrenvikSite();

  // Changes one Brenvik.ini key, keeping the others.
  void setting(const std::string& section, const std::string& key, const std::string& value) const;

  // Runs Brenvik for an upload of the file at `relative` (below the site root) with a RaidenFTPD line.
  ProgramRun upload(const std::string& relative, const std::string& eventId, const std::string& user = "alice",
                    const std::string& group = "Racers", const std::string& ratio = "1:3") const;

  // The ask reply of an event, and the announce file.
  std::string askReply(const std::string& eventId) const { return read("raiden/Output/ask-onFileUploaded." + eventId); }
  std::string announced() const { return read("sitebot/announce.txt"); }

  // Field 15 of the user's line in the server user file.
  std::string credits(const std::string& user) const;

  // The site database's dupe file rows.
  void addDupeFileRow(const std::string& fileName, const std::string& owner) const;
  std::vector<std::string> dupeFileNames() const;

  // Marks a file good in the server's record, as the server does for a checked file.
  void markGood(const std::string& relative) const;
};

// Installs Brenvik on a site made for other programs (a Tolmar site), with the sample Brenvik.ini for
// that site: bin/Brenvik, its script/ folder with the site NFO template, the record folder check/, the
// ISO section ftp/iso and the folder work/ for files a test prepares.
void installBrenvikBeside(const TemporarySite& site);

// On a site with Brenvik installed beside (installBrenvikBeside): the uploaded file is written at
// `relative` as the server has it after the upload, and Brenvik checks it.
void checkUpload(const TemporarySite& site, const std::string& relative, const std::string& bytes,
                 const std::string& user, const std::string& group, const std::string& eventId);
// Records the file at `relative` as the server does after an upload: its uploader and group, mode
// "766", and "marked good" when `good`.
void recordUploader(const TemporarySite& site, const std::string& relative, const std::string& owner,
                    const std::string& group, bool good = false);
// "owner/group" of a path as the server's record has it ("/" without a row).
std::string recordOwner(const TemporarySite& site, const std::string& relative);
// Field 15 of the user's line in raiden/users.txt; "(none)" without a line.
std::string userCredits(const TemporarySite& site, const std::string& user);

// A check of Brenvik's argument line run by its Main in this process, as the program runs it, with
// the server's record `serverControl` and the archive tester `archiveTester` (the real ones when none
// is given). Gives what it said on stderr.
std::string checkInThisProcess(const TemporarySite& site, const std::string& argumentLine,
                               records::ServerControl* serverControl = nullptr,
                               platform::ArchiveTester* archiveTester = nullptr);

// Makes a ZIP archive at `archive` (a path) of the given files (paths) with Info-ZIP's zip, no folder names.
void makeZip(const std::string& archive, const std::vector<std::string>& files);

}  // namespace testsite
