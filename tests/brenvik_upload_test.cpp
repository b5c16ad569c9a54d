// Uploads into the sample site's sections, checked by a real Brenvik process: section refusals,
// forced uploads and the ZIP test with its credits, dupe rows, announce lines and unpacking.
#include "platform/archive_tester.h"
#include "platform/database.h"
#include "platform/file_system.h"
#include "platform/message_sink.h"
#include "records/server_control.h"
#include "tests/support/brenvik_site.h"
#include "tests/support/temporary_folder.h"
#include "upload_check/run_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <cstdio>

namespace {

using testsite::BrenvikSite;

const std::string B(1, '\x02');  // IRC bold

TEST(BrenvikSections, UploadsIntoASectionRootAreRefusedAndAnnounced) {
  struct Case {
    std::string file;
    std::string section;
  };
  for (const auto& c : {Case{"ftp/apps/root.rar", "APPS"}, Case{"ftp/iso/root.iso", "ISO"}, Case{"ftp/mp3/root.mp3", "MP3"}}) {
    BrenvikSite site;
    site.write("sitebot/announce.txt", "line the bot has not read yet\r\n");
    site.write(c.file, "data");
    auto run = site.upload(c.file, "11");
    EXPECT_EQ(run.exitCode, 0);
    std::string name = c.file.substr(c.file.find_last_of('/') + 1);
    EXPECT_EQ(site.askReply("11"), "1\r\n\r\n > " + name + " not accepted here... deleting...\r\n"
                                   " > this directory is a root section.\r\n\r\n");
    EXPECT_FALSE(site.exists(c.file));
    EXPECT_EQ(site.announced(), "line the bot has not read yet\r\n"
                                "DemoSite .:BAD DIRECTORY:. " + B + "Hey alice!" + B + " you are uploading " + B + name + B +
                                    " in -" + B + c.section + B + "- root directory... deleting...\r\n")
        << c.file;
  }
}

// A release folder, or a folder inside one, that is a link leads out of the site: the upload there is
// neither renamed nor checked, and nothing is made where the link leads.
TEST(BrenvikSections, NothingIsWrittenThroughAFolderThatIsALink) {
  struct Case {
    std::string link, upload;
  } cases[] = {
      {"ftp/iso/Rel-GRP", "ftp/iso/Rel-GRP/x.r00"},
      {"ftp/iso/Rel-GRP/CD1", "ftp/iso/Rel-GRP/CD1/x.r00"},
      {"ftp/apps/Some.App-GRP", "ftp/apps/Some.App-GRP/x.zip"},
  };
  int event = 15;
  for (const auto& c : cases) {
    BrenvikSite site;
    site.write("outside/target/x.r00", "data");
    site.write("outside/target/x.zip", "data");
    site.makeFolder(platform::fs::folderOf(c.link));
    ASSERT_EQ(std::filesystem::exists(site.path(c.link)), false);
    std::filesystem::create_directory_symlink(site.path("outside/target"), site.path(c.link));
    const std::string id = std::to_string(event++);
    site.upload(c.upload, id);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(site.path("outside/target"))) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"x.r00", "x.zip"})) << c.link;
    std::string name = c.upload.substr(c.upload.find_last_of('/') + 1);
    EXPECT_EQ(site.askReply(id), "1\r\n\r\n > " + name + " not accepted here... the folder leads out of the site.\r\n\r\n")
        << c.link;
  }
}

// A release folder that is a link to another place in the sections is refused too, and called what
// it is: it does not lead out of the site.
TEST(BrenvikSections, AFolderThatIsALinkWithinTheSectionsIsCalledALink) {
  BrenvikSite site;
  site.write("ftp/iso/Real.Rel-GRP/x.r00", "data");
  std::filesystem::create_directory_symlink(site.path("ftp/iso/Real.Rel-GRP"), site.path("ftp/iso/Alias.Rel-GRP"));
  site.upload("ftp/iso/Alias.Rel-GRP/x.r00", "14");
  EXPECT_EQ(site.askReply("14"), "1\r\n\r\n > x.r00 not accepted here... the folder is a link.\r\n\r\n");
  EXPECT_EQ(site.read("ftp/iso/Real.Rel-GRP/x.r00"), "data");
  EXPECT_EQ(platform::fs::listFiles(site.path("ftp/iso/Real.Rel-GRP")), std::vector<std::string>{"x.r00"});
}

