#include "platform/ini_store.h"

#include "platform/file_system.h"
#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

namespace {

using platform::IniStore;

// LF and CR LF lines mixed, comments, names in several letter cases, a repeated section.
const char* const kSample =
    "; written by hand\r\n"
    "[Script]\r\n"
    "scriptPath = C:/bin/ \r\n"
    "#tempCheck=commented\n"
    "tempCheck=C:/tmp/\n"
    "deleteBadFiles=1\r\n"
    "deleteBadFiles=2\r\n"
    "empty=\r\n"
    "pattern=a=b\r\n"
    "\r\n"
    "[ NEWDAY ]\r\n"
    "Daylength=4\r\n"
    "[script]\r\n"
    "lateKey=late\r\n";

TEST(IniStore, ReadsCaseInsensitivelyWithDefaults) {
  testsite::TemporarySite site;
  site.write("a.ini", kSample);
  IniStore ini;
  ASSERT_TRUE(ini.load(site.path("a.ini")));
  EXPECT_TRUE(ini.loaded());

  struct Case {
    const char* section;
    const char* key;
    const char* defaultValue;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"SCRIPT", "SCRIPTPATH", "", "C:/bin/ "},  // leading blanks dropped, trailing blank kept
      {"script", "tempCheck", "", "C:/tmp/"},    // the comment above it is no key
      {"SCRIPT", "deleteBadFiles", "", "1"},     // the first of two wins
      {"SCRIPT", "empty", "dflt", ""},           // present but empty: no default
      {"SCRIPT", "pattern", "", "a=b"},          // only the first "=" splits
      {"newday", "daylength", "", "4"},          // blanks inside the brackets
      {"SCRIPT", "lateKey", "", "late"},         // the section's second part
      {"SCRIPT", "Daylength", "none", "none"},   // key of another section
      {"MISSING", "scriptPath", "none", "none"},
      {"SCRIPT", "missing", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.read(c.section, c.key, c.defaultValue), c.expected) << c.section << "/" << c.key;
  }
}

// A byte-order mark before the first section is no part of its name; the file keeps it on a write.
TEST(IniStore, ByteOrderMarkBeforeTheFirstSection) {
  testsite::TemporarySite site;
  site.write("bom.ini", "\xEF\xBB\xBF[TOLMAR]\r\nraidenPath=/srv/raiden/\r\n[PATHS]\r\nnbPaths=1\r\n");
  IniStore ini;
  ASSERT_TRUE(ini.load(site.path("bom.ini")));
  EXPECT_EQ(ini.read("TOLMAR", "raidenPath"), "/srv/raiden/");
  EXPECT_EQ(ini.read("PATHS", "nbPaths"), "1");
  ASSERT_TRUE(ini.write("TOLMAR", "userFileName", "users"));
  EXPECT_EQ(site.read("bom.ini"),
            "\xEF\xBB\xBF[TOLMAR]\r\nraidenPath=/srv/raiden/\r\nuserFileName=users\r\n[PATHS]\r\nnbPaths=1\r\n");
}

// A view of a file reads every key of the sections it was loaded with as the store reads it: the
// sample's cases, a byte-order mark, keys before any section, a last line without its end (a CR there
// kept), blanks around names, a section or key name that ends where another begins, a section name
// that holds byte 0 (the store joins section and key at that byte). A key of another section, or of a
// file that is not there, reads as the default.
TEST(IniView, ReadsTheKeysOfItsSectionsAsTheStoreReadsThem) {
  using namespace std::string_view_literals;
  testsite::TemporarySite site;
  const std::vector<std::pair<std::string_view, std::string_view>> asked = {
      {"SCRIPT", "SCRIPTPATH"}, {"script", "tempCheck"}, {"SCRIPT", "deleteBadFiles"}, {"SCRIPT", "empty"},
      {"SCRIPT", "pattern"},    {"newday", "daylength"}, {"SCRIPT", "lateKey"},        {"SCRIPT", "Daylength"},
      {"", "early"},            {"TOLMAR", "raidenPath"}, {"A", "BC"},                  {"AB", "C"},
      {"last", "key"},          {"", ""},                 {"A", "B\0C"sv},             {"PATHS", "nbPaths"}};
  const std::string_view sections[] = {"Script", "NEWDAY", "", "tolmar", "a", "ab", "LAST", "paths"};
  const std::string files[] = {
      kSample,
      "\xEF\xBB\xBF[TOLMAR]\r\nraidenPath=/srv/raiden/\r\n[PATHS]\r\nnbPaths=1\r\n",
      "early=before any section\r\n[ A ]\r\n  BC  =  one \r\n[AB]\nC=two\n[last]\nkey=end\r",
      "[SCRIPT]\nempty\n=no key\n[script\nscriptPath=x\n[]\n=blank\n",
      std::string("[A\0B]\nC=across\n[A]\nB\0C=own\n", 27),
      "",
  };
  for (const std::string& text : files) {
    site.write("a.ini", text);
    IniStore store;
    platform::IniView view;
    ASSERT_TRUE(store.load(site.path("a.ini")));
    ASSERT_TRUE(view.load(site.path("a.ini"), sections));
    for (const auto& [section, key] : asked) {
      EXPECT_EQ(view.read(section, key, "\x01none"), store.read(section, key, "\x01none"))
          << ::testing::PrintToString(text) << " " << section << "/" << ::testing::PrintToString(std::string(key));
    }
  }
  site.write("a.ini", kSample);
  platform::IniView some;
  const std::string_view newday[] = {"NEWDAY"};
  ASSERT_TRUE(some.load(site.path("a.ini"), newday));
  EXPECT_EQ(some.read("NEWDAY", "Daylength"), "4");
  EXPECT_EQ(some.read("SCRIPT", "tempCheck", "none"), "none");
  EXPECT_EQ(platform::IniView().read("SCRIPT", "tempCheck", "none"), "none");
  platform::IniView missing;
  EXPECT_FALSE(missing.load(site.path("missing.ini"), sections));
  EXPECT_EQ(missing.read("SCRIPT", "tempCheck", "none"), "none");
}

