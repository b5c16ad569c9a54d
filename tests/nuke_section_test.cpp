// NUKE, UNNUKE and WIPE of one release in a section of a few releases and in one of thousands: the
// same answers, and the same files and records left, byte for byte. A section holds its releases as a
// site holds them: a folder, its incomplete marker, and both their rows in the section's control
// record; among them, names a listing without regard to case puts right beside the release's.
#include "tests/support/tolmar_site.h"

#include "records/server_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using records::AclFileServerControl;
using testsite::SiteCaller;
using testsite::TolmarSite;

constexpr const char* kSection = "ftp/mp3/";
constexpr const char* kFiller = "Filler";

// The site's files, each by its path below the site's folder, with its bytes ("/" for a folder). Left
// out: the fillers (each section has its own number of them) and their rows, the programs, the
// databases; the date that begins each line of the nuke logs is masked.
std::map<std::string, std::string> filesOf(const TolmarSite& site) {
  std::map<std::string, std::string> files;
  const stdfs::path root = site.path("");
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    const std::string relative = stdfs::relative(it->path(), root).string();
    if (relative.starts_with(std::string(kSection) + kFiller) || relative.starts_with("bin") || relative.ends_with(".mdb")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      files[relative] = "link";
      continue;
    }
    if (it->is_directory()) {
      files[relative] = "/";
      continue;
    }
    std::string text = site.read(relative);
    const bool log = relative.ends_with(".dat");
    std::string kept;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      end = end == std::string::npos ? text.size() : end + 1;
      std::string line = text.substr(start, end - start);
      start = end;
      if (line.starts_with(kFiller)) continue;  // a filler's row in the section's record
      if (log && line.find('\t') != std::string::npos) line = "<date>" + line.substr(line.find('\t'));
      kept += line;
    }
    files[relative] = kept;
  }
  return files;
}

struct Outcome {
  std::vector<std::string> answers;
  std::vector<std::map<std::string, std::string>> files;  // after each command
};

// The release of two uploaders in a section of `releases` releases (the release among them), nuked,
// unnuked, nuked again and wiped, in turn.
Outcome nukedAndWipedAmong(int releases) {
  TolmarSite site;
  const std::string section = site.path(kSection);
  std::string rows;
  for (int n = 1; n < releases; ++n) {
    const std::string name = kFiller + std::to_string(n) + "-GRP";
    stdfs::create_directory(section + name);
    std::ofstream(section + name + ".--INCOMPLETE").flush();
    rows += name + "\tbob\tCrew\t777\t0\r\n" + name + ".--INCOMPLETE\tbob\tCrew\t544\t0\r\n";
  }
  // Names beside the release's in a listing without regard to case, and one that differs only in case.
  for (const char* name : {"rel-grp.proof", "REL-GRP-ADDON", "[nuked]-Rel-GRP-Other"}) {
    stdfs::create_directory(section + name);
    rows += std::string(name) + "\tbob\tCrew\t777\t0\r\n";
  }
  site.write(std::string(kSection) + AclFileServerControl::kRecordName, rows);
  auto upload = [&](const std::string& relative, std::size_t size, const std::string& user, const std::string& group) {
    site.write(kSection + relative, std::string(size, 'x'));
    EXPECT_TRUE(AclFileServerControl::storeEntry(site.path(kSection + relative), {"", user, group, "766", "1"}));
  };
  upload("Rel-GRP/01-track.mp3", 300000, "alice", "Racers");
  upload("Rel-GRP/02-track.mp3", 200000, "alice", "Racers");
  upload("Rel-GRP/00-rel.sfv", 100, "bob", "Couriers");
  upload("Rel-GRP/Sample/sample.mp3", 50000, "bob", "Couriers");
  EXPECT_TRUE(AclFileServerControl::storeEntry(site.path(kSection + std::string("Rel-GRP")), {"", "alice", "Racers", "777", "0"}));

  SiteCaller nuker;
  nuker.user = "nuker";
  nuker.group = "Nukers";
  nuker.level = "0";
  nuker.currentDir = section;
  Outcome outcome;
  for (const char* command : {"NUKE Rel-GRP 3 bad rip", "UNNUKE Rel-GRP oops", "NUKE rel-GRP 2 again",
                              "UNNUKE [NUKED]-Rel-GRP-[NUKED] sorry", "WIPE Rel-GRP"}) {
    nuker.eventId = std::to_string(outcome.answers.size() + 1);
    outcome.answers.push_back(command + std::string(": ") + site.siteCommand(command, nuker) + site.lastRun().err);
    outcome.files.push_back(filesOf(site));
  }
  return outcome;
}

TEST(NukeSection, ASectionOfThousandsLeavesWhatASectionOfAHundredLeaves) {
  const Outcome small = nukedAndWipedAmong(100);
  const Outcome large = nukedAndWipedAmong(2000);
  // The commands did their work: each answered as done.
  ASSERT_EQ(small.answers.size(), 5u);
  EXPECT_NE(small.answers[0].find(" Nuke Completed."), std::string::npos) << small.answers[0];
  EXPECT_NE(small.answers[1].find(" UnNuke Completed."), std::string::npos) << small.answers[1];
  EXPECT_NE(small.answers[2].find(" Nuke Completed."), std::string::npos) << small.answers[2];
  EXPECT_NE(small.answers[3].find(" UnNuke Completed."), std::string::npos) << small.answers[3];
  EXPECT_NE(small.answers[4].find(" Wipe completed."), std::string::npos) << small.answers[4];
  EXPECT_EQ(large.answers, small.answers);
  ASSERT_EQ(large.files.size(), small.files.size());
  for (std::size_t step = 0; step < small.files.size(); ++step) {
    SCOPED_TRACE(small.answers[step].substr(0, small.answers[step].find(':')));
    EXPECT_EQ(large.files[step], small.files[step]);
  }
  // The release's row moved with it, and the names beside it kept theirs.
  const std::string& record = small.files[0].at(std::string(kSection) + AclFileServerControl::kRecordName);
  EXPECT_NE(record.find("[NUKED]-Rel-GRP-[NUKED]\talice\tRacers\t444\t0\r\n"), std::string::npos) << record;
  EXPECT_NE(record.find("rel-grp.proof\tbob\tCrew\t777\t0\r\n"), std::string::npos) << record;
  EXPECT_EQ(small.files[4].count(std::string(kSection) + "Rel-GRP"), 0u);
}

}  // namespace
