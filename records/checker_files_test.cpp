#include "records/checker_files.h"

#include "platform/file_system.h"
#include "platform/ini_store.h"
#include "records/server_control.h"
#include "tests/support/site_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

TEST(CheckerFiles, MarkerSuffixAsTheCheckerUsesIt) {
  struct Case {
    const char* configured;
    bool asFolder;
    const char* suffix;
  };
  const Case cases[] = {
      {"", true, "--INCOMPLETE"},       {"", false, ".--INCOMPLETE"},  {"-INC", false, ".-INC"},
      {"-INC.x", false, "-INC.x"},      {"-INC", true, "-INC"},
  };
  for (const Case& c : cases) EXPECT_EQ(records::incompleteMarkerSuffix(c.configured, c.asFolder), c.suffix) << c.configured;
}

// A line of the mark of unrecorded lines reads back as it was written: the owner may hold "/" and the
// record line TABs; a line an older version wrote gives the upload without its file, or no upload; a
// line of no form gives nothing.
TEST(CheckerFiles, MarkedLinesReadBackAsWritten) {
  using records::MarkedLine;
  using records::UploadIdentity;
  const platform::fs::FileStamp file{2049, 131077, 1048576, 1765000000123456789};
  const std::vector<MarkedLine> lines = {
      {"a.r00", UploadIdentity{"bob", 1048576, file}, "bob|a.r00|1048576|Crew|100|1:3"},
      {"a.r00", UploadIdentity{"bob", 1048576, file}, "bob|a.r00|1048576|Crew|100|1:3", true},
      {"a.r00", UploadIdentity{"bob", 1048576}, "bob|a.r00|1048576|Crew|100|1:3"},
      {"a.r00", UploadIdentity{"odd/owner", 0}, "line|with\ttab|and/slash"},
      {"a.r00", UploadIdentity{"", 7}, "g6|a.r00|7|NoGroup"},
      {"a.r00", std::nullopt, "bob|a.r00|1048576|Crew|100|1:3"},
  };
  for (const MarkedLine& line : lines) {
    std::optional<std::string> text = records::markedLineText(line);
    ASSERT_TRUE(text.has_value());
    std::optional<MarkedLine> back = records::parseMarkedLine(*text);
    ASSERT_TRUE(back.has_value()) << *text;
    EXPECT_EQ(back->name, line.name);
    EXPECT_EQ(back->upload, line.upload) << *text;
    EXPECT_EQ(back->line, line.line);
    EXPECT_EQ(back->bad, line.bad);
  }
  EXPECT_EQ(records::markedLineText({"a.r00", UploadIdentity{"bob", 1048576, file}, "x"}),
            "/1048576:2049:131077:1765000000123456789/a.r00/bob\tx");
  EXPECT_EQ(records::markedLineText({"a.r00", UploadIdentity{"bob", 1048576, file}, "x", true}),
            "/bad:1048576:2049:131077:1765000000123456789/a.r00/bob\tx");
  // A bad line always tells its file.
  EXPECT_EQ(records::markedLineText({"a.r00", UploadIdentity{"bob", 1}, "x", true}), std::nullopt);
  EXPECT_EQ(records::markedLineText({"a.r00", UploadIdentity{"b\tob\r\n", 1}, "x\r\ny"}), "/1/a.r00/bob\txy");
  EXPECT_EQ(records::parseMarkedLine("a.r00/bob|a.r00|1|Crew")->line, "bob|a.r00|1|Crew");
  for (const char* name : {"", "a/b", "a\rb"}) EXPECT_EQ(records::markedLineText({name, UploadIdentity{}, "x"}), std::nullopt);
  for (const char* text : {"", "no name end", "/a.r00/1", "/1/a.r00/bob no owner end", "//a.r00/bob\tx", "/1x/a.r00/bob\tx",
                           "/1//bob\tx", "/1:2:3/a.r00/bob\tx", "/1:2:3:x/a.r00/bob\tx", "/bad:1/a.r00/bob\tx",
                           "/bad:/a.r00/bob\tx"}) {
    EXPECT_EQ(records::parseMarkedLine(text).has_value(), false) << text;
  }
}