TEST(BrenvikSections, PreSectionsAndAQuietBotWriteNoAnnounceLine) {
  BrenvikSite site;
  site.setting("ISO", "isoPath1", site.path("ftp/iso/") + "|ISO|1");
  site.write("ftp/iso/root.iso", "data");
  site.upload("ftp/iso/root.iso", "12");
  EXPECT_FALSE(site.exists("ftp/iso/root.iso"));
  EXPECT_FALSE(site.exists("sitebot/announce.txt"));

  site.setting("SITEBOT", "allowSiteBot", "0");
  site.write("ftp/apps/root.rar", "data");
  site.upload("ftp/apps/root.rar", "13");
  EXPECT_FALSE(site.exists("ftp/apps/root.rar"));
  EXPECT_FALSE(site.exists("sitebot/announce.txt"));
}

TEST(BrenvikSections, NfoUploadsIntoRipReleasesAreRefused) {
  BrenvikSite site;
  site.write("ftp/apps/Some.App-GRP/info.nfo", "nfo");
  site.upload("ftp/apps/Some.App-GRP/info.nfo", "14");
  EXPECT_EQ(site.askReply("14"), "1\r\n\r\n > info.nfo not accepted... deleting...\r\n > will be extracted from zipfile\r\n\r\n");
  EXPECT_FALSE(site.exists("ftp/apps/Some.App-GRP/info.nfo"));
  EXPECT_FALSE(site.exists("sitebot/announce.txt"));
}

// A path that names a section's folder and then climbs out of it with ".." is judged by where it
// leads: outside every section nothing is checked, renamed, written or announced.
TEST(BrenvikSections, PathsLeavingTheSectionThroughDotDotAreNotChecked) {
  struct Case {
    const char* name;
    std::string upload;
  };
  const std::vector<Case> cases = {
      {"ISO", "ftp/iso/Rel-GRP/../../../outside/x.r00"},
      {"RIP", "ftp/apps/Rel-GRP/../../../outside/x.zip"},
      {"MP3", "ftp/mp3/Rel-GRP/../../../outside/x.mp3"},
      {"the file name itself", "ftp/iso/Rel-GRP/x.r00/.."},
  };
  int event = 15;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrenvikSite site;
    site.makeFolder("ftp/iso/Rel-GRP");
    site.makeFolder("ftp/apps/Rel-GRP");
    site.makeFolder("ftp/mp3/Rel-GRP");
    site.write("outside/x.r00", "someone else's file");
    site.write("outside/x.zip", "someone else's file");
    site.write("outside/x.mp3", "someone else's file");
    site.write("ftp/iso/Rel-GRP/x.r00", "an upload");
    std::string id = std::to_string(event++);
    site.upload(c.upload, id);
    EXPECT_EQ(platform::fs::listFiles(site.path("outside")),
              (std::vector<std::string>{"x.mp3", "x.r00", "x.zip"}));
    EXPECT_EQ(site.read("outside/x.r00"), "someone else's file");
    EXPECT_EQ(site.askReply(id), "1\r\n\r\n") << "the opening reply only";
    EXPECT_FALSE(site.exists("sitebot/announce.txt"));
    EXPECT_EQ(site.read("ftp/iso/Rel-GRP/x.r00"), "an upload");
  }
}

class BrenvikZip : public ::testing::Test {
 protected:
  // A sound archive of the release's DIZ, NFO, an unwanted NFO and some data.
  std::string makeGoodZip(const std::string& relative) {
    site.write("work/file_id.diz", "Some App (1/1)\r\n");
    site.write("work/some.nfo", "Some App\r\n");
    site.write("work/imdb.nfo", "unwanted\r\n");
    site.write("work/data.bin", std::string(50000, 'd'));
    testsite::makeZip(site.path(relative), {site.path("work/file_id.diz"), site.path("work/some.nfo"),
                                            site.path("work/imdb.nfo"), site.path("work/data.bin")});
    return relative;
  }

