// The release .message and the race reply as real Brenvik processes leave them on the sample site:
// whole texts compared byte for byte, built here line by line, for a ZIP release counted by its
// file_id.diz, an SFV release before and after its SFV, an MP3 release with its MUSIC box, the NFO
// excerpt (its cache, its place in part folders) and the skip of a release already complete.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "records/server_control.h"
#include "tests/support/brenvik_site.h"
#include "tests/support/message_files.h"
#include "tests/support/race_files.h"
#include "tests/support/sfv_files.h"
#include "upload_check/text_helpers.h"

namespace {

using testsite::BoxRow;
using testsite::crlfLines;
using testsite::framed;
using testsite::kFramedBlank;
using Lines = std::vector<std::string>;

// An NFO whose excerpt runs from its "Genre" line to its "URL" line; the art line (codes above 127)
// and the line of punctuation alone between them are not shown.
const std::string kNfo =
    "Some Release (c) GRP\r\n"
    "\r\n"
    "Genre ....: Tools\r\n"
    "\xB0\xB1\xB2\xDB\xDB\xB2\xB1\xB0\r\n"
    "A small program, made for racing.\r\n"
    "-=-=-=-=-=-=-\r\n"
    "URL ......: example.invalid\r\n"
    "Greets to all\r\n";
const Lines kExcerpt =
    testsite::excerptLines({"Genre ....: Tools", "A small program, made for racing.", "URL ......: example.invalid"});

const std::string kPlaceholderStatus = framed("Status  : INCOMPLETE - [0.0%]");
const std::string kPlaceholderSize = framed("RlsSize : ???");
const std::string kMissingNfo = framed("Missing: [NFO file]");
// The figures of a release without its SFV; split after the first "?" so that no "??/" trigraph is read.
const Lines kWaitingFigures{framed("#Files  : ?"
                                   "?/?? files present"),
                            framed("Progress: [???]"), kPlaceholderSize};

Lines operator+(Lines first, const Lines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Bytes that no archiver can shrink, the same on every run: file sizes, and so the texts, stay fixed.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes += static_cast<char>(seed >> 24);
  }
  return bytes;
}

// A release message as the race engine writes it: the head, the race information, what follows it in
// the head box (framed blank line, excerpt, missing files), the box bottom, the racers and groups
// boxes, an empty line, the footer's lines (none in RaidenFTPD mode) and a last empty line.
std::string raceMessage(const Lines& head, const Lines& info, const Lines& middle, const std::vector<BoxRow>& racers,
                        const std::vector<BoxRow>& groups, const BoxRow& total, const Lines& footer = {}) {
  return crlfLines(head + info + middle + Lines{testsite::headBoxBottom(), ""} +
                   testsite::messageBox(testsite::kRacersTop, racers, total) + Lines{""} +
                   testsite::messageBox(testsite::kGroupsTop, groups, total) + Lines{""} + footer + Lines{""});
}

// A placeholder message of a release whose race has not started.
std::string placeholderMessage(const std::string& top, const std::string& name, const Lines& figures,
                               const Lines& middle) {
  Lines info{kFramedBlank, framed("Race Information"), framed("----------------"), framed("RlsName : " + name),
             kPlaceholderStatus};
  return crlfLines(Lines{"", top} + info + figures + middle + Lines{testsite::headBoxBottom(), ""} +
                   testsite::placeholderBoxes() + Lines{""});
}

// The short message an NFO upload writes for a release folder that has none: the name and the excerpt.
std::string nfoOnlyMessage(const std::string& name, const Lines& excerpt) {
  return crlfLines(Lines{"", testsite::kReleaseTop, kFramedBlank, framed("Race Information"),
                         framed("----------------"), framed("RlsName : " + name), kFramedBlank} +
                   excerpt + Lines{testsite::headBoxBottom(), "", ""});
}

// The end of a reply that ran a race: the race box, then the timing line.
void expectRaceReplyEnd(const std::string& reply, const Lines& raceBox) {
  auto parts = testsite::splitAtTiming(reply);
  EXPECT_TRUE(parts.before.ends_with(testsite::askReplyText(crlfLines(raceBox)))) << reply;
  EXPECT_TRUE(testsite::isTimingEnd(parts.timing)) << "timing line: " << parts.timing;
}

#define EXPECT_BOXES_72_WIDE(text) EXPECT_EQ(testsite::frameWidthFaults(text), Lines{}) << (text)

