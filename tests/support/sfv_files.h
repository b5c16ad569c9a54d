#pragma once

#include "tests/support/site_fixture.h"
#include "tests/support/temporary_folder.h"
#include "upload_check/run_context.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsite {

// Writes an SFV for the files (paths) with cksfv, names only, making missing folders; a CRC the tool computed is then the
// independent check value. Throws when cksfv fails.
void makeSfv(const std::string& sfvPath, const std::vector<std::string>& files);

// Replaces the CRC of one entry of an SFV with another eight-digit text (the entry stays listed).
void changeSfvCrc(const std::string& sfvPath, const std::string& entry, const std::string& crc);

// The CRC-32 of the bytes as eight upper-case hexadecimal digits.
std::string crcText(const std::string& bytes);

// The RaidenFTPD argument line of an upload with the server's CRC as the tenth field.
std::string raidenLineWithCrc(const std::string& fullPath, const std::string& user, const std::string& group,
                              const std::string& eventId, const std::string& crc, const std::string& ratio = "1:3");

// A race side that records which calls the checks made ("updateSfvTags 3", "addNFOInfo <dirPath>").
class RecordingRace : public brenvik::RaceServices {
 public:
  void holdRelease(brenvik::RunContext& context) override;
  void skipIfComplete(brenvik::RunContext& context) override;
  bool showsComplete(brenvik::RunContext& context) override;
  void processDIZ(brenvik::RunContext& context) override;
  void updateSfvTags(brenvik::RunContext& context, std::int16_t totalFiles) override;
  void delIncompleteiSOTag(brenvik::RunContext& context) override;
  void uncheckedMessage(brenvik::RunContext& context) override;
  void sfvMessage(brenvik::RunContext& context) override;
  void nfoMessage(brenvik::RunContext& context) override;
  void addNFOInfo(brenvik::RunContext& context) override;

  std::vector<std::string> calls;
  bool releaseComplete = false;  // skipIfComplete then ends the run
  std::function<void()> whileHolding;  // runs when the release is taken (another run's work landing)
};

// A site for the SFV checks called as functions: one ISO section ftp/iso/ (name "ISO") and one MP3
// section ftp/mp3/ ("MP3"), the release folder Some.Release-GRP in the chosen one, RaidenFTPD mode with
// the reply file Output/ask-onFileUploaded.7, the record folder check/, the announce file
// sitebot/announce.txt, the user file raiden/users.txt (alice 2500.00, bob 120.50), and the current
// folder moved into the site for the run's error.log.
class SfvCheckSite : public TemporarySite {
 public:
  explicit SfvCheckSite(const std::string& sectionKind = "iSO");

  // The release folder below the site root, ending in "/".
  std::string release() const { return release_; }
  // Puts a file into the release folder and makes it the run's upload (extension upper-cased as the
  // server passes it).
  void upload(const std::string& name, const std::string& bytes);
  // Puts an SFV into the release folder as its own check found it: whole, with the mark that check
  // leaves before anything else, so that it counts for the checks of other uploads.
  void putSfv(const std::string& name, const std::string& text) const;
  std::string reply() const { return read("Output/ask-onFileUploaded.7"); }
  std::string announced() const { return read("sitebot/announce.txt"); }
  std::string record() const { return read("check/Some.Release-GRP.crc"); }
  std::string credits(const std::string& user) const;
  std::vector<std::string> errorIds() const;

  brenvik::RunContext context;
  RecordingRace race;

 private:
  std::string release_;
  std::optional<WorkingFolder> inSite_;  // left before the site folder is removed
};

}  // namespace testsite
