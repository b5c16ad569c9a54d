#include "platform/check_begun_mark.h"

#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

using platform::CheckBegun;

// The mark holds for the state of the file its check saw: no other state of it, no other file of its
// name, nothing through a link.
TEST(CheckBegunMark, HoldsOnlyForTheStateOfTheFileItsCheckSaw) {
  testsite::TemporarySite site;
  site.write("v.sfv", "; comment\r\n");
  const std::string sfv = site.path("v.sfv");
  EXPECT_EQ(platform::checkBegunOf(sfv), CheckBegun::kNo);
  ASSERT_TRUE(platform::markCheckBegun(sfv));
  EXPECT_EQ(platform::checkBegunOf(sfv), CheckBegun::kYes);

  // A rename keeps it, as a NUKE's rename of the release does.
  std::filesystem::rename(sfv, site.path("w.sfv"));
  EXPECT_EQ(platform::checkBegunOf(site.path("w.sfv")), CheckBegun::kYes);
  std::filesystem::rename(site.path("w.sfv"), sfv);

  // The same file written on (an upload resumed): its size and time are another state.
  { std::ofstream(sfv, std::ios::app) << "v.r00 0123ABCD\r\n"; }
  EXPECT_EQ(platform::checkBegunOf(sfv), CheckBegun::kNo);
  ASSERT_TRUE(platform::markCheckBegun(sfv));
  EXPECT_EQ(platform::checkBegunOf(sfv), CheckBegun::kYes);

  // Its time alone changed: the same bytes written anew.
  const struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(sfv.c_str(), times), 0);
  EXPECT_EQ(platform::checkBegunOf(sfv), CheckBegun::kNo);

  // Another file put in its place, with the same bytes and time.
  ASSERT_TRUE(platform::markCheckBegun(sfv));
  site.write("new.sfv", site.read("v.sfv"));
  ASSERT_EQ(::utimes(site.path("new.sfv").c_str(), times), 0);
  std::filesystem::rename(site.path("new.sfv"), sfv);
  EXPECT_EQ(platform::checkBegunOf(sfv), CheckBegun::kNo);

  // A link to a marked file is no marked file, and nothing is marked through it.
  ASSERT_TRUE(platform::markCheckBegun(sfv));
  std::filesystem::create_symlink(sfv, site.path("link.sfv"));
  EXPECT_EQ(platform::checkBegunOf(site.path("link.sfv")), CheckBegun::kNo);
  site.write("other.sfv", "x");
  std::filesystem::create_symlink(site.path("other.sfv"), site.path("other-link.sfv"));
  EXPECT_FALSE(platform::markCheckBegun(site.path("other-link.sfv")));
  EXPECT_EQ(platform::checkBegunOf(site.path("other.sfv")), CheckBegun::kNo);

  // Nothing there, a folder.
  EXPECT_EQ(platform::checkBegunOf(site.path("missing.sfv")), CheckBegun::kNo);
  EXPECT_FALSE(platform::markCheckBegun(site.path("missing.sfv")));
  site.makeFolder("folder.sfv");
  EXPECT_FALSE(platform::markCheckBegun(site.path("folder.sfv")));
  EXPECT_EQ(platform::checkBegunOf(site.path("folder.sfv")), CheckBegun::kNo);
}

}  // namespace
