/*
 * Provides SFV fixtures and a recording race for the SFV checks. makeSfv runs cksfv with its
 * standard output redirected into the SFV file. changeSfvCrc then rewrites one entry's digits so
 * that a test can make a mismatch, and crcText gives the zlib CRC-32 that a test compares against.
 * RecordingRace takes the place of the race services: each check it sees adds a text to `calls`,
 * so a test can compare both which calls were made and their order. SfvCheckSite's constructor
 * fills `context` for one release, upload must be called before each checked file, and the reading
 * helpers look at what the run wrote.
 */
#include "tests/support/sfv_files.h"

#include "records/whole_upload.h"
#include "upload_check/release_names.h"
#include "upload_check/sfv_line.h"
#include "upload_check/text_helpers.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <zlib.h>

// The spawned cksfv gets this process's environment through it, so PATH and locale carry over.
extern char** environ;

namespace testsite {

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // The stream is checked after writing, so a failed write throws instead of leaving a short SFV.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

void makeSfv(const std::string& sfvPath, const std::vector<std::string>& files) {
  // Opening the redirected output fails when the folder is missing, so the folder is made first.
  std::filesystem::create_directories(std::filesystem::path(sfvPath).parent_path());
  // cksfv writes the SFV to its standard output, which goes straight into the file.
  std::vector<std::string> argv{"cksfv", "-b"};
  argv.insert(argv.end(), files.begin(), files.end());
  std::vector<char*> arguments;
  // posix_spawnp needs non-const char pointers; they point into `argv`, which must outlive the
  // spawn.
  for (auto& argument : argv) arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, descriptor 1 is opened on the SFV path, created or truncated with mode 0644, so
  // everything cksfv prints becomes the file.
  posix_spawn_file_actions_addopen(&actions, 1, sfvPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  int started = posix_spawnp(&child, "cksfv", &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // When the spawn fails, waitpid is not reached; a child killed by a signal or ending with a
  // nonzero code also throws.
  if (started != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("cksfv failed for " + sfvPath);
  }
}

void changeSfvCrc(const std::string& sfvPath, const std::string& entry, const std::string& crc) {
  std::string text = readFile(sfvPath);
  // The search needs a newline before the name and a space after it, so "A.bin" does not match
  // "XA.bin"; only the first such line changes, and an entry on the file's very first line is not
  // found.
  std::size_t at = text.find("\n" + entry + " ");
  if (at == std::string::npos) throw std::runtime_error("no entry " + entry + " in " + sfvPath);
  // The digits begin past the newline, the name and the space: for "\nA.bin 1234ABCD", `at` is 0,
  // the name is 5 long, and the CRC starts at 7. Exactly crc.size() characters are overwritten.
  text.replace(at + 2 + entry.size(), crc.size(), crc);
  writeFile(sfvPath, text);
}

std::string crcText(const std::string& bytes) {
  auto crc = ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  char digits[9];
  // The CRC is zero-padded to eight upper-case digits, so 0x1F gives "0000001F"; nine bytes hold
  // those digits and the terminator.
  std::snprintf(digits, sizeof digits, "%08lX", static_cast<unsigned long>(crc));
  return digits;
}

std::string raidenLineWithCrc(const std::string& fullPath, const std::string& user, const std::string& group,
                              const std::string& eventId, const std::string& crc, const std::string& ratio) {
  // The CRC is added as one more quoted field, joined with |" as serverLine joins the others.
  return raidenLine(fullPath, user, group, eventId, ratio) + "|\"" + crc + "\"";
}

// Taking the release is not a call the checks' results depend on, so it is left out of `calls`.
void RecordingRace::holdRelease(brenvik::RunContext&) {
  // The hook lets a test make other work land while the release is held.
  if (whileHolding) whileHolding();
}
void RecordingRace::skipIfComplete(brenvik::RunContext&) {
  calls.push_back("skipIfComplete");
  // The call is recorded before RunEnded is thrown, so a test sees it even when the run stops
  // here.
  if (releaseComplete) throw brenvik::RunEnded{};
}
// Not listed among the calls: skipIfComplete, which follows it, stands for the test.
bool RecordingRace::showsComplete(brenvik::RunContext&) { return releaseComplete; }
void RecordingRace::processDIZ(brenvik::RunContext&) { calls.push_back("processDIZ"); }
void RecordingRace::updateSfvTags(brenvik::RunContext&, std::int16_t totalFiles) {
  calls.push_back("updateSfvTags " + std::to_string(totalFiles));
}
void RecordingRace::delIncompleteiSOTag(brenvik::RunContext&) { calls.push_back("delIncompleteiSOTag"); }
void RecordingRace::uncheckedMessage(brenvik::RunContext&) { calls.push_back("uncheckedMessage"); }
void RecordingRace::sfvMessage(brenvik::RunContext&) { calls.push_back("sfvMessage"); }
void RecordingRace::nfoMessage(brenvik::RunContext& context) { calls.push_back("nfoMessage " + context.dirPath); }
void RecordingRace::addNFOInfo(brenvik::RunContext& context) {
  // "own " marks a context whose NFO info goes to its own folder.
  calls.push_back(std::string("addNFOInfo ") + (context.nfoInfoOwnFolder ? "own " : "") + context.dirPath);
}

SfvCheckSite::SfvCheckSite(const std::string& sectionKind) {
  for (const char* folder : {"check", "sitebot", "raiden", "tolmar"}) makeFolder(folder);
  bool mp3 = sectionKind == "MP3";
  // Only exactly "MP3" picks the MP3 section; any other kind, the default "iSO" included, uses the
  // ISO one.
  release_ = std::string(mp3 ? "ftp/mp3/" : "ftp/iso/") + "Some.Release-GRP/";
  makeFolder(release_);
  // The sixteenth colon field (index 15) holds the credits that credits() reads back.
  write("raiden/users.txt",
        "alice:x:0:0:1:1:0:1:3:0:0:0:0:0:0:2500.00:0:0\r\n"
        "bob:x:0:0:1:1:0:1:3:0:0:0:0:0:0:120.50:0:0\r\n");

  auto& config = context.config;
  config.raidenFTPd = true;
  config.tempCheck = path("check/");
  config.scriptPath = path("script/");
  config.FullName = "DemoSite";
  config.allowSiteBot = true;
  config.announceFile = path("sitebot/announce.txt");
  config.userFile = path("raiden/users.txt");
  config.tolmarPath = path("tolmar/");
  config.noCRC = ".nfo,.sfv,.jpg,.m3u,.diz";
  config.NFOList = "imdb,trash";
  config.isoPaths = {{path("ftp/iso/"), "ISO", false}};
  config.mp3Paths = {{path("ftp/mp3/"), "MP3", false}};
  context.sectionKind = sectionKind;
  // `start` is the length of the section path, which is where the release name begins in dirPath;
  // it is stored in whichever start matches the section.
  int start = static_cast<int>(path(mp3 ? "ftp/mp3/" : "ftp/iso/").size());
  (mp3 ? context.mp3Start : context.isoStart) = start;
  context.dirPath = path(release_);
  context.announcePath = brenvik::releaseAnnouncePath(context.dirPath, start);
  context.userName = "alice";
  context.groupName = "Racers";
  context.uploadSpeed = "812.5";
  context.ratioText = "1:3";
  // The request id "7" is appended to this base, which gives the file that reply() reads.
  context.replyBase = path("Output/ask-onFileUploaded.");
  context.requestId = "7";
  context.askMode = true;
  context.services.race = &race;

  // This is done last: the working folder moves into the site only once everything else is set up.
  inSite_.emplace(root());
}

void SfvCheckSite::upload(const std::string& name, const std::string& bytes) {
  write(release_ + name, bytes);
  context.ownSfv.reset();  // a new upload's check reads its own SFV anew
  context.uploadName = name;
  context.filePath = context.dirPath + name;
  auto dot = name.find_last_of('.');
  // A name without a dot gets ".", so "a.nfo" gives ".NFO" and "README" gives ".".
  context.fileExt = brenvik::upperCase(dot == std::string::npos ? "." : name.substr(dot));
}

void SfvCheckSite::putSfv(const std::string& name, const std::string& text) const {
  write(release_ + name, text);
  // The SFV is marked as its own check would mark it; without the mark, other uploads would not
  // count it.
  if (!records::readAndMarkChecked(path(release_ + name), brenvik::kSfvSizeLimit).checked) throw std::runtime_error("cannot mark " + name);
}

std::string SfvCheckSite::credits(const std::string& user) const {
  std::istringstream lines(read("raiden/users.txt"));
  for (std::string line; std::getline(lines, line);) {
    // The user name must appear as a prefix together with its colon, so "al" does not match
    // "alice".
    if (line.rfind(user + ":", 0) != 0) continue;
    auto fields = brenvik::splitText(brenvik::stripNewlines(line), ":");
    // A line with sixteen fields or fewer, or a user who is not listed, gives empty text.
    return fields.size() > 15 ? fields[15] : "";
  }
  return {};
}

std::vector<std::string> SfvCheckSite::errorIds() const {
  std::vector<std::string> ids;
  std::istringstream lines(read("error.log"));
  for (std::string line; std::getline(lines, line);) {
    // Only lines that begin with "ID: " count; stripNewlines drops the CR left after getline.
    if (line.rfind("ID: ", 0) == 0) ids.push_back(brenvik::stripNewlines(line.substr(4)));
  }
  return ids;
}

}  // namespace testsite