// The sample site, with uploads prepared in work/ and put into a release as the server leaves them.
class MessageSite : public testsite::BrenvikSite {
 public:
  void put(const std::string& release, const std::string& file, const std::string& eventId,
           const std::string& user = "alice", const std::string& group = "Racers") const {
    write(release + file, read("work/" + file));
    upload(release + file, eventId, user, group);
  }

  std::uint64_t size(const std::string& relative) const { return read(relative).size(); }
  std::string message(const std::string& release) const { return read(release + ".message"); }
};

// ---------------------------------------------------------------------------------------------------
// ZIP release counted by its file_id.diz

TEST(BrenvikMessage, ZipReleaseShowsItsDizItsNfoExcerptAndTheRace) {
  MessageSite site;
  const std::string release = "ftp/apps/Some.App-GRP/";
  site.write("work/file_id.diz", "Some App v1.0\r\n(01/02)\r\n");
  site.write("work/release.nfo", kNfo);
  site.write("work/data1.bin", noise(3000, 1));
  site.write("work/data2.bin", noise(6000, 2));
  for (const char* volume : {"1", "2"}) {
    testsite::makeZip(site.path(std::string("work/some") + volume + ".zip"),
                      {site.path("work/file_id.diz"), site.path("work/release.nfo"),
                       site.path(std::string("work/data") + volume + ".bin")});
  }
  const Lines head{"Some App v1.0", "(01/02)", "", "", testsite::kReleaseTop};
  const Lines middle = Lines{kFramedBlank} + kExcerpt;

  // 1 of 2: the DIZ and the NFO come out of the archive; the excerpt is cached for the next runs.
  site.put(release, "some1.zip", "1");
  // Measured after the run: the archive then holds the site NFO as well, as the race recorded it.
  std::uint64_t first = site.size(release + "some1.zip");
  EXPECT_EQ(site.read(release + "release.nfo"), kNfo);
  BoxRow half{"", 1, first, "50.0"};
  std::string expected = raceMessage(head,
                                     testsite::raceInfoLines("Some.App-GRP", "INCOMPLETE - [50.0%]",
                                                             "1/2 files present", "[#-]", testsite::releaseSize(first)),
                                     middle, {{"alice", 1, first, "50.0"}}, {{"Racers", 1, first, "50.0"}}, half);
  EXPECT_EQ(site.message(release), expected);
  EXPECT_BOXES_72_WIDE(site.message(release));
  EXPECT_EQ(site.read("check/Some.App-GRP.nfo"), crlfLines(kExcerpt));
  Lines replyBox = testsite::replyRaceBox({{"alice", 1, first, "50.0"}}, half, 5, 1, 2);
  auto reply = testsite::splitAtTiming(site.askReply("1"));
  EXPECT_EQ(reply.before, "1\r\n\r\n > some1.zip accepted...\r\n > CRC check... file is GOOD...\r\n\r\n" +
                              testsite::askReplyText(crlfLines(replyBox)));
  EXPECT_TRUE(testsite::isTimingEnd(reply.timing)) << reply.timing;

  // 2 of 2: complete; the larger upload ranks first, the excerpt still shows, record and cache go.
  site.put(release, "some2.zip", "2", "bob", "Couriers");
  std::uint64_t second = site.size(release + "some2.zip");
  ASSERT_GT(second, first);
  BoxRow whole{"", 2, first + second, "100.0"};
  expected = raceMessage(head,
                         testsite::raceInfoLines("Some.App-GRP", "COMPLETE - [100.0%]", "2/2 files present", "[##]",
                                                 testsite::releaseSize(first + second)),
                         middle, {{"bob", 1, second, "50.0"}, {"alice", 1, first, "50.0"}},
                         {{"Couriers", 1, second, "50.0"}, {"Racers", 1, first, "50.0"}}, whole);
  EXPECT_EQ(site.message(release), expected);
  EXPECT_BOXES_72_WIDE(site.message(release));
  EXPECT_FALSE(site.exists("check/Some.App-GRP.nfo"));
  EXPECT_FALSE(site.exists("check/Some.App-GRP.crc"));
  auto access = records::AclFileServerControl::entryOf(site.path(release + ".message"));
  ASSERT_TRUE(access);
  EXPECT_EQ(access->mode, "766");
  EXPECT_EQ(access->owner, "bob") << "the last writer owns the .message";
  replyBox = testsite::replyRaceBox({{"bob", 1, second, "50.0"}, {"alice", 1, first, "50.0"}}, whole, 10, 2, 2);
  reply = testsite::splitAtTiming(site.askReply("2"));
  EXPECT_EQ(reply.before, "1\r\n\r\n > some2.zip accepted...\r\n > CRC check... file is GOOD...\r\n\r\n" +
                              testsite::askReplyText(crlfLines(replyBox)));
  EXPECT_TRUE(testsite::isTimingEnd(reply.timing)) << reply.timing;
}