  // A stored (uncompressed) archive whose data was damaged after zipping: only its CRC shows it.
  std::string makeDamagedZip(const std::string& relative, std::size_t dataSize = 300000) {
    std::string data;
    for (std::size_t i = 0; i < dataSize; ++i) data += static_cast<char>((i * 7919) % 251);
    site.write("work/data.bin", data);
    site.makeFolder(relative.substr(0, relative.find_last_of('/')));
    testsite::runTool({"zip", "-q", "-0", "-j", site.path(relative), site.path("work/data.bin")});
    std::string archive = site.read(relative);
    archive[archive.size() / 2] = static_cast<char>(archive[archive.size() / 2] ^ 0x55);
    site.write(relative, archive);
    return relative;
  }

  BrenvikSite site;
};

TEST_F(BrenvikZip, ForcedUploadReplacesItsTargetAndIsChecked) {
  makeGoodZip("ftp/apps/Some.App-GRP/x..zip");
  site.write("ftp/apps/Some.App-GRP/x.zip", "older broken copy");
  site.upload("ftp/apps/Some.App-GRP/x..zip", "21");
  // The race box follows the check's lines; its rows are tested with the race.
  EXPECT_TRUE(site.askReply("21").starts_with("1\r\n\r\n > x..zip accepted...\r\n > renaming file to x.zip\r\n"
                                              " > CRC check... file is GOOD...\r\n\r\n .--<<<  R A C E R S  >>>"));
  EXPECT_FALSE(site.exists("ftp/apps/Some.App-GRP/x..zip"));
  EXPECT_EQ(testsite::runTool({"unzip", "-tq", site.path("ftp/apps/Some.App-GRP/x.zip")}), 0);
  auto access = records::AclFileServerControl::entryOf(site.path("ftp/apps/Some.App-GRP/x.zip"));
  ASSERT_TRUE(access);
  EXPECT_EQ(access->mode, "766");
  EXPECT_EQ(access->owner, "alice");
}

// An event id without a letter or digit still names the reply file the server waits on: the upload is
// checked and counted, and answered there.
TEST_F(BrenvikZip, AnEventIdWithoutLetterOrDigitIsCheckedAndAnsweredWhereTheServerWaits) {
  struct Case {
    std::string eventId, replyFile, opening;
  } cases[] = {
      {"", "ask-onFileUploaded.", "1\r\n\r\n"},
      {"-", "ask-onFileUploaded.-", "1\r\n\r\n"},
      {"+", "site-RECHECK.", " > re-processing file...\r\n"},
  };
  int release = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE("event id \"" + c.eventId + "\"");
    std::string zip = makeGoodZip("ftp/apps/Some.App" + std::to_string(release++) + "-GRP/x.zip");
    auto run = site.upload(zip, c.eventId);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string reply = site.read("raiden/Output/" + c.replyFile);
    EXPECT_TRUE(reply.starts_with(c.opening + " > x.zip accepted...\r\n > CRC check... file is GOOD...\r\n\r\n"
                                              " .--<<<  R A C E R S  >>>"))
        << reply;
  }
}

// An archive of many large NFO members: one check unpacks the DIZ and NFOs up to its bound for all of
// them together, and leaves the rest packed.
TEST_F(BrenvikZip, ManyLargeDescriptionsAreUnpackedWithinOneBoundForTheCheck) {
  site.write("work/file_id.diz", "Some App (1/1)\r\n");
  std::vector<std::string> members = {site.path("work/file_id.diz")};
  for (int nfo = 1; nfo <= 6; ++nfo) {
    const std::string name = "work/n" + std::to_string(nfo) + ".nfo";
    site.write(name, std::string(900000, 'n'));
    members.push_back(site.path(name));
  }
  testsite::makeZip(site.path("ftp/apps/Some.App-GRP/many.zip"), members);
  site.upload("ftp/apps/Some.App-GRP/many.zip", "22");
  EXPECT_TRUE(site.askReply("22").starts_with("1\r\n\r\n > many.zip accepted...\r\n > CRC check... file is GOOD...\r\n"))
      << site.askReply("22");
  EXPECT_TRUE(site.exists("ftp/apps/Some.App-GRP/file_id.diz"));
  for (const char* unpacked : {"n1.nfo", "n2.nfo"}) EXPECT_TRUE(site.exists(std::string("ftp/apps/Some.App-GRP/") + unpacked));
  for (const char* packed : {"n3.nfo", "n4.nfo", "n5.nfo", "n6.nfo"}) {
    EXPECT_FALSE(site.exists(std::string("ftp/apps/Some.App-GRP/") + packed)) << packed;
  }
}

