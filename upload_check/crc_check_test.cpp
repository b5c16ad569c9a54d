/*
 * Checks each verdict of checkFileCrc using one file holding "123456789", a name that is never
 * created and a folder, with CRC texts in accepted and rejected forms.
 */
#include "upload_check/crc_check.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CheckFileCrc, MatchMismatchOrNoVerdict) {
  struct Case {
    const char* name;
    const char* file;  // below the test folder
    std::string crcText;
    int verdict;
  };
  // "123456789" has the CRC-32 CBF43926.
  const std::vector<Case> cases{
      {"upper-case CRC", "a.r00", "CBF43926", brenvik::kCrcMatch},
      {"lower-case CRC", "a.r00", "cbf43926", brenvik::kCrcMatch},
      {"one digit off", "a.r00", "CBF43927", brenvik::kCrcMismatch},
      {"all zero", "a.r00", "00000000", brenvik::kCrcMismatch},
      {"file missing", "b.r00", "CBF43926", brenvik::kCrcNoVerdict},
      {"folder, not a file", "c.r00", "CBF43926", brenvik::kCrcNoVerdict},
      {"seven digits", "a.r00", "BF43926", brenvik::kCrcNoVerdict},
      {"nine digits", "a.r00", "CBF439260", brenvik::kCrcNoVerdict},
      {"not hexadecimal", "a.r00", "CBF4392G", brenvik::kCrcNoVerdict},
      {"sign and blanks", "a.r00", " +F43926", brenvik::kCrcNoVerdict},
      {"empty CRC text", "a.r00", "", brenvik::kCrcNoVerdict},
  };
  testsite::TemporaryFolder folder{"crc-check-test"};
  // a.r00 holds the nine bytes whose CRC is given above; b.r00 is never created and c.r00 is a
  // folder, and both of those give no verdict.
  folder.write("a.r00", "123456789");
  folder.makeFolder("c.r00");
  // The all-zero text is a well-formed CRC that simply differs, so it gives a mismatch and not no
  // verdict.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(brenvik::checkFileCrc(folder.path(c.file), c.crcText), c.verdict);
  }
}

}  // namespace