// A line of the mark of moving files reads back as it was written; names no line can hold, and lines
// of another form, give nothing.
TEST(CheckerFiles, MovingFilesReadBackAsWritten) {
  using records::MovingFile;
  const platform::fs::FileStamp file{2049, 131077, 1048576, 1765000000123456789};
  const MovingFile moving{"a.r00-not_tested", file, {"a.r00", "a.r00-bad"}};
  const std::optional<std::string> text = records::movingFileText(moving);
  ASSERT_EQ(text, "/1048576:2049:131077:1765000000123456789/a.r00-not_tested/a.r00/a.r00-bad");
  const std::optional<MovingFile> back = records::parseMovingFile(*text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->name, moving.name);
  EXPECT_EQ(back->file, moving.file);
  EXPECT_EQ(back->targets, moving.targets);
  for (const MovingFile& unheld : {MovingFile{"", file, {}}, MovingFile{"a/b", file, {}}, MovingFile{"a", file, {"b\r"}}}) {
    EXPECT_EQ(records::movingFileText(unheld), std::nullopt) << unheld.name;
  }
  for (const char* other : {"", "a.r00/b", "/1/a.r00/b", "/1:2:3:4//b", "/1:2:3:4/a.r00//b", "/1:2:3:x/a.r00/b"}) {
    EXPECT_EQ(records::parseMovingFile(other).has_value(), false) << other;
  }
}

// A check killed while it moved waiting files left their rows under the names they had: each file
// found, the same file, under a name the mark gives it takes its row; a file gone loses it; a file
// still under its name, and one of another upload under the new name, keep the rows as they are. The
// mark then goes; without one nothing changes.
TEST(CheckerFiles, MovedFilesTakeTheRowsOfTheNamesTheyHad) {
  testsite::TemporaryFolder folder;
  using records::AclFileServerControl;
  const std::string release = folder.path("Rel-GRP/");
  const auto row = [&](const std::string& name, const std::string& owner) {
    AclFileServerControl::storeEntry(release + name, {name, owner, "Crew", "766", "1"});
  };
  for (const char* name : {"a.r00", "a.r01-bad", "a.r02-not_tested", "a.r03"}) folder.write(std::string("Rel-GRP/") + name, name);
  row("a.r00-not_tested", "carol");
  row("a.r01-not_tested", "bob");
  row("a.r02-not_tested", "dave");
  row("a.r03-not_tested", "erin");
  row("a.r03", "frank");
  row("a.r04-not_tested", "gina");
  const auto fileOf = [&](const std::string& name) { return *platform::fs::fileStamp(release + name); };
  std::string mark;
  for (const auto& [from, file] : std::vector<std::pair<std::string, platform::fs::FileStamp>>{
           {"a.r00-not_tested", fileOf("a.r00")},
           {"a.r01-not_tested", fileOf("a.r01-bad")},
           {"a.r02-not_tested", fileOf("a.r02-not_tested")},
           {"a.r03-not_tested", platform::fs::FileStamp{1, 2, 3, 4}},  // a.r03 is another upload
           {"a.r04-not_tested", platform::fs::FileStamp{5, 6, 7, 8}}}) {
    const std::string name = from.substr(0, 5);
    mark += *records::movingFileText({from, file, {name, name + "-bad"}}) + "\r\n";
  }
  const std::string markPath = folder.path("Rel-GRP.moving");
  AclFileServerControl control;
  ASSERT_TRUE(records::settleMovedRows(control, release, markPath));
  const std::string before = folder.read("Rel-GRP/.raidenftpd.acl");
  folder.write("Rel-GRP.moving", mark);
  ASSERT_TRUE(records::settleMovedRows(control, release, markPath));
  EXPECT_FALSE(folder.exists("Rel-GRP.moving"));
  EXPECT_NE(folder.read("Rel-GRP/.raidenftpd.acl"), before);
  const auto ownerOf = [&](const std::string& name) { return AclFileServerControl::entryOf(release + name)->owner; };
  EXPECT_EQ(ownerOf("a.r00"), "carol");
  EXPECT_EQ(ownerOf("a.r01-bad"), "bob");
  EXPECT_EQ(ownerOf("a.r02-not_tested"), "dave");
  EXPECT_EQ(ownerOf("a.r03"), "frank");
  for (const char* gone : {"a.r00-not_tested", "a.r01-not_tested", "a.r03-not_tested", "a.r04-not_tested"}) {
    EXPECT_EQ(ownerOf(gone), "") << gone;
  }
}