// Refused like any upload the site does not keep: the upload goes, and so do the credits the server
// gave for it (1 MiB at 1:3) and the dupe row the pre-upload hook made for its name; the good file
// keeps its own.
TEST_F(BrenvikZip, ForcedUploadOverAFileMarkedGoodIsRefused) {
  struct Case {
    std::string upload, target;
  };
  const std::vector<Case> cases{{"x.zip.GOOD", "x.zip"}, {"x..zip", "x.zip"}, {"app1..zip", "app1.zip"},
                                {"x.ok.zip", "x.zip"}};
  int event = 22;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upload);
    const std::string release = "ftp/apps/Some.App" + std::to_string(event) + "-GRP/";
    const std::string eventId = std::to_string(event++);
    site.write(release + c.target, "the good copy");
    site.markGood(release + c.target);
    site.addDupeFileRow(c.target, "bob");
    site.addDupeFileRow(c.upload, "alice");
    site.write(release + c.upload, std::string(1024 * 1024, 'u'));
    site.upload(release + c.upload, eventId);
    EXPECT_EQ(site.askReply(eventId), "1\r\n\r\n > enforce upload detected...\r\n > file already exists and marked as GOOD...\r\n"
                                      " > " + c.upload + " denied... deleting...\r\n\r\n\r\n");
    EXPECT_FALSE(site.exists(release + c.upload));
    EXPECT_EQ(site.read(release + c.target), "the good copy");
    EXPECT_EQ(site.credits("alice"), "2497.00");
    EXPECT_EQ(site.dupeFileNames(), std::vector<std::string>{c.target});
    // As it began, for the next case.
    site.write("raiden/users.txt", testsite::exampleFile("users.txt"));
    platform::Database database = testsite::openDatabase(site.path("tolmar/Tolmar.mdb"));
    ASSERT_TRUE(database.execute("DELETE FROM dupelistfile"));
  }
}

TEST_F(BrenvikZip, ForcedUploadThatCannotReplaceItsTargetIsKept) {
  makeGoodZip("ftp/apps/Some.App-GRP/x.ok.zip");
  site.makeFolder("ftp/apps/Some.App-GRP/x.zip");  // a folder in the target's place: the copy fails
  site.upload("ftp/apps/Some.App-GRP/x.ok.zip", "23");
  EXPECT_TRUE(site.exists("ftp/apps/Some.App-GRP/x.ok.zip"));
  EXPECT_EQ(site.askReply("23"), "1\r\n\r\n > x.ok.zip accepted...\r\n > renaming file to x.zip\r\n"
                                 " > x.zip could not be replaced... x.ok.zip kept...\r\n");
}

TEST_F(BrenvikZip, ForcedIsoVolumeTakesItsTargetsName) {
  site.write("ftp/iso/Some.Movie-GRP/x.r00.ok", "volume");
  site.upload("ftp/iso/Some.Movie-GRP/x.r00.ok", "24");
  // Renamed, then checked under its new name: with no SFV yet it waits untested.
  EXPECT_EQ(site.askReply("24"), "1\r\n\r\n > x.r00.ok accepted...\r\n > renaming file to x.r00\r\n"
                                 " > x.r00 accepted...\r\n > CRC check skipped (no SFV)... renaming file...\r\n\r\n\r\n");
  EXPECT_EQ(site.read("ftp/iso/Some.Movie-GRP/x.r00-not_tested"), "volume");
  EXPECT_FALSE(site.exists("ftp/iso/Some.Movie-GRP/x.r00.ok"));
}

