/*
 * Tests the NFO viewer: the keyword test alone, then whole SITE NFO runs through HandlerRun. These
 * runs check the reply, what remains below bin/temp, and the memory used. The archive tester is
 * fixed to a good result unless a case changes it, and archives are made with the zip tool from
 * files written under work/.
 */
#include "release_commands/nfo_viewer.h"

#include "platform/archive_extract.h"
#include "platform/archive_tester.h"
#include "platform/file_system.h"
#include "tests/support/brenvik_site.h"
#include "tests/support/handler_run.h"
#include "tests/support/sanitizer_allowance.h"
#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

TEST(NfoKeywordTest, PatternAndMatches) {
  // The length pins the pattern's text, so any edit to it shows up here before the match cases do.
  EXPECT_EQ(tolmar::kNfoKeywordPattern.size(), 419u);
  struct Case {
    const char* text;
    bool passes;
  };
  for (const Case& c : std::vector<Case>{{"Release Date: 2026-12-14", true},
                                         {"RELEASED BY: the group", true},  // letter case ignored
                                         {"Supplier   by: someone", true},
                                         {"Genre....... rock", true},        // two to ten dots
                                         {"size .. ];", true},
                                         {"ra|: the class holds a bar", true},
                                         {"Packaging @; done", true},
                                         {"a title without a mark", false},
                                         {"nothing to see here", false},
                                         {"", false}}) {
    EXPECT_EQ(tolmar::isNfoInfoLine(c.text), c.passes) << c.text;
  }
}

class NfoViewerTest : public ::testing::Test {
 protected:
  // The NFO level is 2, and the tools folder is made so the run finds an external program path
  // that exists.
  NfoViewerTest() {
    handler.services.archiveTester = &tester;
    config.nfoAllowed = true;
    config.nfoUserLevel = 2;
    config.externalExePath = handler.path("tools/");
    handler.makeFolder("tools");
  }
  std::string nfo(const std::string& commandText) {
    auto run = handler.run(commandText, config);
    tolmar::siteNfo(run);
    return handler.reply("site-NFO");
  }
  // The names left below the work parent bin/temp/, folders ending in "/".
  std::vector<std::string> leftInTemp() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(handler.path("bin/temp"))) {
      std::string name = entry.path().string().substr(handler.path("bin/temp/").size());
      names.push_back(entry.is_directory() ? name + "/" : name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testsite::HandlerRun handler;
  testsite::FixedArchiveTester tester{platform::kArchiveGood};
  tolmar::SiteConfig config;
};

TEST_F(NfoViewerTest, SyntaxAndBadArchive) {
  EXPECT_EQ(nfo("NFO"), " Syntax:  SITE NFO <filename>\r\n");
  std::filesystem::remove(handler.path("Output/site-NFO.4711"));
  handler.write("here/a.zip", "not really");
  tester.result = platform::kArchiveDamaged;
  EXPECT_EQ(nfo("NFO a.zip"), " File a.zip is BAD, cannot read nfo.\r\n");
  // A bad archive stops the run before any work folder is made, so even the shared parent is
  // absent.
  EXPECT_FALSE(handler.exists("bin/temp")) << "nothing unpacked for a bad archive";
}

TEST_F(NfoViewerTest, AMemberOverTheBoundIsNeverUnpacked) {
  // A member that unpacks to more than the bound stays in the archive; one at the bound is shown whole.
  const std::string head = "Release Date: today\r\n";
  handler.write("work/huge.nfo", head + std::string(3 * platform::kExtractedEntryLimit, 'x'));
  // The head is 21 bytes, and the 'y' filler brings the file to exactly kExtractedEntryLimit
  // bytes, the largest member that is still unpacked.
  const std::string atBound = head + std::string(platform::kExtractedEntryLimit - head.size(), 'y');
  handler.write("work/fits.nfo", atBound);
  testsite::makeZip(handler.path("here/a.zip"), {handler.path("work/huge.nfo"), handler.path("work/fits.nfo")});
  // The oversized member leaves no trace in the reply, and the run reports no error for it.
  EXPECT_EQ(nfo("NFO a.zip"), " NFO(s) of a.zip\r\n" + atBound + "\r\n(end of 'a.zip')\r\n");
  EXPECT_TRUE(handler.messages.messages.empty());
  EXPECT_TRUE(leftInTemp().empty());
}

// An archive of 300 members of 1 MiB each (a few hundred KB packed): the run unpacks and shows at
// most its bound for all of them together, so the reply, the work folder and the memory stay small.
TEST_F(NfoViewerTest, ManyLargeMembersAreBoundedTogether) {
  constexpr int kMembers = 300;
  const std::string head = "Release Date: today\r\n";
  const std::string member = head + std::string(platform::kExtractedEntryLimit - head.size(), 'x');
  handler.write("work/m000.nfo", member);
  std::vector<std::string> argv = {"zip", "-q", "-1", handler.path("here/a.zip")};
  for (int i = 0; i < kMembers; ++i) {
    // Three-digit names, m000 to m299.
    std::string name = "m" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + ".nfo";
    // Links to one file: the archive is made without writing 300 MiB first.
    if (i > 0) std::filesystem::create_hard_link(handler.path("work/m000.nfo"), handler.path("work/" + name));
    argv.push_back(name);
  }
  std::filesystem::create_directories(handler.path("here"));
  // The tool runs inside work/, so the archive stores bare member names.
  ASSERT_EQ(testsite::runTool(argv, handler.path("work")), 0);
  std::filesystem::remove_all(handler.path("work"));

  std::string reply = nfo("NFO a.zip");
  // The reply's fixed text without any NFO: the header, one blank line and the closing line. The
  // size check allows the view bound plus this frame.
  const std::string frame = " NFO(s) of a.zip\r\n" + std::string("\r\n") + "(end of 'a.zip')\r\n";
  // Exactly one member is shown. After it, any further member is larger than the bound left over,
  // kNfoViewLimit minus what was already shown.
  EXPECT_EQ(reply, " NFO(s) of a.zip\r\n" + member + "\r\n(end of 'a.zip')\r\n");
  EXPECT_LE(reply.size(), tolmar::kNfoViewLimit + frame.size());
  EXPECT_TRUE(handler.messages.messages.empty());
  EXPECT_TRUE(leftInTemp().empty());
  // Far below the 300 MiB the members unpack to, for this process and for the reader it started.
  constexpr long kMemoryBoundKiB = 128 * 1024 * testsite::kSanitizerMemoryGrowth;
  struct rusage self{}, children{};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &self), 0);
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LT(self.ru_maxrss, kMemoryBoundKiB);
  // The children's figure covers the archive reader that the run started.
  EXPECT_LT(children.ru_maxrss, kMemoryBoundKiB);
}

