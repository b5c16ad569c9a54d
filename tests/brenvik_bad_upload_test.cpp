// A check of a bad upload killed at any point between taking back its credits and renaming or deleting
// the file: the credits are taken once, by the killed run's journal or by the file's next check, never
// twice, and a file its user uploads again meanwhile is never taken for the bad one.
#include "tests/support/brenvik_site.h"
#include "tests/support/sfv_files.h"

#include "platform/kill_point.h"
#include "platform/server_user_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kVolumeSize = 1024 * 1024;  // one MiB at ratio 1:3 costs 3.00 credits
const std::vector<std::string> kPoints{"credit journal written", "credit step made", "credits in place"};

// The point at which the forked check below dies, as a kill would end it there.
std::string stopAt;
void dieAtTheChosenPoint(const char* point) {
  if (stopAt == point) ::_exit(9);
}

// A site with an ISO release whose SFV is there (listing a.r00 and a.r01) and a RIP release, both
// waiting for bob's uploads.
class BadUploadSite : public testsite::BrenvikSite {
 public:
  BadUploadSite() {
    write("work/a.r00", std::string(kVolumeSize, 'a'));
    write("work/a.r01", std::string(kVolumeSize, 'b'));
    testsite::makeSfv(path("ftp/iso/Rel-GRP/rel.sfv"), {path("work/a.r00"), path("work/a.r01")});
    makeFolder("ftp/apps/App-GRP");
    makeFolder("run");
  }

  // The upload at `relative` as the server has it, then its check: in this process, dying at the kill
  // point `point` (true when it died there), or run to its end by the real program.
  bool checkKilledAt(const std::string& point, const std::string& relative, const std::string& bytes,
                     const std::string& user = "bob") const {
    write(relative, bytes);
    stopAt = point;
    const std::string line = testsite::raidenLine(path(relative), user, "Crew", "7");
    pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(path("run").c_str()) != 0) ::_exit(1);
      platform::setKillPointHook(&dieAtTheChosenPoint);
      testsite::checkInThisProcess(*this, line);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 9;
  }
  void check(const std::string& relative, const std::string& bytes, const std::string& eventId) const {
    write(relative, bytes);
    upload(relative, eventId, "bob", "Crew");
  }
  // The next change of credits of any program, which finishes a killed one's journal.
  void nextCreditChange() const { ASSERT_TRUE(platform::settleCreditJournal(path("raiden/users.txt"))); }
};

// Killed at each point, then the file's next check (the upload again, or a RECHECK) and the next
// change of credits: bob pays once, the file took its "-bad" name or went, and no journal is left.
TEST(BrenvikBadUpload, ACheckKilledAtAnyPointTakesTheCreditsOnce) {
  struct Case {
    const char* what;
    std::string file;  // below the site root
    bool deleteBadFiles;
    std::string twin;  // a "-bad" copy there before, when not empty
    std::string badAfter;  // what "-bad" holds after; empty: nothing by that name
    std::string good = "";  // a file marked good there before, when not empty
  };
  const std::string bad(kVolumeSize, 'x');
  const std::vector<Case> cases{
      {"ISO volume renamed", "ftp/iso/Rel-GRP/a.r01", false, "", bad},
      {"ISO volume deleted", "ftp/iso/Rel-GRP/a.r01", true, "", ""},
      {"ISO volume over a smaller twin", "ftp/iso/Rel-GRP/a.r01", false, "small", bad},
      {"ISO volume beside a larger twin", "ftp/iso/Rel-GRP/a.r01", false, std::string(2 * kVolumeSize, 'y'),
       std::string(2 * kVolumeSize, 'y')},
      {"RIP archive renamed", "ftp/apps/App-GRP/x.zip", false, "", bad},
      // Refused uploads, deleted with their credits.
      {"forced upload over a file marked good", "ftp/apps/App-GRP/x..zip", false, "", "", "ftp/apps/App-GRP/x.zip"},
      {"volume whose waiting name is too long", "ftp/iso/NoSfv-GRP/" + std::string(246, 'v') + ".r01", false, "", ""},
  };
  for (const Case& c : cases) {
    for (const std::string& point : kPoints) {
      SCOPED_TRACE(std::string(c.what) + " killed at " + point);
      BadUploadSite site;
      site.setting("SCRIPT", "deleteBadFiles", c.deleteBadFiles ? "1" : "0");
      if (!c.twin.empty()) site.write(c.file + "-bad", c.twin);
      if (!c.good.empty()) {
        site.write(c.good, "the good copy");
        site.markGood(c.good);
      }
      site.makeFolder("ftp/iso/NoSfv-GRP");
      ASSERT_EQ(site.credits("bob"), "120.50");
      ASSERT_TRUE(site.checkKilledAt(point, c.file, bad));
      // The file's next check: the file under its name is the same bad upload.
      if (site.exists(c.file)) site.upload(c.file, "8", "bob", "Crew");
      site.nextCreditChange();

      EXPECT_EQ(site.credits("bob"), "117.50");
      EXPECT_FALSE(site.exists(c.file));
      EXPECT_EQ(site.exists(c.file + "-bad") ? site.read(c.file + "-bad") : "", c.badAfter);
      EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));
      // A change settled once stays settled.
      site.nextCreditChange();
      EXPECT_EQ(site.credits("bob"), "117.50");
    }
  }
}