// A forced name is the end of the uploaded file's own name; folder names above it never force.
TEST_F(BrenvikZip, ForcedNamesAreReadFromTheFileNameOnly) {
  struct Case {
    const char* name;
    std::string folder, upload;
    std::string keptAs;  // where the upload's bytes are afterwards
  };
  const std::vector<Case> cases = {
      {"volume in a folder named like a forced volume", "ftp/iso/Rel.r00.ok-GRP/", "abcde.r00", "abcde.r00-not_tested"},
      {"SFV in that folder", "ftp/iso/Rel.r00.ok-GRP/", "release.sfv", "release.sfv"},
      {"track in a folder named like a forced track", "ftp/mp3/Best.mp3.ok-GRP/", "abcde.mp3", "abcde.mp3-not_tested"},
      {"forced volume below a folder whose name matches first", "ftp/iso/Movie.2004-GRP/", "x.r00.ok", "x.r00-not_tested"},
  };
  int event = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.write(c.folder + "ab.r00", "another user's volume");
    site.write(c.folder + "ab.mp3", "another user's track");
    site.write(c.folder + c.upload, "upload of " + c.upload);
    site.upload(c.folder + c.upload, std::to_string(event++));
    EXPECT_EQ(site.read(c.folder + c.keptAs), "upload of " + c.upload);
    EXPECT_EQ(site.read(c.folder + "ab.r00"), "another user's volume");
    EXPECT_EQ(site.read(c.folder + "ab.mp3"), "another user's track");
  }
}

TEST_F(BrenvikZip, BadArchiveCostsCreditsAndItsDupeRowAndIsKeptAsBad) {
  std::string bad = makeDamagedZip("ftp/apps/Some.App-GRP/bad.zip");
  auto size = static_cast<double>(site.read(bad).size());
  site.addDupeFileRow("bad.zip", "alice");
  site.addDupeFileRow("other's.zip", "bob");
  site.upload(bad, "31");
  EXPECT_EQ(site.askReply("31"), "1\r\n\r\n > bad.zip accepted...\r\n > CRC check... file is BAD... renaming...\r\n\r\n");
  EXPECT_FALSE(site.exists(bad));
  EXPECT_TRUE(site.exists(bad + "-bad"));
  char expected[32];
  std::snprintf(expected, sizeof expected, "%.2f", 2500.0 - std::round(size * 3 / 1048576 * 100) / 100);
  EXPECT_EQ(site.credits("alice"), expected);
  EXPECT_EQ(site.credits("bob"), "120.50");
  EXPECT_EQ(site.dupeFileNames(), std::vector<std::string>{"other's.zip"});
  EXPECT_EQ(site.announced(), "DemoSite -" + B + "APPS" + B + "- Bad file detected: " + B + " bad.zip" + B + " in " + B +
                                  "Some.App-GRP" + B + " Uploaded by " + B + "alice" + B + "/Racers\r\n");
}

// Another program holding Tolmar.mdb past the wait while the refund deletes the bad file's dupe row:
// the row stays, and the operator reads which one on stderr and in error.log, with the busy text.
// Brenvik runs in this process, so that the wait can be short; its real archive tester finds the
// archive bad.
TEST_F(BrenvikZip, ADupeRowHeldPastTheWaitIsNamedOnStderrAndInTheErrorLog) {
  std::string bad = makeDamagedZip("ftp/apps/Some.App-GRP/bad.zip");
  site.addDupeFileRow("bad.zip", "alice");
  auto holder = platform::Database::open(site.path("tolmar/Tolmar.mdb"));
  ASSERT_TRUE(holder);
  ASSERT_TRUE(holder->execute("BEGIN IMMEDIATE"));

  platform::CollectingMessageSink messages;
  platform::ZipArchiveTester archiveTester;
  brenvik::Services services;
  services.messages = &messages;
  services.archiveTester = &archiveTester;
  services.programFolder = site.path("bin/");
  services.databaseBusyWait = std::chrono::milliseconds(50);
  site.makeFolder("run");
  {
    testsite::WorkingFolder here{site.path("run")};  // error.log goes to the current folder
    EXPECT_EQ(brenvik::Main(testsite::raidenLine(site.path(bad), "alice", "Racers", "33"), services, stdout), 0);
  }
  EXPECT_EQ(site.askReply("33"), "1\r\n\r\n > bad.zip accepted...\r\n > CRC check... file is BAD... renaming...\r\n\r\n");
  EXPECT_TRUE(site.exists(bad + "-bad"));
  const std::string text = "The database file '" + site.path("tolmar/Tolmar.mdb") +
                           "' is busy: another program held it locked for more than 50 ms. "
                           "Not done: DELETE FROM dupelistfile WHERE fileName = 'bad.zip'";
  EXPECT_EQ(messages.messages, std::vector<std::string>{"Brenvik: " + text});
  const std::string log = site.read("run/error.log");
  EXPECT_EQ(log.rfind("ID: removeDupeFileRow\r\n", 0), 0u) << log;
  EXPECT_NE(log.find("\r\nFile: " + site.path(bad) + "\r\nError nummber : 5\r\n"
                     "Error description : " + text + "\r\n-----\r\n\r\n"),
            std::string::npos)
      << log;
  ASSERT_TRUE(holder->execute("ROLLBACK"));
  EXPECT_EQ(site.dupeFileNames(), std::vector<std::string>{"bad.zip"});
}