TEST(BrenvikMessage, OutsideRaidenModeTheMessageEndsWithTheFooterAndNoReplyIsWritten) {
  MessageSite site;
  site.setting("RAIDENFTPD", "raidenFTPd", "0");
  const std::string release = "ftp/apps/Tiny.App-GRP/";
  site.write("work/file_id.diz", "Tiny App [1/1]\r\n");
  site.write("work/data.bin", noise(2000, 9));
  testsite::makeZip(site.path("work/tiny.zip"), {site.path("work/file_id.diz"), site.path("work/data.bin")});

  site.put(release, "tiny.zip", "1");
  std::uint64_t size = site.size(release + "tiny.zip");
  // No speeds without the server's line: "n/a" in every speed column.
  BoxRow whole{"", 1, size, "100.0", "n/a"};
  EXPECT_EQ(site.message(release),
            raceMessage({"Tiny App [1/1]", "", "", testsite::kReleaseTop},
                        testsite::raceInfoLines("Tiny.App-GRP", "COMPLETE - [100.0%]", "1/1 file present", "[#]",
                                                testsite::releaseSize(size)),
                        {kFramedBlank}, {{"alice", 1, size, "100.0", "n/a"}}, {{"Racers", 1, size, "100.0", "n/a"}},
                        whole, {"DEMO - DemoSite", ""}));
  EXPECT_BOXES_72_WIDE(site.message(release));
  EXPECT_FALSE(site.exists("raiden/Output/ask-onFileUploaded.1"));
  auto access = records::AclFileServerControl::entryOf(site.path(release + ".message"));
  ASSERT_TRUE(access);
  EXPECT_EQ(access->mode, "") << "the .message keeps its default access mode";
}

TEST(BrenvikMessage, TheExcerptRunsFromTheFirstToTheLastMatchOfThePattern) {
  const std::string lfNfo = brenvik::replaceAll(kNfo, "\r\n", "\n");
  const std::string genre = "Genre ....: Tools", program = "A small program, made for racing.",
                    url = "URL ......: example.invalid", greets = "Greets to all";
  struct Case {
    const char* name;
    std::string pattern, nfo;
    Lines shown;
  };
  const std::vector<Case> cases{
      {"the sample pattern", "(genre|imdb|url)", kNfo, {genre, program, url}},
      {"other words", "(program|greets)", kNfo, {program, url, greets}},
      // Each CR LF leaves two empty entries, so the walk ends at the URL line, the first shown from index 10.
      {"CR LF line ends", "(genre|greets)", kNfo, {genre, program, url}},
      {"LF line ends, pattern in capitals", "(GENRE|GREETS)", lfNfo, {genre, program, url, greets}},
  };
  const std::string release = "ftp/iso/Some.Movie-GRP/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageSite site;
    site.setting("NFOPARSER", "thePattern", c.pattern);
    site.write("work/release.nfo", c.nfo);
    site.put(release, "release.nfo", "1");
    EXPECT_EQ(site.message(release), nfoOnlyMessage("Some.Movie-GRP", testsite::excerptLines(c.shown)));
  }
}