// Every key of a large file is read in time proportional to the file, not to keys times lines: a hook
// reads all [PATHS] entries on every event.
TEST(IniStore, ReadingEveryKeyOfALargeFileStaysQuick) {
  constexpr int kEntries = 32767;
  // Reading them one line at a time per key took many seconds; an index takes milliseconds.
  constexpr auto kGenerousBound = std::chrono::seconds(3);
  std::string text = "[PATHS]\r\nnbPaths=" + std::to_string(kEntries) + "\r\n";
  for (int n = 1; n <= kEntries; ++n) text += "Path" + std::to_string(n) + "=/srv/site/s" + std::to_string(n) + "/|/s|S|2|1|0|\r\n";
  testsite::TemporarySite site;
  site.write("big.ini", text);
  IniStore ini;
  ASSERT_TRUE(ini.load(site.path("big.ini")));
  auto start = std::chrono::steady_clock::now();
  for (int n = 1; n <= kEntries; ++n) {
    ASSERT_EQ(ini.read("paths", "PATH" + std::to_string(n)), "/srv/site/s" + std::to_string(n) + "/|/s|S|2|1|0|");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, kGenerousBound);
}

TEST(IniStore, MissingFileReadsDefaultsAndIsCreatedByWrite) {
  testsite::TemporarySite site;
  IniStore ini;
  EXPECT_FALSE(ini.load(site.path("new.ini")));
  EXPECT_FALSE(ini.loaded());
  EXPECT_EQ(ini.read("A", "k", "d"), "d");
  ASSERT_TRUE(ini.write("A", "k", "v"));
  EXPECT_EQ(site.read("new.ini"), "[A]\r\nk=v\r\n");
  EXPECT_EQ(ini.read("a", "K"), "v");

  IniStore never;
  EXPECT_FALSE(never.write("A", "k", "v"));  // no path to write to
}

TEST(IniStore, WriteChangesOnlyItsKey) {
  struct Case {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"replaces in place, other case", "; c\r\n[A]\r\nk=old\r\nz=1\r\n[B]\r\nk=b\r\n", "a", "K",
       "; c\r\n[A]\r\nK=new\r\nz=1\r\n[B]\r\nk=b\r\n"},
      {"LF lines keep their LF, a last line without end keeps none", "[A]\nk=old\n[B]\nk=b", "A", "k",
       "[A]\nk=new\n[B]\nk=b"},
      {"a new key after a last line without end gives that line one", "[A]\nx=1", "A", "k", "[A]\nx=1\r\nk=new\r\n"},
      {"new key after the section's last line, before the blank", "[A]\r\nx=1\r\n;note\r\n\r\n[B]\r\ny=2\r\n", "A", "k",
       "[A]\r\nx=1\r\n;note\r\nk=new\r\n\r\n[B]\r\ny=2\r\n"},
      {"commented key is not the key", "[A]\r\n;k=old\r\n", "A", "k", "[A]\r\n;k=old\r\nk=new\r\n"},
      {"new section at the end", "[A]\r\nx=1\r\n", "B", "k", "[A]\r\nx=1\r\n[B]\r\nk=new\r\n"},
      {"key of the same name in another section stays", "[B]\r\nk=b\r\n[A]\r\n", "A", "k",
       "[B]\r\nk=b\r\n[A]\r\nk=new\r\n"},
      {"key in the second part of a repeated section", "[A]\r\nx=1\r\n[B]\r\n[A]\r\nk=old\r\n", "A", "k",
       "[A]\r\nx=1\r\n[B]\r\n[A]\r\nk=new\r\n"},
      {"blank lines kept", "\r\n[A]\r\n\r\nk=old\r\n\r\n", "A", "k", "\r\n[A]\r\n\r\nk=new\r\n\r\n"},
  };
  for (const auto& c : cases) {
    testsite::TemporarySite site;
    site.write("a.ini", c.before);
    IniStore ini;
    ini.load(site.path("a.ini"));
    ASSERT_TRUE(ini.write(c.section, c.key, "new")) << c.name;
    EXPECT_EQ(site.read("a.ini"), c.expected) << c.name;
    EXPECT_EQ(ini.read(c.section, c.key), "new") << c.name;
    IniStore again;
    again.load(site.path("a.ini"));
    EXPECT_EQ(again.read(c.section, c.key), "new") << c.name;
    EXPECT_EQ(platform::fs::listFiles(site.root())->size(), 1u) << c.name << ": a temporary file was left";
  }
}