TEST(CheckerFiles, FileNamesFitTheFileSystemAndStayOneReleasesOwn) {
  using records::checkerFileName;
  // Names that fit keep the name the checker has always given them, up to the last byte.
  for (const char* extension : {records::kRecordExtension, records::kExcerptCacheExtension, records::kAnnouncedExtension}) {
    const std::string longest(platform::fs::kNameLimit - std::string(extension).size(), 'a');
    EXPECT_EQ(checkerFileName(longest, extension), longest + extension) << extension;
    EXPECT_EQ(checkerFileName("Rel-GRP-CD1", extension), std::string("Rel-GRP-CD1") + extension);
  }
  EXPECT_EQ(checkerFileName("", ".crc"), ".crc");

  // A CD1 inside a 250-byte release, and another release that begins with the same 250 bytes; a
  // two-byte character stands across the byte where the name must be cut.
  const std::string release = std::string(233, 'a') + "\xC3\xA9" + std::string(15, 'b');
  ASSERT_EQ(release.size(), 250u);
  const std::string disc = release + "-CD1", other = release + "-CD2";
  for (const char* extension : {records::kRecordExtension, records::kAnnouncedExtension}) {
    SCOPED_TRACE(extension);
    const std::string name = checkerFileName(disc, extension);
    EXPECT_LE(name.size(), platform::fs::kNameLimit);
    EXPECT_TRUE(name.ends_with(extension));
    const std::size_t mark = name.rfind('~');
    ASSERT_NE(mark, std::string::npos);
    // The cut keeps whole characters only: the prefix is the name's start, "\xC3" never alone at its end.
    EXPECT_EQ(disc.substr(0, mark), name.substr(0, mark));
    EXPECT_NE(name[mark - 1], '\xC3');
    EXPECT_EQ(name.size() - mark, 17 + std::string(extension).size());
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", mark + 1), name.size() - std::string(extension).size());
    EXPECT_EQ(checkerFileName(disc, extension), name);  // the same release always finds its file
    EXPECT_NE(checkerFileName(other, extension), name);
    EXPECT_NE(checkerFileName(release + "-CD10", extension), name);
  }
  // Fixed digest: every run and every machine names the file alike.
  EXPECT_EQ(checkerFileName(std::string(300, 'x'), ".crc"), std::string(234, 'x') + "~e78ddf9f1ba85555.crc");
}