TEST(BrenvikMessage, AnUploadedNfoWithoutAnExcerptGetsNoneAndIsLoggedForTheSite) {
  struct Case {
    const char* name;
    std::string file, text;
    bool matches;  // thePattern finds it: the user is told the NFO is read
    bool logged;   // no excerpt can be cut from it: Brenvik.log names it
  };
  const std::vector<Case> cases{
      {"one match only", "one.nfo", "Some Release\r\nGenre: Tools\r\nthe end\r\n", true, true},
      {"first match at the very start", "start.nfo", "Genre: Tools\r\nURL: example.invalid\r\nthe end\r\n", true, true},
      {"no match", "none.nfo", "Some Release\r\nnothing to see\r\n", false, false},
  };
  const std::string release = "ftp/iso/Some.Movie-GRP/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageSite site;
    site.write("work/" + c.file, c.text);
    site.put(release, c.file, "1");
    EXPECT_EQ(site.askReply("1"), "1\r\n\r\n > " + c.file + " accepted...\r\n" +
                                      (c.matches ? " > extracting info from NFO file...\r\n\r\n" : ""));
    EXPECT_EQ(site.message(release), nfoOnlyMessage("Some.Movie-GRP", {}));
    EXPECT_FALSE(site.exists("check/Some.Movie-GRP.nfo"));
    const std::regex logLine("[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} \\| " + c.file + "\r\n");
    std::string log = site.read("script/Brenvik.log");
    if (c.logged) {
      EXPECT_TRUE(std::regex_match(log, logLine)) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }

  // An NFO named in NFOList is no release NFO: no message, no reply line.
  MessageSite site;
  site.write(release + "imdb.nfo", kNfo);
  site.upload(release + "imdb.nfo", "2");
  EXPECT_EQ(site.askReply("2"), "1\r\n\r\n");
  EXPECT_FALSE(site.exists(release + ".message"));
}

TEST(BrenvikMessage, LongNamesAreCutWithAnEllipsis) {
  MessageSite site;
  const std::string name = "A.Release.With.A.Name.Far.Too.Long.For.Its.Box.Line.2026-GROUP";  // 63 characters
  const std::string release = "ftp/iso/" + name + "/";
  const std::string volume = "a.volume.name.that.goes.on.and.on.past.its.column.part01.r00";  // 60 characters
  site.write("work/" + volume, noise(1000, 10));
  site.put(release, volume, "1");
  EXPECT_EQ(
      site.message(release),
      placeholderMessage(testsite::kReleaseTop, name.substr(0, 54) + "...", kWaitingFigures,
                         {kFramedBlank, testsite::kMissingTitle, testsite::kMissingRule, framed("Missing: [SFV file]"),
                          kMissingNfo, framed("Unchecked: " + volume.substr(0, 53) + "..."), kFramedBlank}));
  EXPECT_BOXES_72_WIDE(site.message(release));

  // Once the SFV is there, a missing entry's line cuts its name three columns later.
  const std::string missing = "a.volume.name.that.goes.on.and.on.past.its.column.part02.r01";
  site.write("work/" + missing, noise(1000, 11));
  testsite::makeSfv(site.path("work/long.sfv"), {site.path("work/" + volume), site.path("work/" + missing)});
  site.put(release, "long.sfv", "2");
  std::string message = site.message(release);
  EXPECT_BOXES_72_WIDE(message);
  EXPECT_TRUE(contains(message, crlfLines({framed("RlsName : " + name.substr(0, 54) + "...")}))) << message;
  EXPECT_TRUE(
      contains(message, crlfLines({kMissingNfo, framed("Missing: " + missing.substr(0, 55) + "..."), kFramedBlank})))
      << message;
}

// ---------------------------------------------------------------------------------------------------
// SFV release (ISO section): three volumes a.rar, a.r00, a.r01 of 2000, 3000 and 4000 bytes

class BrenvikSfvMessage : public ::testing::Test {
 protected:
  BrenvikSfvMessage() {
    site.write("work/a.rar", noise(kRarSize, 3));
    site.write("work/a.r00", noise(kR00Size, 4));
    site.write("work/a.r01", noise(kR01Size, 5));
    site.write("work/release.nfo", kNfo);
    testsite::makeSfv(site.path("work/movie.sfv"),
                      {site.path("work/a.rar"), site.path("work/a.r00"), site.path("work/a.r01")});
  }

  void put(const std::string& file, const std::string& eventId, const std::string& user = "alice",
           const std::string& group = "Racers") const {
    site.put(kRelease, file, eventId, user, group);
  }
  std::string message() const { return site.message(kRelease); }

  // The SFV, then the three volumes: a.rar and a.r00 by alice, a.r01 by bob.
  void raceToTheEnd() const {
    put("movie.sfv", "1");
    put("a.rar", "2");
    put("a.r00", "3");
    put("a.r01", "4", "bob", "Couriers");
  }

  // The complete message with `middle` after the race information.
  static std::string completeMessage(const Lines& middle) {
    return raceMessage({"", testsite::kReleaseTop},
                       testsite::raceInfoLines("Some.Movie-GRP", "COMPLETE - [100.0%]", "3/3 files present", "[###]",
                                               testsite::releaseSize(kCompleteTotal.bytes)),
                       middle, kCompleteRacers,
                       {{"Racers", 2, kRarSize + kR00Size, "66.7"}, {"Couriers", 1, kR01Size, "33.3"}}, kCompleteTotal);
  }

