#include "release_commands/directory_search.h"
#include "tests/support/tolmar_site.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

namespace {

using testsite::SiteCaller;
using testsite::TolmarSite;

// The local moment `hours` and a half ago as search.cache stores it: the age the answer shows in whole
// hours stays the same however the clock moves (or is stepped) by less than half an hour meanwhile.
std::string hoursAgo(int hours) {
  std::time_t when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(hours) -
                                                          std::chrono::minutes(30));
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

const std::string kHeader =
    " Doing case-insensitive search for 'myth':\r\n (Values displayed after dir names are Files/Megs/Age)\r\n";

// The whole answer, compared as text up to the timer's seconds, which alone are matched as a pattern
// (a pattern of the whole answer would make the matcher recurse once per character of a long list).
void expectAnswer(const std::string& answer, const std::string& hits, const std::string& closing) {
  const std::string fixed = kHeader + hits + "\r\n " + closing + " (checks in ";
  EXPECT_EQ(answer.substr(0, fixed.size()), fixed);
  const std::string timer = answer.size() > fixed.size() ? answer.substr(fixed.size()) : "";
  EXPECT_TRUE(std::regex_match(timer, std::regex(R"([0-9]+(\.[0-9]+)?s\)\.\r\n)"))) << answer;
}

class TolmarSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sections: apps for every level, mp3 for super users and root only.
    site.setting("PATHS", "Path2", site.path("ftp/mp3") + "|/mp3|MP3|1|1|0");
    site.write("ftp/apps/Some.MYTH.App-GRP/a.zip", std::string(999000, 'a'));
    site.write("ftp/apps/Some.MYTH.App-GRP/.message", std::string(999, 'm'));
    site.write("ftp/apps/Some.MYTH.App-GRP/.raidenftpd.acl", std::string(5000, 'r'));
    site.write("ftp/mp3/Myth.Album-GRP/01.mp3", std::string(600000, 'x'));
    site.write("ftp/mp3/Myth.Album-GRP/CD2/02.mp3", std::string(400000, 'y'));
    site.write("ftp/apps/Other.App/b.zip", "b");
    site.write("ftp/mp3/Myth.Secret/c.mp3", "c");
    site.write("outside/Myth.Outside/d.zip", "d");
    site.write("ftp/apps/Myth.Bad.Date/e.zip", "e");
    site.write("ftp/apps/Myth.Bad.Month/f.zip", "f");
    site.write("tolmar/search.cache",
               "0|Some.MYTH.App-GRP|" + hoursAgo(53) + "\r\n"
               "  1|Myth.Album-GRP|" + hoursAgo(72) + "  \r\n"
               "\r\n"
               "0|Other.App|" + hoursAgo(1) + "\r\n"
               "0|..\\mp3\\Myth.Secret|" + hoursAgo(1) + "\r\n"
               "0|../../outside/Myth.Outside|" + hoursAgo(1) + "\r\n"
               "0|/outside/Myth.Outside|" + hoursAgo(1) + "\r\n"
               "5|Myth.Out.Of.Table|" + hoursAgo(1) + "\r\n"
               "0|Myth.Gone|" + hoursAgo(1) + "\r\n"
               "0|Myth.Bad.Date|yesterday\r\n"
               "0|Myth.Bad.Month|260/1/2026\r\n"
               "0|Myth.Short\r\n");
  }
  std::string search(const std::string& text, const std::string& level) const {
    SiteCaller caller;
    caller.level = level;
    return site.siteCommand("SEARCH " + text, caller);
  }
  TolmarSite site;
};

TEST_F(TolmarSearchTest, HitsByLevelWithFilesSizeAndAge) {
  expectAnswer(search("myth", "1"),
               " /apps/Some.MYTH.App-GRP (1F/977KB/2d 5h)\r\n /mp3/Myth.Album-GRP (1F/0.95MB/3d 0h)\r\n",
               "2 directories found");
  expectAnswer(search("myth more words", "2"), " /apps/Some.MYTH.App-GRP (1F/977KB/2d 5h)\r\n", "1 directory found");
  EXPECT_EQ(site.lastRun().err, "");
  std::string none = search("nothing", "2");
  EXPECT_TRUE(std::regex_match(none, std::regex(".*'nothing':\r\n.*\r\n\r\n 0 directory found \\(checks in [0-9.]+s\\)\\.\r\n")))
      << none;
}

TEST_F(TolmarSearchTest, SyntaxAndCacheProblems) {
  EXPECT_EQ(site.siteCommand("SEARCH"), " Syntax:  SITE SEARCH <string>\r\n");
  site.write("tolmar/search.cache", "");
  EXPECT_EQ(search("myth", "2"), " Search cache is empty");
  std::filesystem::remove(site.path("tolmar/search.cache"));
  EXPECT_EQ(search("myth", "2"), " Search cache not found");
  SiteCaller guest;
  guest.level = "3";
  EXPECT_EQ(site.siteCommand("SEARCH myth", guest), " You do not have access to this command.");
}