TEST(CheckerFiles, FlatNamesOfFoldersBelowTheCheckersSections) {
  testsite::TemporaryFolder folder;
  folder.write("Brenvik.ini",
               testsite::iniText({{"SCRIPT", {{"tempCheck", "/site/check"}, {"incompleteTagPrefix", "_"}}},
                                  {"NEWDAY", {{"DaylyRiPStructure", "0"}, {"DaylyMP3Structure", "1"}, {"Daylength", "4"}}},
                                  {"RIP", {{"nbripPath", "1"}, {"ripPath1", "/site/apps|APPS|0"}}},
                                  {"ISO", {{"nbisoPath", "2"}, {"isoPath1", "/site/iso/|ISO|0"}, {"isoPath2", "/site/bad|2f"}}},
                                  {"MP3", {{"nbmp3Path", "1"}, {"mp3Path1", "\\site\\mp3\\|MP3|0"}}}}));
  auto checker = records::CheckerFiles::read(folder.path("Brenvik.ini"));
  ASSERT_TRUE(checker.has_value());
  struct Case {
    const char* folder;
    std::optional<std::string> flat;
  };
  const Case cases[] = {
      {"/site/apps/Rel-GRP", "Rel-GRP"},
      {"/site/iso/Rel-GRP/CD1/", "Rel-GRP-CD1"},
      {"/SITE/ISO/Rel-GRP", "Rel-GRP"},                  // sections compared without regard to case
      {"/site/mp3/1215/Rel-GRP", "Rel-GRP"},             // below the day folder of a dated section
      {"/site/mp3/1215/Rel-GRP/CD2", "Rel-GRP-CD2"},
      {"/site/mp3/1215", std::nullopt},                  // the day folder itself
      {"/site/iso/", std::nullopt},                      // the section itself
      {"/site/bad/Rel-GRP", std::nullopt},               // a misconfigured entry
      {"/elsewhere/Rel-GRP", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(checker->flatNameOf(c.folder), c.flat) << c.folder;
  EXPECT_EQ(checker->markerName("Rel-GRP"), "_Rel-GRP.--INCOMPLETE");
  EXPECT_FALSE(records::CheckerFiles::read(folder.path("missing.ini")).has_value());
}

TEST(CheckerFiles, RecordsFollowARenamedReleaseAndGoWithADeletedOne) {
  testsite::TemporaryFolder site;
  site.write("Brenvik.ini", testsite::iniText({{"SCRIPT", {{"tempCheck", site.path("check")}}},
                                               {"ISO", {{"nbisoPath", "1"}, {"isoPath1", site.path("iso") + "|ISO|0"}}}}));
  auto checker = records::CheckerFiles::read(site.path("Brenvik.ini"));
  ASSERT_TRUE(checker.has_value());
  site.makeFolder("iso/[NUKED]-Rel-[NUKED]/CD1");
  site.write("check/Rel.crc", "rel");
  site.write("check/Rel.nfo", "excerpt");
  site.write("check/Rel.announced", "HALFWAY\r\n");
  site.write("check/Rel.unrecorded", "a.r00/bob|a.r00|1|Crew|100|1:3\r\n");
  site.write("check/Rel-CD1.crc", "cd1");
  site.write("check/Rel-GRP.crc", "another release");
  checker->moveFilesOf(site.path("iso/Rel"), site.path("iso/[NUKED]-Rel-[NUKED]"));
  EXPECT_EQ(site.read("check/[NUKED]-Rel-[NUKED].crc"), "rel");
  EXPECT_EQ(site.read("check/[NUKED]-Rel-[NUKED].nfo"), "excerpt");
  EXPECT_EQ(site.read("check/[NUKED]-Rel-[NUKED].announced"), "HALFWAY\r\n");
  EXPECT_EQ(site.read("check/[NUKED]-Rel-[NUKED].unrecorded"), "a.r00/bob|a.r00|1|Crew|100|1:3\r\n");
  EXPECT_FALSE(site.exists("check/Rel.unrecorded"));
  EXPECT_EQ(checker->uploadRecordOf(site.path("iso/[NUKED]-Rel-[NUKED]")), site.path("check/[NUKED]-Rel-[NUKED].crc"));
  EXPECT_EQ(checker->uploadRecordOf(site.path("elsewhere/Rel")), std::nullopt);
  EXPECT_EQ(site.read("check/[NUKED]-Rel-[NUKED]-CD1.crc"), "cd1");
  EXPECT_FALSE(site.exists("check/Rel.crc"));
  EXPECT_FALSE(site.exists("check/Rel-CD1.crc"));
  EXPECT_EQ(site.read("check/Rel-GRP.crc"), "another release");

  checker->removeFilesOf(site.path("iso/[NUKED]-Rel-[NUKED]"));
  EXPECT_FALSE(site.exists("check/[NUKED]-Rel-[NUKED].crc"));
  EXPECT_FALSE(site.exists("check/[NUKED]-Rel-[NUKED].nfo"));
  EXPECT_FALSE(site.exists("check/[NUKED]-Rel-[NUKED].announced"));
  EXPECT_FALSE(site.exists("check/[NUKED]-Rel-[NUKED].unrecorded"));
  EXPECT_TRUE(site.exists("check/[NUKED]-Rel-[NUKED]-CD1.crc"));
  EXPECT_TRUE(site.exists("check/Rel-GRP.crc"));
}

// Files under the new name that no folder has yet were left by a release long gone: they yield, also
// where the renamed release has none of their kind. Moved back (a rename that failed), the release
// keeps what it has.
TEST(CheckerFiles, FilesOfAReleaseLongGoneYieldToARenamedOne) {
  testsite::TemporaryFolder site;
  site.write("Brenvik.ini", testsite::iniText({{"SCRIPT", {{"tempCheck", site.path("check")}}},
                                               {"ISO", {{"nbisoPath", "1"}, {"isoPath1", site.path("iso") + "|ISO|0"}}}}));
  auto checker = records::CheckerFiles::read(site.path("Brenvik.ini"));
  ASSERT_TRUE(checker.has_value());
  site.makeFolder("iso/Old/CD1");
  site.write("check/Old.crc", "race");
  for (const char* stale : {"check/New.crc", "check/New.announced", "check/New-CD1.announced"}) site.write(stale, "gone");
  EXPECT_TRUE(checker->moveFilesOf(site.path("iso/Old"), site.path("iso/New")).empty());
  EXPECT_EQ(site.read("check/New.crc"), "race");
  EXPECT_FALSE(site.exists("check/New.announced"));
  EXPECT_FALSE(site.exists("check/New-CD1.announced"));

  site.write("check/Old.nfo", "could not follow");
  checker->moveFilesOf(site.path("iso/New"), site.path("iso/Old"));
  EXPECT_EQ(site.read("check/Old.crc"), "race");
  EXPECT_EQ(site.read("check/Old.nfo"), "could not follow");
}

TEST(CheckerFiles, MarkersAreFoundWhereTheCheckerMakesThem) {
  testsite::TemporaryFolder folder;
  folder.write("Brenvik.ini",
               testsite::iniText({{"SCRIPT", {{"incompleteTagPrefix", "_"}, {"incompleteTagAsFolder", "1"}}},
                                  {"NEWDAY", {{"DaylyRiPStructure", "1"}, {"DaylyMP3Structure", "1"}, {"Daylength", "4"}}},
                                  {"RIP", {{"nbripPath", "1"}, {"ripPath1", "/site/apps|APPS|0"}}},
                                  {"ISO", {{"nbisoPath", "1"}, {"isoPath1", "/site/iso/|ISO|0"}}},
                                  {"MP3", {{"nbmp3Path", "1"}, {"mp3Path1", "/site/mp3/|MP3|0"}}}}));
  auto checker = records::CheckerFiles::read(folder.path("Brenvik.ini"));
  ASSERT_TRUE(checker.has_value());
  struct Case {
    const char* folder;
    std::optional<std::string> release, marker;
  };
  const Case cases[] = {
      {"/site/mp3/1215/Rel-GRP", "/site/mp3/1215/Rel-GRP", "/site/mp3/1215/_Rel-GRP--INCOMPLETE"},
      {"/site/apps/1215/Rel-GRP/CD1/", "/site/apps/1215/Rel-GRP", "/site/apps/1215/_Rel-GRP-CD1--INCOMPLETE"},
      // ISO: in the section folder as configured, whatever case the folder was named in.
      {"/SITE/ISO/Rel-GRP", "/SITE/ISO/Rel-GRP", "/site/iso/_Rel-GRP--INCOMPLETE"},
      {"/site/mp3/1215", std::nullopt, std::nullopt},
      {"/elsewhere/Rel-GRP", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checker->releaseFolderOf(c.folder), c.release) << c.folder;
    EXPECT_EQ(checker->incompleteMarkerOf(c.folder), c.marker) << c.folder;
  }
}

TEST(CheckerFiles, OnlyEmptyMarkersAreRemoved) {
  testsite::TemporaryFolder folder;
  folder.makeFolder("empty--INCOMPLETE");
  folder.makeFolder("full--INCOMPLETE");
  folder.write("full--INCOMPLETE/01.mp3", "music");
  folder.write("file--INCOMPLETE", "");
  folder.write("data--INCOMPLETE", "data");
  folder.makeFolder("target");
  std::filesystem::create_directory_symlink(folder.path("target"), folder.path("link--INCOMPLETE"));

  EXPECT_TRUE(records::removeEmptyMarker(folder.path("empty--INCOMPLETE")));
  EXPECT_TRUE(records::removeEmptyMarker(folder.path("file--INCOMPLETE")));
  EXPECT_FALSE(records::removeEmptyMarker(folder.path("full--INCOMPLETE")));
  EXPECT_FALSE(records::removeEmptyMarker(folder.path("data--INCOMPLETE")));
  EXPECT_FALSE(records::removeEmptyMarker(folder.path("link--INCOMPLETE")));
  EXPECT_FALSE(records::removeEmptyMarker(folder.path("none--INCOMPLETE")));

  EXPECT_FALSE(folder.exists("empty--INCOMPLETE"));
  EXPECT_FALSE(folder.exists("file--INCOMPLETE"));
  EXPECT_EQ(folder.read("full--INCOMPLETE/01.mp3"), "music");
  EXPECT_EQ(folder.read("data--INCOMPLETE"), "data");
  EXPECT_TRUE(std::filesystem::is_symlink(folder.path("link--INCOMPLETE")));
  EXPECT_TRUE(folder.exists("target"));

  // Knowing the kind the checker makes, an empty entry of the other kind is a user's.
  folder.makeFolder("folder--INCOMPLETE");
  folder.write("file--INCOMPLETE", "");
  EXPECT_FALSE(records::removeEmptyMarker(folder.path("folder--INCOMPLETE"), false));
  EXPECT_FALSE(records::removeEmptyMarker(folder.path("file--INCOMPLETE"), true));
  EXPECT_TRUE(folder.exists("folder--INCOMPLETE"));
  EXPECT_TRUE(folder.exists("file--INCOMPLETE"));
  EXPECT_TRUE(records::removeEmptyMarker(folder.path("folder--INCOMPLETE"), true));
  EXPECT_TRUE(records::removeEmptyMarker(folder.path("file--INCOMPLETE"), false));
}

}  // namespace

// A kept marker is given the time of now as one made now would have, and only what the checker makes
// is: never what a link leads to, never anything holding data.
TEST(CheckerFiles, OnlyAnEmptyMarkerOfTheCheckersKindGetsTheTimeOfNow) {
  testsite::TemporaryFolder folder;
  folder.makeFolder("empty--INCOMPLETE");
  folder.write("file.--INCOMPLETE", "");
  folder.write("data.--INCOMPLETE", "data");
  folder.makeFolder("full--INCOMPLETE");
  folder.write("full--INCOMPLETE/01.mp3", "music");
  folder.write("target", "");
  std::filesystem::create_symlink(folder.path("target"), folder.path("link.--INCOMPLETE"));
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"empty--INCOMPLETE", "file.--INCOMPLETE", "data.--INCOMPLETE", "full--INCOMPLETE", "target"}) {
    std::filesystem::last_write_time(folder.path(name), old);
  }
  struct Case {
    const char* name;
    bool asFolder;
    bool stamped;
    const char* timeChecked;  // what must (or must not) have the time of now afterwards
  };
  const std::vector<Case> cases{
      {"empty--INCOMPLETE", true, true, "empty--INCOMPLETE"},
      {"file.--INCOMPLETE", false, true, "file.--INCOMPLETE"},
      {"empty--INCOMPLETE", false, false, nullptr},  // the other kind is a user's
      {"data.--INCOMPLETE", false, false, "data.--INCOMPLETE"},
      {"full--INCOMPLETE", true, false, "full--INCOMPLETE"},
      {"link.--INCOMPLETE", false, false, "target"},
      {"none.--INCOMPLETE", false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(records::stampEmptyMarker(folder.path(c.name), c.asFolder), c.stamped);
    if (!c.timeChecked) continue;
    const bool recent = std::filesystem::last_write_time(folder.path(c.timeChecked)) > old + std::chrono::minutes(30);
    EXPECT_EQ(recent, c.stamped);
  }
}

