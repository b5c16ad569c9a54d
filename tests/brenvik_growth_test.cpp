// How a real Brenvik run grows with its input: a four times larger SFV may cost about four times as
// long, never its square. Each test times a small and a four times larger input in the same
// run and compares the two, so a slow or busy machine does not change the verdict.
#include "tests/support/brenvik_site.h"
#include "tests/support/sfv_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

namespace {

// Linear work gives about 4; work that grows with the square gives 16. The bound leaves room for
// timing noise (the tests run beside others, and a loaded machine has shown ratios near 9 for linear
// work) and for the run's fixed start-up cost, which only lowers the ratio.
constexpr double kGreatestRatio = 11.0;
constexpr int kTimings = 3;

// The fastest of a few runs: noise only ever adds time.
double fastestSeconds(const std::function<void(int attempt)>& run) {
  double best = 1e9;
  for (int attempt = 0; attempt < kTimings; ++attempt) {
    auto start = std::chrono::steady_clock::now();
    run(attempt);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

std::string sfvOf(int entries) {
  std::string text;
  for (int i = 0; i < entries; ++i) text += "volume" + std::to_string(i) + ".r00 " + "0a1b2c3d\r\n";
  return text;
}

// Times a check of 1000 and of 4000 entries (`check` runs one, given the entries and the attempt).
void expectLinearGrowth(const std::function<void(int entries, int attempt)>& check) {
  auto timeOf = [&](int entries) { return fastestSeconds([&](int attempt) { check(entries, attempt); }); };
  double small = timeOf(1000);
  double large = timeOf(4000);
  EXPECT_LT(large / small, kGreatestRatio) << "1000 entries: " << small << " s, 4000 entries: " << large << " s";
}

TEST(BrenvikGrowth, SfvProcessingGrowsWithItsEntries) {
  testsite::BrenvikSite site;
  int event = 100;
  expectLinearGrowth([&](int entries, int attempt) {
    std::string release = "ftp/iso/Rel" + std::to_string(entries) + "_" + std::to_string(attempt) + "-GRP/";
    site.write(release + "release.sfv", sfvOf(entries));
    site.upload(release + "release.sfv", std::to_string(event++));
    ASSERT_TRUE(site.exists(release + "volume" + std::to_string(entries - 1) + ".r00-missing"));
  });
}

// An SFV that tests many waiting files by the CRCs the server sent with them reads those from the
// record once, not once per file.
TEST(BrenvikGrowth, WaitingFilesTestedByTheServersCrcsGrowWithTheirCount) {
  testsite::BrenvikSite site;
  int event = 100;
  expectLinearGrowth([&](int entries, int attempt) {
    std::string flat = "Wait" + std::to_string(entries) + "_" + std::to_string(attempt) + "-GRP";
    std::string release = "ftp/iso/" + flat + "/";
    std::string record;
    for (int i = 0; i < entries; ++i) {
      std::string name = "volume" + std::to_string(i) + ".r00";
      site.write(release + name + "-not_tested", "x");
      record += "bob|" + name + "|1|Crew|100|1:3|0A1B2C3D\r\n";
    }
    site.write("check/" + flat + ".crc", record);
    site.write(release + "release.sfv", sfvOf(entries));
    site.run("Brenvik", {testsite::raidenLineWithCrc(site.path(release + "release.sfv"), "alice", "Racers",
                                                     std::to_string(event++), "0A0B0C0D")});
    // The files' own CRCs differ from the SFV's: only the server's CRCs make them good.
    ASSERT_TRUE(site.exists(release + "volume" + std::to_string(entries - 1) + ".r00"));
  });
}

}  // namespace