// A server's own file: spacing, tabs, comments, mixed line ends, 8-bit bytes and a last line without
// an end. Setting keys of our own must leave every other byte as it was.
TEST(IniStore, WritesKeepEveryLineTheyDoNotOwnByteForByte) {
  const std::string foreign =
      "\xEF\xBB\xBF; server file\r\n"
      "[FTPD]\r\n"
      "  PORT = 21 \t\r\n"
      "onFileUploaded=old\n"
      "; onFileUploaded=commented\r\n"
      "Name=Caf\xE9 \"x\" [y] $z\r\n"
      "\r\n"
      "\tINDENTED\t=\tv\r\n"
      "[OTHER]\n"
      "k=1\n"
      "no equals sign here\r\n"
      "last=line";
  testsite::TemporarySite site;
  site.write("server.ini", foreign);
  IniStore ini;
  ini.load(site.path("server.ini"));
  ASSERT_TRUE(ini.write({{"FTPD", "onFileUploaded", "new"}, {"FTPD", "DIRMSG", "1"}, {"NEW", "a", "b\r\nc"}}));
  EXPECT_EQ(site.read("server.ini"),
            "\xEF\xBB\xBF; server file\r\n"
            "[FTPD]\r\n"
            "  PORT = 21 \t\r\n"
            "onFileUploaded=new\n"
            "; onFileUploaded=commented\r\n"
            "Name=Caf\xE9 \"x\" [y] $z\r\n"
            "\r\n"
            "\tINDENTED\t=\tv\r\n"
            "DIRMSG=1\r\n"
            "[OTHER]\n"
            "k=1\n"
            "no equals sign here\r\n"
            "last=line\r\n"
            "[NEW]\r\n"
            "a=bc\r\n");  // a line break inside a value cannot start a line of its own

  // Setting the same keys again changes nothing and adds no second key.
  const std::string once = site.read("server.ini");
  ASSERT_TRUE(ini.write({{"FTPD", "onFileUploaded", "new"}, {"FTPD", "DIRMSG", "1"}, {"NEW", "a", "bc"}}));
  EXPECT_EQ(site.read("server.ini"), once);
}

TEST(IniStore, ManyKeysReachTheFileTogetherWithTheRequestedRights) {
  testsite::TemporarySite site;
  site.write("secret.ini", "[A]\r\nold=1\r\n");
  ASSERT_EQ(::chmod(site.path("secret.ini").c_str(), 0644), 0);
  IniStore ini;
  ini.load(site.path("secret.ini"));
  ASSERT_TRUE(ini.write({{"A", "k", "v"}, {"B", "password", "p"}}, 0600));
  EXPECT_EQ(site.read("secret.ini"), "[A]\r\nold=1\r\nk=v\r\n[B]\r\npassword=p\r\n");
  struct stat info{};
  ASSERT_EQ(::stat(site.path("secret.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // Without a mode the file keeps the rights it has.
  ASSERT_EQ(::chmod(site.path("secret.ini").c_str(), 0640), 0);
  ASSERT_TRUE(ini.write("A", "k", "w"));
  ASSERT_EQ(::stat(site.path("secret.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // A file that cannot be replaced keeps every old byte: none of the keys is written.
  IniStore nowhere;
  nowhere.load(site.path("no/such/folder/x.ini"));
  EXPECT_FALSE(nowhere.write({{"A", "k", "v"}}));
  EXPECT_FALSE(site.exists("no/such/folder/x.ini"));
}

TEST(IniStore, ConcurrentWritersKeepEachOthersKeys) {
  testsite::TemporarySite site;
  site.write("a.ini", "[A]\r\n");
  const std::string path = site.path("a.ini");
  constexpr int kWriters = 6, kKeys = 15;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      IniStore ini;  // loaded before the others wrote: write must work on the file as it is now
      ini.load(path);
      for (int k = 0; k < kKeys; ++k) ini.write("A", "w" + std::to_string(w) + "k" + std::to_string(k), "v");
    });
  }
  for (auto& writer : writers) writer.join();
  IniStore ini;
  ini.load(path);
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) {
      EXPECT_EQ(ini.read("A", "w" + std::to_string(w) + "k" + std::to_string(k)), "v") << w << "/" << k;
    }
  }
}

}  // namespace