// The cache is read line by line whatever its size, and through a link to the producer's own file.
TEST_F(TolmarSearchTest, ALargeOrLinkedCacheIsSearchedWhole) {
  constexpr std::size_t kCacheBytes = 70 * 1000 * 1000;
  const std::string filler = "0|Filler.Release.Name.1080p.WEB.H264-GROUP|" + hoursAgo(5) + "\r\n";
  const std::string hit = "0|Some.MYTH.App-GRP|" + hoursAgo(53) + "\r\n";
  std::string cache;
  cache.reserve(kCacheBytes + hit.size());
  while (cache.size() < kCacheBytes / 2) cache += filler;
  cache += hit;
  while (cache.size() < kCacheBytes) cache += filler;
  site.write("producer/search.cache", cache);
  cache.clear();
  cache.shrink_to_fit();

  std::filesystem::rename(site.path("producer/search.cache"), site.path("tolmar/search.cache"));
  expectAnswer(search("myth", "2"), " /apps/Some.MYTH.App-GRP (1F/977KB/2d 5h)\r\n", "1 directory found");

  std::filesystem::rename(site.path("tolmar/search.cache"), site.path("producer/search.cache"));
  site.write("producer/small.cache", hit);
  for (const char* target : {"producer/search.cache", "producer/small.cache"}) {
    std::filesystem::remove(site.path("tolmar/search.cache"));
    std::filesystem::create_symlink(site.path(target), site.path("tolmar/search.cache"));
    expectAnswer(search("myth", "2"), " /apps/Some.MYTH.App-GRP (1F/977KB/2d 5h)\r\n", "1 directory found");
  }
}

TEST_F(TolmarSearchTest, SectionsSortByTheirIndexAsText) {
  // Eleven sections; the eleventh shows the mp3 folder again under another name.
  site.setting("PATHS", "nbPaths", "11");
  for (int i = 3; i <= 10; ++i) site.setting("PATHS", "Path" + std::to_string(i), site.path("ftp/apps") + "|/apps|APPS|3|1|0");
  site.setting("PATHS", "Path11", site.path("ftp/mp3") + "|/again|AGAIN|0|1|0");
  site.write("tolmar/search.cache", "1|Myth.Album-GRP|" + hoursAgo(72) + "\r\n10|Myth.Album-GRP|" + hoursAgo(72) +
                                        "\r\n0|Some.MYTH.App-GRP|" + hoursAgo(53) + "\r\n");
  expectAnswer(search("myth", "0"),
               " /apps/Some.MYTH.App-GRP (1F/977KB/2d 5h)\r\n /again/Myth.Album-GRP (1F/0.95MB/3d 0h)\r\n"
               " /mp3/Myth.Album-GRP (1F/0.95MB/3d 0h)\r\n",
               "3 directories found");
  // A level 1 caller does not see the level 0 section.
  expectAnswer(search("myth", "1"),
               " /apps/Some.MYTH.App-GRP (1F/977KB/2d 5h)\r\n /mp3/Myth.Album-GRP (1F/0.95MB/3d 0h)\r\n",
               "2 directories found");
}

// A text that matches every line of a large cache: the first hits of the order are listed, and one
// line says that more were found, however many the cache holds.
TEST_F(TolmarSearchTest, ManyHitsAreCutAfterTheFirstOfTheOrder) {
  auto releaseName = [](std::size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "Myth.Many.%05zu", index);
    return std::string(name);
  };
  auto cacheOf = [&](std::size_t releases) {
    std::string cache;
    for (std::size_t index = releases; index-- > 0;) cache += "0|" + releaseName(index) + "|" + hoursAgo(53) + "\r\n";
    return cache;
  };
  auto hitsOf = [&](std::size_t releases) {
    std::string hits;
    for (std::size_t index = 0; index < releases; ++index) hits += " /apps/" + releaseName(index) + " (1F/0KB/2d 5h)\r\n";
    return hits;
  };
  const std::size_t releases = tolmar::kMostSearchHits + 3;
  for (std::size_t index = 0; index < releases; ++index) site.write("ftp/apps/" + releaseName(index) + "/a.zip", "a");

  // Far more hits than the bound after the real ones, none of them a folder.
  std::string cache = cacheOf(releases);
  for (std::size_t index = 0; index < 4 * tolmar::kMostSearchHits; ++index) {
    cache += "0|Myth.Stale." + std::to_string(index) + "|" + hoursAgo(1) + "\r\n";
  }
  site.write("tolmar/search.cache", cache);
  expectAnswer(search("myth", "2"), hitsOf(tolmar::kMostSearchHits) + " ... more results not shown.\r\n",
               std::to_string(tolmar::kMostSearchHits) + " directories found");

  // Exactly as many hits as the bound: all listed, without the line.
  site.write("tolmar/search.cache", cacheOf(tolmar::kMostSearchHits));
  expectAnswer(search("myth", "2"), hitsOf(tolmar::kMostSearchHits),
               std::to_string(tolmar::kMostSearchHits) + " directories found");
}

}  // namespace