// The user uploads the file again, good this time, while the killed check's change waits in its
// journal: the new file is never renamed or charged for the bad one, whose credits are taken once.
TEST(BrenvikBadUpload, AFileUploadedAgainBeforeTheKilledChangeIsFinishedIsLeftAlone) {
  for (const std::string& point : kPoints) {
    SCOPED_TRACE(point);
    BadUploadSite site;
    const std::string volume = "ftp/iso/Rel-GRP/a.r01";
    ASSERT_TRUE(site.checkKilledAt(point, volume, std::string(kVolumeSize, 'x')));
    site.check(volume, site.read("work/a.r01"), "8");
    ASSERT_TRUE(site.askReply("8").find("file is GOOD") != std::string::npos) << site.askReply("8");
    site.nextCreditChange();

    EXPECT_EQ(site.read(volume), site.read("work/a.r01"));
    EXPECT_EQ(site.credits("bob"), "117.50");
    EXPECT_FALSE(site.exists(volume + "-bad"));
    EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));
  }
}

// bob's file came before its SFV and waits; the SFV that finds it bad comes from alice, and its check
// is killed at each point, then the SFV's next check and the next change of credits: bob pays once for
// his file, which took its "-bad" name or went.
TEST(BrenvikBadUpload, AnSfvCheckKilledAtAnyPointTakesAWaitingFilesCreditsOnce) {
  const std::string bad(kVolumeSize, 'x');
  const std::string release = "ftp/iso/Wait-GRP/";
  for (bool deleteBadFiles : {false, true}) {
    for (const std::string& point : kPoints) {
      SCOPED_TRACE(std::string(deleteBadFiles ? "deleted" : "renamed") + ", killed at " + point);
      BadUploadSite site;
      site.setting("SCRIPT", "deleteBadFiles", deleteBadFiles ? "1" : "0");
      site.makeFolder(release);
      site.write(release + "a.r01", bad);
      testsite::recordUploader(site, release + "a.r01", "bob", "Crew");
      site.upload(release + "a.r01", "6", "bob", "Crew");
      ASSERT_TRUE(site.exists(release + "a.r01-not_tested"));
      ASSERT_EQ(site.credits("bob"), "120.50");

      ASSERT_TRUE(site.checkKilledAt(point, release + "rel.sfv", site.read("ftp/iso/Rel-GRP/rel.sfv"), "alice"));
      if (site.exists(release + "a.r01-not_tested")) site.upload(release + "rel.sfv", "8", "alice", "Racers");
      site.nextCreditChange();

      EXPECT_EQ(site.credits("bob"), "117.50");
      EXPECT_EQ(site.credits("alice"), "2500.00");
      EXPECT_FALSE(site.exists(release + "a.r01-not_tested"));
      EXPECT_EQ(site.exists(release + "a.r01-bad") ? site.read(release + "a.r01-bad") : "", deleteBadFiles ? "" : bad);
      EXPECT_FALSE(site.exists("raiden/.users.txt.journal"));
    }
  }
}

}  // namespace
