// A site whose programs are replaced carries on. A release an earlier version of the programs checked
// bears none of the marks this version leaves on the way (the SFV's check mark, the mark of a file
// waiting untested, the flat name's folder mark), and a user may set an SFV's times at any moment (the FTP command MFMT). Each life of a release
// runs twice on a new site: once as this version leaves it all along, once with that change made at
// one point of it. Every later step must leave the same: answers, files, records, rows, credits,
// dupe rows and announce lines.
#include "tests/support/brenvik_site.h"
#include "tests/support/hook_site.h"
#include "tests/support/sfv_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>

namespace {

namespace stdfs = std::filesystem;

constexpr std::size_t kVolumeSize = 4096;

// Brenvik, Tolmar and the hooks on one site; ftp/iso is a section of all of them. carol and dave race
// with alice and bob.
class LifeSite : public testsite::CheckingHookSite {
 public:
  LifeSite() {
    write("raiden/users.txt", read("raiden/users.txt") + "carol:x:0:0:1:1:0:1:3:0:0:0:0:0:0:100.00:0:0\r\n" +
                                  "dave:x:0:0:1:1:0:1:3:0:0:0:0:0:0:100.00:0:0\r\n");
    for (const std::string release : {"Movie", "Disc"}) {
      std::string sfv;
      for (char volume : {'0', '1', '2'}) {
        const std::string name = release + ".r0" + volume;
        const std::string bytes(kVolumeSize, static_cast<char>(volume + (release == "Movie" ? 0 : 10)));
        write("work/" + name, bytes);
        sfv += name + " " + testsite::crcText(bytes) + "\r\n";
      }
      write("work/" + release + ".sfv", sfv);
    }
  }

  // `user` uploads work/<file> into `folder` (below ftp/iso/), or as many bytes of junk.
  void upload(const std::string& folder, const std::string& file, const std::string& user) const {
    testsite::checkUpload(*this, "ftp/iso/" + folder + file, read("work/" + file), user, "Crew", nextEvent());
  }
  void uploadJunk(const std::string& folder, const std::string& file, const std::string& user) const {
    testsite::checkUpload(*this, "ftp/iso/" + folder + file, std::string(kVolumeSize, 'x'), user, "Crew", nextEvent());
  }
  // A SITE command of the nuker, typed in `folder` (below ftp/iso/; the section itself when empty).
  void command(const std::string& text, const std::string& folder = "") const {
    testsite::SiteCaller caller = nuker;
    caller.currentDir = path("ftp/iso/" + folder);
    caller.eventId = nextEvent();
    siteCommand(text, caller);
  }

  // Every file and folder below ftp/ and check/, what the files hold, every reply and record file:
  // the clock's words (times, dates, durations) set aside.
  std::string state() const {
    std::string text;
    for (const char* top : {"ftp", "check", "raiden", "tolmar", "sitebot"}) {
      std::vector<std::string> entries;
      for (const auto& entry : stdfs::recursive_directory_iterator(path(top))) {
        entries.push_back(stdfs::relative(entry.path(), path("")).string());
      }
      std::sort(entries.begin(), entries.end());
      for (const std::string& entry : entries) {
        // A flat name's folder mark is made again by the next check that races in a release an
        // earlier version left without one: until then the two lives differ in it alone.
        if (entry.starts_with("check/") && entry.ends_with(".folder")) continue;
        const auto status = stdfs::symlink_status(path(entry));
        if (stdfs::is_directory(status)) {
          text += entry + "/\n";
        } else if (entry.ends_with(".mdb") || entry.find(".mdb-") != std::string::npos) {
          text += entry + " (database)\n";
        } else {
          text += entry + ":\n" + read(entry) + "\n";
        }
      }
    }
    text += "dupe files: ";
    for (const std::string& row : rows("SELECT fileName, fileOwner FROM dupelistfile ORDER BY fileID")) text += row + " ";
    static const std::regex clock(R"(\d{2}:\d{2}:\d{2}|\d{4}-\d{2}-\d{2}|in \d+(\.\d+)?s|[A-Z][a-z]{2} [A-Z][a-z]{2} +\d+ )");
    return std::regex_replace(text, clock, "<clock>");
  }

 private:
  std::string nextEvent() const { return std::to_string(++eventId_); }
  mutable int eventId_ = 100;
};

// What happens between the steps the earlier version saw and the later ones.
struct Between {
  const char* what;
  std::function<void(const LifeSite&)> change;
};

// The marks this version leaves on the way, taken away: the extended attributes of the files in the
// sections and the flat names' folder marks.
void leaveAsAnEarlierVersionLeftIt(const LifeSite& site) {
  for (const auto& entry : stdfs::recursive_directory_iterator(site.path("ftp"))) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    const std::string file = entry.path().string();
    char names[4096];
    const ssize_t length = ::llistxattr(file.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::string(names + at).size()) + 1) {
      const std::string name(names + at);
      if (name.starts_with("user.")) {
        ASSERT_EQ(::lremovexattr(file.c_str(), name.c_str()), 0) << file << " " << name;
      }
    }
  }
  for (const auto& entry : stdfs::directory_iterator(site.path("check"))) {
    if (entry.path().filename().string().ends_with(".folder")) stdfs::remove(entry.path());
  }
}

