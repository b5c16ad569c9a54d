/*
 * Tests size formatting, dash padding with the version banner, and announce paths, comparing each
 * result with fixed text at boundary inputs.
 */
#include "upload_check/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

const std::string kBold = "\x02";

TEST(TextHelpers, FormatSize) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0.0KB"},
      {256, "0.3KB"},  // 0.25 rounds away from zero
      {512, "0.5KB"},
      {999999, "976.6KB"},
      {1000000, "1.0MB"},  // the unit changes at 999999 bytes, not at 1024 * 1024
      {5ull * 1024 * 1024, "5.0MB"},
      {3ull * 1024 * 1024 * 1024, "3072.0MB"},  // no group mark survives
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(brenvik::formatSize(bytes), expected) << bytes;
}

TEST(TextHelpers, PadDashesAndVersionBanner) {
  // A width equal to the text's length adds no dash; one less throws.
  EXPECT_EQ(brenvik::padDashes("[ 5/10 ]", 15), "-------[ 5/10 ]");
  EXPECT_EQ(brenvik::padDashes("[ 5/10 ]", 8), "[ 5/10 ]");
  EXPECT_EQ(brenvik::padDashes("", 15), "");
  EXPECT_EQ(brenvik::padDashes("   ", 2), "");  // blank: empty whatever the width
  EXPECT_THROW(brenvik::padDashes("[ 5/10 ]", 7), std::invalid_argument);
  EXPECT_EQ(brenvik::versionBanner(), "-[ Brenvik 2.1.944 ]");
  // "[ Brenvik 2.1.944 ]" is 19 characters, so one dash fills the 20 columns.
  EXPECT_EQ(brenvik::versionBanner().size(), 20u);
}

TEST(TextHelpers, ReleaseAnnouncePath) {
  struct Case {
    std::string folder;
    int skip;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"D:\\ftp\\mp3\\0712\\Some.Release-GRP\\", 11, "0712/" + kBold + "Some.Release-GRP" + kBold},
      {"D:\\ftp\\mp3\\0712\\Some.Release-GRP", 11, "0712/" + kBold + "Some.Release-GRP" + kBold},
      {"/site/ftp/mp3/0712/Some.Release-GRP/", 14, "0712/" + kBold + "Some.Release-GRP" + kBold},
      {"/site/ftp/mp3/0712/Some.Release-GRP/", 19, kBold + "Some.Release-GRP" + kBold},  // all bold
      {"/site/ftp/mp3/", 14, ""},    // nothing left after the section
      {"/site/ftp/mp3/", 40, ""},    // count beyond the text
      {"", 0, ""},
      {"/a//b/", 1, "a//" + kBold + "b" + kBold},  // neighbouring slashes keep their empty part
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brenvik::releaseAnnouncePath(c.folder, c.skip), c.expected) << c.folder << " skip " << c.skip;
  }
}

}  // namespace