  static constexpr std::uint64_t kRarSize = 2000, kR00Size = 3000, kR01Size = 4000;
  // The race at its end, as raceToTheEnd runs it.
  static inline const std::vector<BoxRow> kCompleteRacers{{"alice", 2, kRarSize + kR00Size, "66.7"},
                                                          {"bob", 1, kR01Size, "33.3"}};
  static inline const BoxRow kCompleteTotal{"", 3, kRarSize + kR00Size + kR01Size, "100.0"};
  const std::string kRelease = "ftp/iso/Some.Movie-GRP/";
  MessageSite site;
};

TEST_F(BrenvikSfvMessage, BeforeItsSfvTheFiguresWaitAndTheUploadsAreListedUnchecked) {
  const Lines missingHead{kFramedBlank, testsite::kMissingTitle, testsite::kMissingRule, framed("Missing: [SFV file]"),
                          kMissingNfo};

  put("a.r00", "1");
  EXPECT_EQ(message(), placeholderMessage(testsite::kReleaseTop, "Some.Movie-GRP", kWaitingFigures,
                                          missingHead + Lines{framed("Unchecked: a.r00"), kFramedBlank}));
  EXPECT_BOXES_72_WIDE(message());

  put("a.r01", "2", "bob", "Couriers");
  EXPECT_EQ(message(), placeholderMessage(
                           testsite::kReleaseTop, "Some.Movie-GRP", kWaitingFigures,
                           missingHead + Lines{framed("Unchecked: a.r00"), framed("Unchecked: a.r01"), kFramedBlank}));

  // The SFV tests the waiting volumes and the race starts: 2 of 3, the one volume not there listed.
  put("movie.sfv", "3");
  BoxRow total{"", 2, kR00Size + kR01Size, "66.7"};
  std::vector<BoxRow> racers{{"bob", 1, kR01Size, "33.3"}, {"alice", 1, kR00Size, "33.3"}};
  EXPECT_EQ(message(),
            raceMessage({"", testsite::kReleaseTop},
                        testsite::raceInfoLines("Some.Movie-GRP", "INCOMPLETE - [66.7%]", "2/3 files present", "[##-]",
                                                testsite::releaseSize(kR00Size + kR01Size)),
                        {kFramedBlank, testsite::kMissingTitle, testsite::kMissingRule, kMissingNfo,
                         framed("Missing: a.rar"), kFramedBlank},
                        racers, {{"Couriers", 1, kR01Size, "33.3"}, {"Racers", 1, kR00Size, "33.3"}}, total));
  EXPECT_BOXES_72_WIDE(message());
  expectRaceReplyEnd(site.askReply("3"), testsite::replyRaceBox(racers, total, 6, 2, 3));
}