// A user sets the times of every SFV (MFMT).
void setTheSfvsTimes(const LifeSite& site) {
  for (const auto& entry : stdfs::recursive_directory_iterator(site.path("ftp"))) {
    if (entry.path().extension() != ".sfv") continue;
    const struct timeval times[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(::utimes(entry.path().c_str(), times), 0);
  }
}

using Steps = std::vector<std::function<void(const LifeSite&)>>;

struct Life {
  const char* what;
  Steps earlier;  // what the earlier version saw
  Steps later;
};

std::vector<Life> lives() {
  const std::string movie = "Movie-GRP/";
  return {
      {"a complete release: a late upload and SITE RECHECKs",
       {[=](const LifeSite& s) { s.upload(movie, "Movie.sfv", "alice"); },
        [=](const LifeSite& s) { s.upload(movie, "Movie.r00", "bob"); },
        [=](const LifeSite& s) { s.upload(movie, "Movie.r01", "carol"); },
        [=](const LifeSite& s) { s.upload(movie, "Movie.r02", "dave"); }},
       {[=](const LifeSite& s) { s.upload(movie, "Movie.r01", "carol"); },
        [=](const LifeSite& s) { s.upload(movie, "Movie.sfv", "alice"); },
        [=](const LifeSite& s) { s.command("RECHECK Movie.sfv", movie); },
        [=](const LifeSite& s) { s.command("RECHECK Movie.r00", movie); }}},
      {"a race under way: a bad volume, then the race completes",
       {[=](const LifeSite& s) { s.upload(movie, "Movie.sfv", "alice"); },
        [=](const LifeSite& s) { s.upload(movie, "Movie.r00", "bob"); }},
       {[=](const LifeSite& s) { s.uploadJunk(movie, "Movie.r01", "carol"); },
        [=](const LifeSite& s) { s.upload(movie, "Movie.r02", "dave"); },
        [=](const LifeSite& s) { s.upload(movie, "Movie.r01", "carol"); }}},
      {"CD1 and CD2 under way, then nuked",
       {[=](const LifeSite& s) { s.upload(movie + "CD1/", "Movie.sfv", "alice"); },
        [=](const LifeSite& s) { s.upload(movie + "CD1/", "Movie.r00", "bob"); },
        [=](const LifeSite& s) { s.upload(movie + "CD2/", "Disc.sfv", "alice"); },
        [=](const LifeSite& s) { s.upload(movie + "CD2/", "Disc.r00", "bob"); }},
       {[=](const LifeSite& s) { s.uploadJunk(movie + "CD1/", "Movie.r01", "carol"); },
        [=](const LifeSite& s) { s.upload(movie + "CD2/", "Disc.r01", "dave"); },
        [=](const LifeSite& s) { s.upload(movie + "CD1/", "Movie.r02", "dave"); },
        [=](const LifeSite& s) { s.command("NUKE Movie-GRP 2 bad.cd1"); }}},
      {"a race nuked, unnuked and wiped",
       {[=](const LifeSite& s) { s.upload(movie, "Movie.sfv", "alice"); },
        [=](const LifeSite& s) { s.upload(movie, "Movie.r00", "bob"); }},
       {[=](const LifeSite& s) { s.uploadJunk(movie, "Movie.r01", "carol"); },
        [=](const LifeSite& s) { s.command("NUKE Movie-GRP 3 fake"); },
        [=](const LifeSite& s) { s.command("UNNUKE Movie-GRP sorry"); },
        [=](const LifeSite& s) { s.upload(movie, "Movie.r02", "dave"); },
        [=](const LifeSite& s) { s.command("WIPE Movie-GRP"); }}},
      {"a volume waiting for its SFV, then the race",
       {[=](const LifeSite& s) { s.upload(movie, "Movie.r00", "bob"); }},
       {[=](const LifeSite& s) { s.upload(movie, "Movie.sfv", "alice"); },
        [=](const LifeSite& s) { s.upload(movie, "Movie.r01", "carol"); },
        [=](const LifeSite& s) { s.upload(movie, "Movie.sfv", "alice"); },
        [=](const LifeSite& s) { s.upload(movie, "Movie.r02", "dave"); }}},
      {"a race nuked by the earlier version, then unnuked",
       {[=](const LifeSite& s) { s.upload(movie, "Movie.sfv", "alice"); },
        [=](const LifeSite& s) { s.upload(movie, "Movie.r00", "bob"); },
        [=](const LifeSite& s) { s.command("NUKE Movie-GRP 3 fake"); }},
       {[=](const LifeSite& s) { s.command("UNNUKE Movie-GRP sorry"); },
        [=](const LifeSite& s) { s.uploadJunk(movie, "Movie.r01", "carol"); },
        [=](const LifeSite& s) { s.upload(movie, "Movie.r02", "dave"); },
        [=](const LifeSite& s) { s.upload(movie, "Movie.r01", "carol"); }}},
  };
}

// The release's life run with `between` made after its earlier steps (nothing: none), and the state
// after each later step.
std::vector<std::string> lifeStates(const Life& life, const Between* between) {
  LifeSite site;
  site.makeFolder("ftp/iso/Movie-GRP");
  for (const auto& step : life.earlier) step(site);
  if (between) between->change(site);
  std::vector<std::string> states;
  for (const auto& step : life.later) {
    step(site);
    states.push_back(site.state());
  }
  return states;
}

TEST(EarlierVersion, AReleaseGoesOnAsIfThisVersionHadCheckedItAllAlong) {
  const std::vector<Between> betweens = {{"as an earlier version left it", leaveAsAnEarlierVersionLeftIt},
                                         {"the SFV's times set by a user", setTheSfvsTimes}};
  for (const Life& life : lives()) {
    const std::vector<std::string> plain = lifeStates(life, nullptr);
    for (const Between& between : betweens) {
      SCOPED_TRACE(std::string(life.what) + ", " + between.what);
      const std::vector<std::string> changed = lifeStates(life, &between);
      ASSERT_EQ(changed.size(), plain.size());
      for (std::size_t step = 0; step < plain.size(); ++step) {
        EXPECT_EQ(changed[step], plain[step]) << "after later step " << step;
      }
    }
  }
}

}  // namespace