TEST_F(BrenvikZip, BadArchiveIsDeletedWhenSoConfiguredAndUnlimitedRatioPaysNothing) {
  site.setting("SCRIPT", "deleteBadFiles", "1");
  std::string bad = makeDamagedZip("ftp/apps/Some.App-GRP/bad.zip");
  site.upload(bad, "32", "alice", "Racers", "Unlimited");
  EXPECT_EQ(site.askReply("32"), "1\r\n\r\n > bad.zip accepted...\r\n > CRC check... file is BAD... deleting...\r\n\r\n");
  EXPECT_FALSE(site.exists(bad));
  EXPECT_FALSE(site.exists(bad + "-bad"));
  EXPECT_EQ(site.credits("alice"), "2500.00");
}

TEST_F(BrenvikZip, OnlyTheLargerOfTwoBadCopiesIsKept) {
  std::string bad = makeDamagedZip("ftp/apps/Some.App-GRP/bad.zip", 100000);
  site.upload(bad, "33");
  std::string firstTwin = site.read(bad + "-bad");
  ASSERT_FALSE(firstTwin.empty());
  makeDamagedZip(bad, 50000);
  site.upload(bad, "34");
  EXPECT_TRUE(site.read(bad + "-bad") == firstTwin) << "a smaller bad copy does not replace the twin";
  EXPECT_FALSE(site.exists(bad));
  makeDamagedZip(bad, 200000);
  std::string larger = site.read(bad);
  site.upload(bad, "35");
  EXPECT_TRUE(site.read(bad + "-bad") == larger);
  EXPECT_FALSE(site.exists(bad));
}

// A bad archive that cannot take its "-bad" name (no room in a 255-byte name, a folder in the way) is
// deleted, and the reply says so rather than "renaming".
TEST_F(BrenvikZip, BadArchiveThatCannotBeRenamedIsDeleted) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no room for the suffix", std::string(251, 'b') + ".zip"},
      {"a folder holds the -bad name", "bad.zip"},
  };
  int event = 37;
  for (const auto& [name, upload] : cases) {
    SCOPED_TRACE(name);
    std::string bad = makeDamagedZip("ftp/apps/Some.App-GRP/" + upload);
    if (upload == "bad.zip") site.makeFolder("ftp/apps/Some.App-GRP/bad.zip-bad/inside");
    std::string id = std::to_string(event++);
    site.upload(bad, id);
    EXPECT_FALSE(site.exists(bad));
    EXPECT_EQ(site.askReply(id), "1\r\n\r\n > " + upload + " accepted...\r\n > CRC check... file is BAD... deleting...\r\n\r\n");
  }
}

TEST_F(BrenvikZip, ArchiveTheTesterCannotOpenIsBad) {
  site.write("ftp/apps/Some.App-GRP/notazip.zip", "this is no archive at all");
  site.upload("ftp/apps/Some.App-GRP/notazip.zip", "36");
  EXPECT_EQ(site.askReply("36"), "1\r\n\r\n > notazip.zip accepted...\r\n > CRC check... file is BAD... renaming...\r\n\r\n");
  EXPECT_TRUE(site.exists("ftp/apps/Some.App-GRP/notazip.zip-bad"));
}