TEST_F(BrenvikSfvMessage, AfterItsSfvTheMessageCountsToTheEndWithTheNfoExcerptCachedMeanwhile) {
  const Lines missingTop{kFramedBlank, testsite::kMissingTitle, testsite::kMissingRule};

  // The SFV first: nothing to race yet, every entry listed missing, a bar of three empty cells.
  put("movie.sfv", "1");
  const Lines figures{framed("#Files  : 0/3 files present"), framed("Progress: [---]"), kPlaceholderSize};
  const Lines entries{framed("Missing: a.rar"), framed("Missing: a.r00"), framed("Missing: a.r01"), kFramedBlank};
  EXPECT_EQ(message(), placeholderMessage(testsite::kReleaseTop, "Some.Movie-GRP", figures,
                                          missingTop + Lines{kMissingNfo} + entries));
  EXPECT_BOXES_72_WIDE(message());

  // The NFO: its excerpt goes in before the missing files, and the missing-NFO line goes.
  put("release.nfo", "2");
  EXPECT_EQ(site.askReply("2"), "1\r\n\r\n > release.nfo accepted...\r\n > extracting info from NFO file...\r\n\r\n");
  EXPECT_EQ(message(), placeholderMessage(testsite::kReleaseTop, "Some.Movie-GRP", figures,
                                          Lines{kFramedBlank} + kExcerpt +
                                              Lines{testsite::kMissingTitle, testsite::kMissingRule} + entries));
  EXPECT_BOXES_72_WIDE(message());
  EXPECT_EQ(site.read("check/Some.Movie-GRP.nfo"), crlfLines(kExcerpt));

  // 1 of 3: the race takes the excerpt from its cache.
  put("a.r00", "3");
  BoxRow third{"", 1, kR00Size, "33.3"};
  EXPECT_EQ(message(),
            raceMessage({"", testsite::kReleaseTop},
                        testsite::raceInfoLines("Some.Movie-GRP", "INCOMPLETE - [33.3%]", "1/3 files present", "[#--]",
                                                testsite::releaseSize(kR00Size)),
                        Lines{kFramedBlank} + kExcerpt +
                            Lines{testsite::kMissingTitle, testsite::kMissingRule, framed("Missing: a.rar"),
                                  framed("Missing: a.r01"), kFramedBlank},
                        {{"alice", 1, kR00Size, "33.3"}}, {{"Racers", 1, kR00Size, "33.3"}}, third));
  EXPECT_BOXES_72_WIDE(message());
  EXPECT_TRUE(site.exists("check/Some.Movie-GRP.nfo"));
  expectRaceReplyEnd(site.askReply("3"), testsite::replyRaceBox({{"alice", 1, kR00Size, "33.3"}}, third, 3, 1, 3));

  // 3 of 3: nothing missing any more; record and cache go. A read-only .message is replaced all the same.
  put("a.r01", "4", "bob", "Couriers");
  std::filesystem::permissions(site.path(kRelease + ".message"), std::filesystem::perms::owner_read);
  put("a.rar", "5");
  EXPECT_EQ(message(),
            completeMessage(Lines{kFramedBlank} + kExcerpt +
                            Lines{testsite::kMissingTitle, testsite::kMissingRule, framed("[none]"), kFramedBlank}));
  EXPECT_BOXES_72_WIDE(message());
  EXPECT_FALSE(site.exists("check/Some.Movie-GRP.nfo"));
  EXPECT_FALSE(site.exists("check/Some.Movie-GRP.crc"));
  expectRaceReplyEnd(site.askReply("5"), testsite::replyRaceBox(kCompleteRacers, kCompleteTotal, 10, 3, 3));
}

TEST_F(BrenvikSfvMessage, AnNfoFirstGetsAShortMessageAndItsExcerptShowsAboveTheUncheckedUploads) {
  put("release.nfo", "1");
  EXPECT_EQ(message(), nfoOnlyMessage("Some.Movie-GRP", kExcerpt));
  EXPECT_BOXES_72_WIDE(message());
  EXPECT_EQ(site.read("check/Some.Movie-GRP.nfo"), crlfLines(kExcerpt));

  put("a.r00", "2");
  EXPECT_EQ(message(),
            placeholderMessage(testsite::kReleaseTop, "Some.Movie-GRP", kWaitingFigures,
                               Lines{kFramedBlank} + kExcerpt +
                                   Lines{testsite::kMissingTitle, testsite::kMissingRule, framed("Missing: [SFV file]"),
                                         framed("Unchecked: a.r00"), kFramedBlank}));
  EXPECT_BOXES_72_WIDE(message());
}

TEST_F(BrenvikSfvMessage, AnNfoAfterTheLastVolumeTakesTheMissingNfoLinesPlace) {
  raceToTheEnd();
  const Lines missingTop{kFramedBlank, testsite::kMissingTitle, testsite::kMissingRule};
  ASSERT_EQ(message(), completeMessage(missingTop + Lines{kMissingNfo, kFramedBlank}));

  // The message is completed in place: excerpt above the missing files, "[none]" for the NFO line.
  put("release.nfo", "5");
  EXPECT_EQ(message(),
            completeMessage(Lines{kFramedBlank} + kExcerpt +
                            Lines{testsite::kMissingTitle, testsite::kMissingRule, framed("[none]"), kFramedBlank}));
  EXPECT_BOXES_72_WIDE(message());
}