TEST_F(NfoViewerTest, EachRunUnpacksIntoItsOwnFolderAndLeavesItEmpty) {
  // What another run has in the shared parent at this moment: neither shown nor deleted.
  handler.write("bin/temp/old.nfo", "Release Date: another run's\r\n");
  handler.write("bin/temp/nfo-4712-abcdef/their.nfo", "Release Date: another user's\r\n");
  handler.write("work/info.nfo", "Release Date: ours\r\n");
  handler.write("work/plain.nfo", "no keyword in this one\r\n");
  handler.write("work/readme.txt", "Release Date: not an NFO\r\n");
  testsite::makeZip(handler.path("here/a.zip"),
                    {handler.path("work/info.nfo"), handler.path("work/plain.nfo"), handler.path("work/readme.txt")});
  // The NFO's text ends in its own CR LF, and the run adds another, hence the blank line.
  // plain.nfo lacks a keyword, and readme.txt does not end in .nfo.
  EXPECT_EQ(nfo("NFO a.zip"), " NFO(s) of a.zip\r\nRelease Date: ours\r\n\r\n(end of 'a.zip')\r\n");
  EXPECT_TRUE(handler.messages.messages.empty());
  // Only the other run's files remain. This run's own work folder was removed with its contents.
  EXPECT_EQ(leftInTemp(), (std::vector<std::string>{"nfo-4712-abcdef/", "nfo-4712-abcdef/their.nfo", "old.nfo"}));
}

TEST_F(NfoViewerTest, AnArchiveNamedThroughALinkIsNotRead) {
  handler.write("work/info.nfo", "Release Date: outside\r\n");
  testsite::makeZip(handler.path("outside.zip"), {handler.path("work/info.nfo")});
  std::filesystem::create_directories(handler.path("here"));
  std::filesystem::create_symlink(handler.path("outside.zip"), handler.path("here/a.zip"));
  // The archive named through a link is treated as absent, and it never reaches the archive
  // tester.
  EXPECT_EQ(nfo("NFO a.zip"), " 'a.zip' do not exist in this dir.\r\n");
  EXPECT_TRUE(tester.tested.empty());
}

TEST_F(NfoViewerTest, AMemberStoredAsALinkShowsNothingOfTheServer) {
  handler.write("secret.txt", "Release Date: the server's own file\r\n");
  std::filesystem::create_symlink(handler.path("secret.txt"), handler.path("work-link.nfo"));
  // zip -y stores the link itself; unzip makes it a link again.
  ASSERT_EQ(testsite::runTool({"zip", "-q", "-y", handler.path("here/a.zip"), "work-link.nfo"}, handler.root()), 0);
  // The linked member is neither shown nor followed, and removing it leaves the target file in
  // place.
  EXPECT_EQ(nfo("NFO a.zip"), " NFO(s) of a.zip\r\n(end of 'a.zip')\r\n");
  EXPECT_TRUE(leftInTemp().empty());
  EXPECT_TRUE(handler.exists("secret.txt"));
}

}  // namespace
