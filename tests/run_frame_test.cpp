#include "tests/support/site_fixture.h"

#include <gtest/gtest.h>

TEST(BrenvikRun, WithoutArgumentsPrintsUsage) {
  testsite::TemporarySite site;
  site.installProgram("Brenvik");
  auto run = site.run("Brenvik", {});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("onFileUploaded=ask://"), std::string::npos);
}
