/*
 * Tests the release label helpers against fixed texts and a temporary folder: how the disk total
 * is read from DIZ notations, which DIZ name wins when several exist, the RAR method labels and
 * which uploads get one, how tag reader results become the MP3 detail texts, and how those texts
 * build the MP3 label. Most tests are case tables whose rows are traced by name, so a failure
 * names the row that broke.
 */
#include "race/archive_labels.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The rows pin which notation is read when several could match, how leading zeros and a lower-case
// o are read ("5o" gives "50"), that an unreadable total in a notation gives "0" rather than a
// later notation, and that a text with no notation counts as one disk.
TEST(DiskCountTest, ReadsTheNotationsOfReleaseDescriptions) {
  struct Case {
    const char* name;
    std::string dizText;
    std::string total;
  };
  const std::vector<Case> cases = {
      {"[01/15] by the first notation", "Cool Tool v1.0 [01/15]\r\n", "15"},
      {"01x05 then a blank: leading zero dropped", "Disk 01x05 \r\n", "5"},
      {"backslash separator", "(03\\12)", "12"},
      {"(01/xx): unreadable total gives 0", "Some App (01/xx)\r\n", "0"},
      {"[xx/xx]: unreadable total gives 0", " [xx/xx] ", "0"},
      {"o5: a lower-case o before the digit is dropped", " 01/o5 ", "5"},
      {"5o: a lower-case o after the digit is a zero", " 01/5o ", "50"},
      {"O5: an upper-case O is not corrected", " 01/O5 ", "0"},
      {"[1/4] at the very beginning, second notation", "[1/4] Cool Tool", "4"},
      {"[xx/4] by the second notation", "Game [xx/4]", "4"},
      {"[x/12] with a blank before, first notation", "Disks: [x/12] ", "12"},
      {" x/12 by the third notation", "Disks x/12 here", "12"},
      {"no notation at all gives one disk", "A fine release\r\nEnjoy\r\n", "1"},
      {"empty text gives one disk", "", "1"},
      {"first notation wins over later ones", "[01/03] and [01/09]", "3"},
      {"letters around are no notation", "abc01/15def", "1"},
  };
  for (const auto& c : cases) {
    // The trace puts the row name into any failure message of the expectation below it.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(race::diskCount(c.dizText), c.total);
  }
}

// The names are written in the reverse of their order in kDizFileNames, so each new file ranks
// higher and must take over: nothing, then fileid.diz, file-id.diz and file_id.diz in turn.
TEST(DizLookupTest, TakesTheFirstNameThatExists) {
  testsite::TemporaryFolder folder;
  EXPECT_FALSE(race::findDizFile(folder.root()).has_value());
  folder.write("fileid.diz", "[01/02]");
  EXPECT_EQ(race::findDizFile(folder.root()), folder.path("fileid.diz"));
  folder.write("file-id.diz", "[01/03]");
  EXPECT_EQ(race::findDizFile(folder.root()), folder.path("file-id.diz"));
  folder.write("file_id.diz", "[01/04]");
  EXPECT_EQ(race::findDizFile(folder.root()), folder.path("file_id.diz"));
  // A folder by the name is no description.
  testsite::TemporaryFolder other;
  // Only the name exists here, as a folder; the lookup must want a file, not any entry by that
  // name.
  other.makeFolder("file_id.diz");
  EXPECT_FALSE(race::findDizFile(other.root()).has_value());
}

TEST(CompressionLabelTest, NamesEachRarMethod) {
  // 0x30 to 0x35 are the six methods; 0 and 0x36, outside that range, must give the empty text.
  const std::vector<std::pair<int, std::string>> cases = {
      {0x30, "- STORE "}, {0x31, "- FASTEST "}, {0x32, "- FAST "}, {0x33, "- NORMAL "},
      {0x34, "- GOOD "},  {0x35, "- BEST "},    {0, ""},          {0x36, ""},
  };
  for (const auto& [method, label] : cases) EXPECT_EQ(race::compressionLabel(method), label) << method;
}