TEST_F(BrenvikSfvMessage, UploadsIntoTheCompletedReleaseSkipTheRace) {
  raceToTheEnd();
  const std::string complete = message();
  ASSERT_TRUE(contains(complete, framed("Status  : COMPLETE - [100.0%]"))) << complete;
  const std::string announced = site.announced();
  site.write("work/late.r05", noise(500, 6));

  struct Case {
    const char* name;
    std::string file;
    std::string checkLines;  // the reply between "1" and the skip notice
  };
  const std::vector<Case> cases{
      {"a volume the SFV lists, sent again", "a.r00",
       " > a.r00 accepted...\r\n > movie.sfv loaded...\r\n > CRC check... file is GOOD...\r\n\r\n"},
      {"a file the SFV does not list", "late.r05", " > late.r05 accepted...\r\n > movie.sfv loaded...\r\n\r\n"},
      {"the SFV sent again", "movie.sfv", " > movie.sfv accepted...\r\n"},
  };
  int event = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string eventId = std::to_string(++event);
    put(c.file, eventId, "carol", "Latecomers");
    EXPECT_EQ(site.askReply(eventId),
              "1\r\n\r\n" + c.checkLines + "   Release already complete... skipping race...\r\n\r\n");
    EXPECT_EQ(message(), complete);
    EXPECT_FALSE(site.exists("check/Some.Movie-GRP.crc")) << "the upload is not counted";
    EXPECT_EQ(site.announced(), announced);
  }
}

// ---------------------------------------------------------------------------------------------------
// MP3 release: the MUSIC box with the uploaded file's stream and tag values

TEST(BrenvikMessage, Mp3ReleaseShowsTheMusicBoxOfTheUploadedFile) {
  MessageSite site;
  const std::string release = "ftp/mp3/Some_Artist-Some_Album-2026-GRP/";
  testsite::makeMp3AtBitRate(site.path("work/01-some_artist-first.mp3"),
                             {"First", "Some Artist", "Some Album", "2026", "Rock"}, 128, 1);
  testsite::makeMp3AtBitRate(site.path("work/02-some_artist-second.mp3"),
                             {"Second", "Some Artist", "Some Album", "2026", "Rock"}, 128, 2);
  testsite::makeSfv(site.path("work/00-some_artist-some_album.sfv"),
                    {site.path("work/01-some_artist-first.mp3"), site.path("work/02-some_artist-second.mp3")});
  const std::string name = "Some_Artist-Some_Album-2026-GRP";

  // The SFV first: the placeholder has the MUSIC box top already.
  site.put(release, "00-some_artist-some_album.sfv", "1", "bob", "Couriers");
  EXPECT_EQ(site.message(release),
            placeholderMessage(testsite::kMusicTop, name,
                               {framed("#Files  : 0/2 files present"), framed("Progress: [--]"), kPlaceholderSize},
                               {kFramedBlank, testsite::kMissingTitle, testsite::kMissingRule, kMissingNfo,
                                framed("Missing: 01-some_artist-first.mp3"),
                                framed("Missing: 02-some_artist-second.mp3"), kFramedBlank}));
  EXPECT_BOXES_72_WIDE(site.message(release));

  const std::string stream = "MPEG 1 Layer III, Joint Stereo, 128kbps, 44100";
  const Lines musicHead{"",
                        testsite::kMusicTop,
                        " | " + std::string(65 - stream.size(), ' ') + stream + "Hz |",
                        framed("ID3v1 Tag from .MP3 file"),
                        framed("------------------------"),
                        framed("Artist  : Some Artist"),
                        framed("Album   : Some Album"),
                        framed("Year    : 2026"),
                        framed("Genre   : Rock")};

  site.put(release, "01-some_artist-first.mp3", "2");
  std::uint64_t first = site.size(release + "01-some_artist-first.mp3");
  BoxRow half{"", 1, first, "50.0"};
  EXPECT_EQ(site.message(release),
            raceMessage(musicHead,
                        testsite::raceInfoLines(name, "INCOMPLETE - [50.0%]", "1/2 files present", "[#-]",
                                                testsite::releaseSize(first)),
                        {kFramedBlank, testsite::kMissingTitle, testsite::kMissingRule, kMissingNfo,
                         framed("Missing: 02-some_artist-second.mp3"), kFramedBlank},
                        {{"alice", 1, first, "50.0"}}, {{"Racers", 1, first, "50.0"}}, half));
  EXPECT_BOXES_72_WIDE(site.message(release));
  expectRaceReplyEnd(site.askReply("2"), testsite::replyRaceBox({{"alice", 1, first, "50.0"}}, half, 5, 1, 2));

  site.put(release, "02-some_artist-second.mp3", "3", "bob", "Couriers");
  std::uint64_t second = site.size(release + "02-some_artist-second.mp3");
  BoxRow whole{"", 2, first + second, "100.0"};
  // Equal sizes keep the record's sorted order: alice before bob, Couriers before Racers.
  std::vector<BoxRow> racers{{"alice", 1, first, "50.0"}, {"bob", 1, second, "50.0"}};
  if (first < second) std::swap(racers[0], racers[1]);
  std::vector<BoxRow> groups{{"Racers", 1, first, "50.0"}, {"Couriers", 1, second, "50.0"}};
  if (second >= first) std::swap(groups[0], groups[1]);
  EXPECT_EQ(site.message(release),
            raceMessage(musicHead,
                        testsite::raceInfoLines(name, "COMPLETE - [100.0%]", "2/2 files present", "[##]",
                                                testsite::releaseSize(first + second)),
                        {kFramedBlank, testsite::kMissingTitle, testsite::kMissingRule, kMissingNfo, kFramedBlank},
                        racers, groups, whole));
  EXPECT_BOXES_72_WIDE(site.message(release));
}