TEST_F(BrenvikZip, GoodArchiveIsUnpackedAndStampedWithTheSiteNfo) {
  std::string good = makeGoodZip("ftp/apps/Some.App-GRP/good.zip");
  site.write("ftp/apps/Some.App-GRP/good.zip-bad", "an earlier bad copy");
  site.upload(good, "41");
  EXPECT_TRUE(site.askReply("41").starts_with("1\r\n\r\n > good.zip accepted...\r\n > CRC check... file is GOOD...\r\n\r\n"
                                              " .--<<<  R A C E R S  >>>"));
  EXPECT_FALSE(site.exists("ftp/apps/Some.App-GRP/good.zip-bad"));
  EXPECT_EQ(site.read("ftp/apps/Some.App-GRP/file_id.diz"), "Some App (1/1)\r\n");
  EXPECT_EQ(site.read("ftp/apps/Some.App-GRP/some.nfo"), "Some App\r\n");
  EXPECT_FALSE(site.exists("ftp/apps/Some.App-GRP/imdb.nfo")) << "NFOs named in NFOList are thrown away";
  EXPECT_EQ(site.credits("alice"), "2500.00");

  std::string stamped = site.read("script/demosite.nfo");
  EXPECT_EQ(stamped.rfind(site.read("script/demosite.nfo_") + "\r\n\r\n    uPLoADED: ", 0), 0u);
  EXPECT_EQ(stamped.substr(stamped.size() - 11), " by alice\r\n");
  site.makeFolder("unpacked");
  EXPECT_EQ(testsite::runTool({"unzip", "-q", site.path("ftp/apps/Some.App-GRP/good.zip"), "demosite.nfo", "-d",
                               site.path("unpacked")}),
            0);
  EXPECT_EQ(site.read("unpacked/demosite.nfo"), stamped);
  auto access = records::AclFileServerControl::entryOf(site.path("ftp/apps/Some.App-GRP/some.nfo"));
  ASSERT_TRUE(access);
  EXPECT_EQ(access->mode, "766");
}

// What a good archive unpacks is a description, never a link and never more than a description can
// be: a link entry to another file (whose text the .message would show every user) and a huge
// file_id.diz packed small stay in the archive.
TEST_F(BrenvikZip, LinksAndHugeEntriesAreNotUnpacked) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  site.write("outside/secret", "root:x:0:0:secret of another file");
  const std::vector<Case> cases = {
      {"link entry", [&] {
         std::filesystem::create_symlink(site.path("outside/secret"), site.path("work/file_id.diz"));
       }},
      {"archive bomb", [&] { site.write("work/file_id.diz", "Bomb (1/1)" + std::string(8 * 1024 * 1024, ' ')); }},
  };
  int event = 60;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(site.path("work"));
    site.makeFolder("work");
    c.prepare();
    site.write("work/data.bin", "data");
    std::string release = "ftp/apps/Rel" + std::to_string(event) + "-GRP/";
    site.makeFolder(release);
    ASSERT_EQ(testsite::runTool({"zip", "-q", "-y", site.path(release + "x.zip"), "file_id.diz", "data.bin"}, site.path("work")), 0);
    site.upload(release + "x.zip", std::to_string(event++));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(site.path(release + "file_id.diz"))));
    EXPECT_EQ(site.read(release + ".message").find("secret"), std::string::npos);
    EXPECT_EQ(site.read("outside/secret"), "root:x:0:0:secret of another file");
  }
}

TEST_F(BrenvikZip, GoodArchiveOfACompleteReleaseSkipsTheRace) {
  site.write("ftp/apps/Some.App-GRP/.message", " | Status  : COMPLETE - [100.0%]    |\r\n");
  // What the completing race left beside it: its complete tag folder, with the row Brenvik gave it.
  const std::string tag = "ftp/apps/Some.App-GRP/[DEMO] - ( 30.00MB - 3F - COMPLETE ) - [DEMO]";
  site.makeFolder(tag);
  records::AclFileServerControl().setPathAccess("544", "alice", "Racers", site.path(tag), 1, 0);
  site.write("ftp/apps/Some.App-GRP/file_id.diz", "present\r\n");
  site.write("ftp/apps/Some.App-GRP/present.NFO", "present\r\n");
  std::string good = makeGoodZip("ftp/apps/Some.App-GRP/late.zip");
  site.upload(good, "42");
  EXPECT_EQ(site.askReply("42"), "1\r\n\r\n > late.zip accepted...\r\n > CRC check... file is GOOD...\r\n\r\n"
                                 "   Release already complete... skipping race...\r\n\r\n");
  EXPECT_EQ(site.read("ftp/apps/Some.App-GRP/file_id.diz"), "present\r\n") << "NFO and DIZ present: nothing unpacked";
}

}  // namespace