TEST(CompressionLabelTest, LabelsOnlyRarUploads) {
  // A RAR 4 volume whose first file was packed with normal compression.
  const std::string normalRar(
      "\x52\x61\x72\x21\x1A\x07\x00\xCF\x90\x73\x00\x00\x0D\x00\x00\x00\x00\x00\x00\x00\x30\xFA\x74\x00\x80\x25\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x1D\x33\x05\x00\x20\x00\x00\x00\x61\x2E"
      "\x69\x73\x6F",
      57);
  testsite::TemporaryFolder folder;
  folder.write("release.r00", normalRar);
  // The same archive bytes under an .sfv name show that the extension alone rules out SFV, NFO and
  // MP3 uploads, in any letter case (".sfv", ".Mp3").
  folder.write("release.sfv", normalRar);
  folder.write("image.iso", "not an archive");
  EXPECT_EQ(race::uploadCompressionLabel(folder.path("release.r00"), ".R00"), "- NORMAL ");
  EXPECT_EQ(race::uploadCompressionLabel(folder.path("release.sfv"), ".sfv"), "");
  EXPECT_EQ(race::uploadCompressionLabel(folder.path("release.sfv"), ".NFO"), "");
  EXPECT_EQ(race::uploadCompressionLabel(folder.path("release.sfv"), ".Mp3"), "");
  // Not readable as an archive, so an .ISO upload gets no label either.
  EXPECT_EQ(race::uploadCompressionLabel(folder.path("image.iso"), ".ISO"), "");
}

TEST(Mp3DetailsTest, TextsFromTheTagReader) {
  struct Case {
    const char* name;
    std::optional<platform::Mp3Info> info;
    std::string genre, year, bitRate;
  };
  platform::Mp3Info full;
  full.genre = "Rock";
  full.year = "2024";
  full.bitRate = 192000;
  platform::Mp3Info bare;  // no genre, no year, bit rate 1
  platform::Mp3Info odd;
  odd.genre = "Trance";
  // "MMXXIV" is no number, so the year becomes "no year"; 128999 bit/s gives "128" because the
  // rate is cut to whole kbit/s, not rounded.
  odd.year = "MMXXIV";
  odd.bitRate = 128999;
  const std::vector<Case> cases = {
      {"a file the reader could not read", std::nullopt, "no genre", "no year", "unknown "},
      {"full tag", full, "Rock", "2024", "192"},
      {"nothing in the tag", bare, "no genre", "no year", "unknown "},
      {"year no number, bit rate cut to whole kbit/s", odd, "Trance", "no year", "128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    race::RaceState state;
    // Preset to "stale" so each row proves all three texts are written, the unread file included.
    state.mp3Genre = state.mp3Year = state.mp3BitRate = "stale";
    state.mp3Info = c.info;
    race::setMp3Details(state);
    EXPECT_EQ(state.mp3Genre, c.genre);
    EXPECT_EQ(state.mp3Year, c.year);
    EXPECT_EQ(state.mp3BitRate, c.bitRate);
  }
}

TEST(Mp3LabelTest, BuildsTheLabelFromTheDetails) {
  struct Case {
    const char* name;
    std::string genre, year, bitRate, label;
  };
  // The rows pin that "no year" leaves the year out while "no genre" is upper-cased into the
  // label, that the " - " before the bit rate needs a genre or year before it, and that a "/" in
  // the genre becomes "-" and CR and LF are dropped.
  const std::vector<Case> cases = {
      {"genre, year and bit rate", "Rock", "2024", "192", "- ROCK 2024 - 192KBPS "},
      {"nothing the reader knew", "no genre", "no year", "unknown ", "- NO GENRE - unknown KBPS "},
      {"upload that is no MP3", "", "", "", "-  "},
      {"bit rate alone: no second dash", "", "", "320", "- 320KBPS "},
      {"genre without bit rate", "Jazz", "1999", "", "- JAZZ 1999 "},
      {"year alone", "", "1999", "", "-  1999 "},
      {"a slash in the genre adds no folder level", "AC/DC Tribute", "", "128", "- AC-DC TRIBUTE - 128KBPS "},
      {"line breaks in the genre are dropped", "Pop\r\nRock", "", "128", "- POPROCK - 128KBPS "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(race::mp3Label(c.genre, c.year, c.bitRate), c.label);
  }
}

}  // namespace