// ---------------------------------------------------------------------------------------------------
// An NFO uploaded into a release with part folders

TEST(BrenvikMessage, NfoOfAPartedReleaseGoesOnceIntoEachPartFolderMessage) {
  MessageSite site;
  const std::string release = "ftp/iso/Big.Movie-GRP/";
  site.write("work/big.nfo", kNfo);
  // CD1 and CD2 are part folders (multidir names them); Sample is not, so it takes no NFO from above.
  int event = 0;
  for (const std::string part : {"CD1", "CD2", "Sample"}) {
    std::string prefix = brenvik::lowerCase(part);
    site.write("work/" + prefix + ".r00", noise(1000, 7));
    site.write("work/" + prefix + ".r01", noise(1000, 8));
    testsite::makeSfv(site.path("work/" + prefix + ".sfv"),
                      {site.path("work/" + prefix + ".r00"), site.path("work/" + prefix + ".r01")});
    site.put(release + part + "/", prefix + ".sfv", std::to_string(++event));
  }
  auto partMessage = [&](const std::string& part, const Lines& beforeMissing, const Lines& missingNfo) {
    std::string prefix = brenvik::lowerCase(part);
    return placeholderMessage(
        testsite::kReleaseTop, "Big.Movie-GRP/" + part,
        {framed("#Files  : 0/2 files present"), framed("Progress: [--]"), kPlaceholderSize},
        Lines{kFramedBlank} + beforeMissing + Lines{testsite::kMissingTitle, testsite::kMissingRule} + missingNfo +
            Lines{framed("Missing: " + prefix + ".r00"), framed("Missing: " + prefix + ".r01"), kFramedBlank});
  };
  const std::string sample = site.message(release + "Sample/");
  ASSERT_EQ(sample, partMessage("Sample", {}, {kMissingNfo}));

  // The release folder has no .message: a short one is written for it, then the parts get the excerpt.
  site.put(release, "big.nfo", "10");
  const std::string releaseMessage = nfoOnlyMessage("Big.Movie-GRP", kExcerpt);
  EXPECT_EQ(site.message(release), releaseMessage);
  EXPECT_BOXES_72_WIDE(site.message(release));
  for (const std::string part : {"CD1", "CD2"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(site.message(release + part + "/"), partMessage(part, kExcerpt, {}));
    EXPECT_BOXES_72_WIDE(site.message(release + part + "/"));
  }
  EXPECT_EQ(site.message(release + "Sample/"), sample);
  EXPECT_EQ(site.askReply("10"), "1\r\n\r\n > big.nfo accepted...\r\n > extracting info from NFO file...\r\n\r\n")
      << "the user is told once, not once per folder";

  // The same NFO again: the release folder's message holds the excerpt already and stays as it is.
  site.put(release, "big.nfo", "11");
  EXPECT_EQ(site.message(release), releaseMessage);
  for (const std::string part : {"CD1", "CD2"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(occurrences(site.message(release + part + "/"), "Excerpt from .NFO file"), 1u);
    EXPECT_EQ(site.message(release + part + "/"), partMessage(part, kExcerpt, {}));
  }

  // A race in a part folder finds the NFO above it and shows its excerpt once.
  site.put(release + "CD1/", "cd1.r00", "12");
  std::string raced = site.message(release + "CD1/");
  EXPECT_EQ(occurrences(raced, "Excerpt from .NFO file"), 1u) << raced;
  EXPECT_TRUE(contains(
      raced, crlfLines(kExcerpt + Lines{testsite::kMissingTitle, testsite::kMissingRule, framed("Missing: cd1.r01")})))
      << raced;
  EXPECT_EQ(site.read("check/Big.Movie-GRP-CD1.nfo"), crlfLines(kExcerpt));
}

}  // namespace