namespace {

// The first folder of a flat name to claim it holds it, and a mark says so; another folder of that flat
// name names its files by its own path (never a name a flat name gives) and keeps them until they go;
// a record of no mark (an earlier version's) is the flat name's.
TEST(CheckerFiles, TwoFoldersOfOneFlatNameNeverShareTheirFiles) {
  testsite::TemporaryFolder site;
  const std::string check = site.path("check/");
  site.makeFolder("check");
  records::ReleaseFileNames first = records::claimReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar-GRP");
  EXPECT_TRUE(first.holdsFlatName);
  EXPECT_EQ(first.file(records::kRecordExtension), check + "Foo.Bar-GRP.crc");
  EXPECT_EQ(first.markerName(), "Foo.Bar-GRP");
  EXPECT_EQ(site.read("check/Foo.Bar-GRP.folder"), "Foo.Bar-GRP");

  records::ReleaseFileNames second = records::claimReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar/GRP");
  EXPECT_FALSE(second.holdsFlatName);
  EXPECT_EQ(second.files(), (std::vector<std::string>{check + "Foo.Bar%2FGRP.crc#", check + "Foo.Bar%2FGRP.nfo#",
                                                      check + "Foo.Bar%2FGRP.announced#", check + "Foo.Bar%2FGRP.moving#",
                                                      check + "Foo.Bar%2FGRP.unrecorded#"}));
  EXPECT_EQ(second.markerName().substr(0, 12), "Foo.Bar-GRP~");
  EXPECT_EQ(second.markerName().size(), 12u + 16u);
  // "%" is written so too: no two paths give one name.
  EXPECT_EQ(records::findReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar%2FGRP").file(".crc"), check + "Foo.Bar%252FGRP.crc#");

  // The first folder's files go and it lets go of the name; the second keeps its own while they are there.
  site.write("check/Foo.Bar%2FGRP.crc#", "frank|f.r00|1|Movers\r\n");
  records::releaseFlatName(second);
  EXPECT_TRUE(site.exists("check/Foo.Bar-GRP.folder"));
  records::releaseFlatName(first);
  EXPECT_FALSE(site.exists("check/Foo.Bar-GRP.folder"));
  EXPECT_FALSE(records::claimReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar/GRP").holdsFlatName);
  EXPECT_FALSE(site.exists("check/Foo.Bar-GRP.folder"));
  std::filesystem::remove(site.path("check/Foo.Bar%2FGRP.crc#"));
  EXPECT_TRUE(records::claimReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar/GRP").holdsFlatName);
  EXPECT_EQ(site.read("check/Foo.Bar-GRP.folder"), "Foo.Bar/GRP");
  EXPECT_FALSE(records::findReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar-GRP").holdsFlatName);

  // A record an earlier version left, without a mark, is read by the first folder that claims it.
  site.write("check/Old-GRP.crc", "bob|a.r00|1|Crew\r\n");
  EXPECT_TRUE(records::findReleaseFileNames(check, "Old-GRP", "Old/GRP").holdsFlatName);
  EXPECT_TRUE(records::claimReleaseFileNames(check, "Old-GRP", "Old-GRP").holdsFlatName);
  EXPECT_FALSE(records::findReleaseFileNames(check, "Old-GRP", "Old/GRP").holdsFlatName);
  // Without a check folder nothing is claimed.
  EXPECT_TRUE(records::claimReleaseFileNames("", "Foo.Bar-GRP", "Foo.Bar/GRP").holdsFlatName);
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The mark lives as long as the folder's files: it stays while one is left (a mark of moving files
// whose record change is still to come), goes with the last, follows them through a rename, and goes
// where the renamed folder has none (a check took the flat name and then made no file).
TEST(CheckerFiles, TheMarkOfAFlatNameGoesWithTheLastOfTheFoldersFiles) {
  testsite::TemporaryFolder site;
  site.write("Brenvik.ini", testsite::iniText({{"SCRIPT", {{"tempCheck", site.path("check")}}},
                                               {"ISO", {{"nbisoPath", "1"}, {"isoPath1", site.path("iso") + "|ISO|0"}}}}));
  auto checker = records::CheckerFiles::read(site.path("Brenvik.ini"));
  ASSERT_TRUE(checker.has_value());
  const std::string check = site.path("check/");
  site.makeFolder("check");
  site.makeFolder("iso/Rel-GRP");
  const std::vector<std::string> none;

  const records::ReleaseFileNames names = records::claimReleaseFileNames(check, "Rel-GRP", "Rel-GRP");
  site.write("check/Rel-GRP.moving", "/1:2:3:4/a.r00-not_tested/a.r00/a.r00-bad\r\n");
  records::releaseFlatName(names);
  EXPECT_EQ(site.read("check/Rel-GRP.folder"), "Rel-GRP");
  std::filesystem::remove(site.path("check/Rel-GRP.moving"));
  records::releaseFlatName(names);
  EXPECT_EQ(namesIn(site.path("check")), none);

  // Through a NUKE and back: the mark follows the record.
  records::claimReleaseFileNames(check, "Rel-GRP", "Rel-GRP");
  site.write("check/Rel-GRP.crc", "bob|a.r00|1|Crew\r\n");
  checker->moveFilesOf(site.path("iso/Rel-GRP"), site.path("iso/[NUKED]-Rel-GRP-[NUKED]"));
  EXPECT_EQ(namesIn(site.path("check")),
            (std::vector<std::string>{"[NUKED]-Rel-GRP-[NUKED].crc", "[NUKED]-Rel-GRP-[NUKED].folder"}));
  EXPECT_EQ(site.read("check/[NUKED]-Rel-GRP-[NUKED].folder"), "[NUKED]-Rel-GRP-[NUKED]");
  checker->moveFilesOf(site.path("iso/[NUKED]-Rel-GRP-[NUKED]"), site.path("iso/Rel-GRP"));
  EXPECT_EQ(namesIn(site.path("check")), (std::vector<std::string>{"Rel-GRP.crc", "Rel-GRP.folder"}));

  // A mark with no file of its folder goes with the rename; none is made for the new path.
  std::filesystem::remove(site.path("check/Rel-GRP.crc"));
  checker->moveFilesOf(site.path("iso/Rel-GRP"), site.path("iso/[NUKED]-Rel-GRP-[NUKED]"));
  EXPECT_EQ(namesIn(site.path("check")), none);

  // A file that could not follow the rename keeps the mark until it is removed, then both go.
  records::claimReleaseFileNames(check, "Rel-GRP", "Rel-GRP");
  site.write("check/Rel-GRP.crc", "bob|a.r00|1|Crew\r\n");
  site.write("check/Rel-GRP.nfo", "excerpt");
  site.write("check/New-GRP.nfo/in the way", "");
  const std::vector<std::string> left = checker->moveFilesOf(site.path("iso/Rel-GRP"), site.path("iso/New-GRP"));
  EXPECT_EQ(left, std::vector<std::string>{site.path("check/Rel-GRP.nfo")});
  EXPECT_EQ(site.read("check/Rel-GRP.folder"), "Rel-GRP");
  std::filesystem::rename(site.path("iso/Rel-GRP"), site.path("iso/New-GRP"));
  checker->removeFilesLeftBehind(site.path("iso/Rel-GRP"), site.path("iso/New-GRP"), left);
  EXPECT_EQ(namesIn(site.path("check")),
            (std::vector<std::string>{"New-GRP.crc", "New-GRP.folder", "New-GRP.nfo"}));
  EXPECT_EQ(site.read("check/New-GRP.folder"), "New-GRP");
}

// A claim of a flat name writes its mark beside it as a temporary copy first: one killed before it put
// the copy in place leaves it, and the next claim of that flat name sweeps it once it is old enough (a
// copy left just now, a live writer's and another mark's stay). A copy that is a second name of the
// mark (a claim killed after a link gave the mark its name) goes with the mark's release.
TEST(CheckerFiles, TheCopiesKilledClaimsLeftOfAFlatNamesMarkAreSwept) {
  testsite::TemporaryFolder site;
  site.makeFolder("check");
  const std::string check = site.path("check/");
  const long ended = testsite::endedProcessId();
  ASSERT_GT(ended, 0);
  const auto leftLongAgo = [&](const std::string& relative) {
    std::filesystem::last_write_time(site.path(relative), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  };
  const std::string old = "check/" + testsite::temporaryCopyName("Rel-GRP.folder", ended);
  const std::string recent = "check/" + testsite::temporaryCopyName("Rel-GRP.folder", ended, "00000001");
  const std::string live = "check/" + testsite::temporaryCopyName("Rel-GRP.folder", ::getpid());
  const std::string other = "check/" + testsite::temporaryCopyName("Other-GRP.folder", ended);
  for (const std::string& copy : {old, recent, live, other}) site.write(copy, "Rel-GRP");
  for (const std::string& copy : {old, live, other}) leftLongAgo(copy);

  const records::ReleaseFileNames names = records::claimReleaseFileNames(check, "Rel-GRP", "Rel-GRP");
  EXPECT_EQ(site.read("check/Rel-GRP.folder"), "Rel-GRP");
  EXPECT_FALSE(site.exists(old));
  for (const std::string& copy : {recent, live, other}) EXPECT_TRUE(site.exists(copy)) << copy;
  std::filesystem::remove(site.path(recent));
  std::filesystem::remove(site.path(live));
  std::filesystem::remove(site.path(other));
  EXPECT_EQ(namesIn(site.path("check")), std::vector<std::string>{"Rel-GRP.folder"});

  const std::string linked = "check/" + testsite::temporaryCopyName("Rel-GRP.folder", ended);
  ASSERT_EQ(::link(site.path("check/Rel-GRP.folder").c_str(), site.path(linked).c_str()), 0);
  leftLongAgo(linked);
  records::releaseFlatName(names);
  EXPECT_EQ(namesIn(site.path("check")), std::vector<std::string>{});
}

// A flat name as long as the mark's name allows (245 bytes with ".folder", 252): the mark is made (the
// name it is written under first fits too), and the other folder's marker name, with its digest, still
// fits a name beside the marker's prefix and suffix.
TEST(CheckerFiles, ALongFlatNameIsHeldAndItsOtherFoldersMarkerFits) {
  testsite::TemporaryFolder site;
  site.makeFolder("check");
  const std::string check = site.path("check/");
  const std::string stem(241, 'L');
  const std::string flat = stem + "-GRP";
  EXPECT_TRUE(records::claimReleaseFileNames(check, flat, flat).holdsFlatName);
  EXPECT_EQ(site.read("check/" + flat + ".folder"), flat);
  EXPECT_EQ(namesIn(site.path("check")), std::vector<std::string>{flat + ".folder"});
  const records::ReleaseFileNames other = records::claimReleaseFileNames(check, flat, stem + "/GRP");
  EXPECT_FALSE(other.holdsFlatName);
  EXPECT_EQ(other.file(records::kRecordExtension), check + stem + "%2FGRP.crc#");

  const std::size_t room = records::markerNameRoom("_", ".--INCOMPLETE");
  EXPECT_EQ(room, 255u - 14u);
  const std::string marker = other.markerName(room);
  EXPECT_EQ(marker.size(), room);
  EXPECT_EQ(marker.substr(0, room - 17), flat.substr(0, room - 17));
  const std::string whole = other.markerName(1000);
  EXPECT_EQ(whole.substr(0, flat.size() + 1), flat + "~");
  EXPECT_EQ(marker.substr(room - 17), whole.substr(flat.size()));
  // A name that fits keeps the whole flat name.
  records::claimReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar-GRP");
  const records::ReleaseFileNames shortOther = records::claimReleaseFileNames(check, "Foo.Bar-GRP", "Foo.Bar/GRP");
  ASSERT_FALSE(shortOther.holdsFlatName);
  EXPECT_EQ(shortOther.markerName(room), shortOther.markerName());
}

TEST(CheckerFiles, OnlyDayFoldersLieRightBelowADatedSection) {
  testsite::TemporaryFolder folder;
  folder.write("Brenvik.ini",
               testsite::iniText({{"NEWDAY", {{"DaylyRiPStructure", "0"}, {"DaylyMP3Structure", "1"}, {"Daylength", "5"}}},
                                  {"RIP", {{"nbripPath", "1"}, {"ripPath1", "/site/apps|APPS|0"}}},
                                  {"MP3", {{"nbmp3Path", "1"}, {"mp3Path1", "/site/mp3/|MP3|0"}}}}));
  auto checker = records::CheckerFiles::read(folder.path("Brenvik.ini"));
  ASSERT_TRUE(checker.has_value());
  // The day folders read alone, from a view of the sections they are told by, tell the same.
  platform::IniView view;
  ASSERT_TRUE(view.load(folder.path("Brenvik.ini"), records::DayFolders::kSettingsSections));
  const records::DayFolders days = records::DayFolders::read(view);
  struct Case {
    const char* folder;
    bool outside;
    bool dayFolder;
  };
  const Case cases[] = {
      {"/site/mp3/12-16Foo.v1-GRP", true, true},
      {"/site/mp3/Foo", true, true},
      {"/site/mp3/12-16", false, true},
      {"/site/mp3/12-16/", false, true},
      {"/site/mp3/12-16/Foo.v1-GRP", false, false},
      {"/site/apps/12-16Foo.v1-GRP", false, false},  // not dated
      {"/elsewhere/12-16Foo.v1-GRP", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checker->outsideDayFolders(c.folder), c.outside) << c.folder;
    EXPECT_EQ(days.outsideDayFolders(c.folder), c.outside) << c.folder;
    EXPECT_EQ(checker->isDayFolder(c.folder), c.dayFolder) << c.folder;
    EXPECT_EQ(days.isDayFolder(c.folder), c.dayFolder) << c.folder;
  }
}

}  // namespace
