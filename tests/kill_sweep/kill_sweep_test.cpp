// Each road of a release's life killed at every system call that changes a file (strace), followed by
// the release's next runs, and compared with the life in which nothing was killed. A kill may leave
// the run done (the unkilled life) or not begun (the life without the run, whose upload then waits for
// a RECHECK); anything else is a state that the next runs did not put right.
//
// Every road's table of points comes from counting the run's calls (system_call_kills.h). The points
// run in parallel, one site per worker, each laid out anew from a copy of the state before the run.
#include "tests/support/hook_site.h"
#include "tests/support/sfv_files.h"
#include "tests/support/system_call_kills.h"

#include "platform/text_helpers.h"
#include "records/server_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

namespace stdfs = std::filesystem;
using records::AclFileServerControl;
using testsite::CallPoint;
using testsite::ProgramLaunch;

constexpr std::size_t kVolumeBytes = 256 * 1024;  // 0.25 MB: 0.75 credits at a ratio of 1:3
constexpr const char* kRelease = "ftp/iso/Rel-GRP/";
// Older than the age below which a sweep leaves a copy (platform/file_replacement.h): a killed run's
// copies are given it before the next runs, as if they came that much later.
constexpr std::chrono::minutes kCopyAge{11};
// The most workers a sweep runs at once.
constexpr unsigned kMostWorkers = 8;

// The site database and SQLite's files beside it: its rows are not compared.
bool isDatabaseFile(const std::string& name) {
  return name.ends_with(".mdb") || name.ends_with(".mdb-journal") || name.ends_with(".mdb-wal") ||
         name.ends_with(".mdb-shm");
}

bool isTemporaryCopyName(const std::string& name) {
  static const std::regex copy(R"(^\..+\.[0-9a-f]{16}$)");
  return std::regex_match(name, copy);
}

// Brenvik, Tolmar and the hooks on one site (hook_site.h); ftp/iso is a section of all of them. carol,
// dave and hank have 100 credits; the volumes of the release and its SFV wait in work/.
class SweepTemplate : public testsite::CheckingHookSite {
 public:
  SweepTemplate() {
    std::string users = read("raiden/users.txt");
    for (const char* user : {"carol", "dave", "hank"}) users += std::string(user) + ":x:0:0:1:1:0:1:3:0:0:0:0:0:0:100:0:0\r\n";
    write("raiden/users.txt", users);
    std::string sfv;
    for (char volume : {'0', '1', '2', '3'}) {
      const std::string bytes(kVolumeBytes, volume);
      write(std::string("work/v.r0") + volume, bytes);
      sfv += std::string("v.r0") + volume + " " + testsite::crcText(bytes) + "\r\n";
    }
    write("work/v.sfv", sfv);
    makeFolder("run");
  }
};

// A copy of the template site in a folder of its own, for one worker: its programs are the template's
// (hard links: a program finds its INI beside the path it was started by), its INI files name its own
// folder.
class SweepSite : public testsite::TemporaryFolder {
 public:
  explicit SweepSite(const SweepTemplate& from) : TemporaryFolder("sweep-site"), from_(from) {
    nuker_ = from.nuker;
    nuker_.currentDir = path("ftp/iso");
    makeFolder("bin");
    for (const auto& entry : stdfs::directory_iterator(from.root())) {
      const std::string name = entry.path().filename().string();
      if (name != "bin") {
        if (testsite::runTool({"cp", "-a", entry.path().string(), root()}) != 0) throw std::runtime_error("cannot copy " + name);
        continue;
      }
      for (const auto& program : stdfs::directory_iterator(entry.path())) {
        const std::string file = program.path().filename().string();
        if (file.ends_with(".ini")) {
          write("bin/" + file, platform::replaceAll(from.read("bin/" + file), from.root(), root()));
        } else {
          stdfs::create_hard_link(program.path(), path("bin/" + file));
        }
      }
    }
  }

  // The file at `relative` as the server has it after `user`'s upload: its bytes and its row.
  void arrive(const std::string& relative, const std::string& bytes, const std::string& user) const {
    write(relative, bytes);
    ASSERT_TRUE(AclFileServerControl::storeEntry(path(relative), {"", user, "Crew", "766", "0"}));
  }
  // A file of work/ (v.r00 to v.r03, v.sfv) uploaded into the release folder.
  void arriveFromWork(const std::string& name, const std::string& user, const std::string& folder = kRelease) const {
    arrive(folder + name, read("work/" + name), user);
  }

  ProgramLaunch check(const std::string& relative, const std::string& user, const std::string& eventId) const {
    return {{path("bin/Brenvik"), testsite::raidenLine(path(relative), user, "Crew", eventId)}, path("run")};
  }
  // A SITE command of the template's nuker (level 1), in ftp/iso.
  ProgramLaunch command(const std::string& text) const {
    return {{path("bin/Tolmar"), from_.argumentLine(text, nuker_)}, path("tolmar")};
  }
  // The server deleted the folder at `relative`.
  ProgramLaunch deleted(const std::string& relative) const {
    return {{path("bin/Sundrel"), testsite::serverLine({"alice", "Racers", path(relative), "300"})}, path("tolmar")};
  }

  // Runs a program to its end.
  static void runToEnd(const ProgramLaunch& launch) { testsite::runToolOutput(launch.argv, launch.folder); }
  // The upload arrives, then its check runs.
  void upload(const std::string& name, const std::string& user, const std::string& eventId,
              const std::string& folder = kRelease) const {
    arriveFromWork(name, user, folder);
    runToEnd(check(folder + name, user, eventId));
  }
  // The server makes a release folder: its row in the section's record.
  void makeRelease(const std::string& relative = kRelease) const {
    makeFolder(relative);
    ASSERT_TRUE(AclFileServerControl::storeEntry(path(relative.substr(0, relative.size() - 1)), {"", "alice", "Racers", "777", "0"}));
  }

  // The top folders that the runs change, kept apart so that each point starts from the same state.
  static std::vector<std::string> changedFolders() { return {"ftp", "check", "raiden", "tolmar", "script", "run"}; }
  void saveTo(const std::string& copy) const {
    std::vector<std::string> argv{"cp", "-a"};
    for (const std::string& folder : changedFolders()) argv.push_back(path(folder));
    argv.push_back(copy);
    ASSERT_EQ(testsite::runTool(argv), 0);
  }
  void restoreFrom(const std::string& copy) const {
    std::vector<std::string> argv{"cp", "-a"};
    for (const std::string& folder : changedFolders()) {
      stdfs::remove_all(path(folder));
      argv.push_back(copy + folder);
    }
    argv.push_back(root());
    ASSERT_EQ(testsite::runTool(argv), 0);
  }

 private:
  const SweepTemplate& from_;
  testsite::SiteCaller nuker_;
};

// A road of the release's life: the state before the run, the run, and the release's next runs.
struct Road {
  std::function<void(const SweepSite&)> before;
  std::function<ProgramLaunch(const SweepSite&)> run;
  std::vector<std::function<void(const SweepSite&)>> next;
};

// What the site holds that the release's life depends on, as text, one fact a line: credits, the check
// folder's files (the upload record's lines in any order), every entry below ftp/ with its size and
// bytes, the server's records (rows in any order), the `.message` files, the nuke logs and the copies
// that killed writers left. Only the clock and the site's own folder are set aside.
class SiteState {
 public:
  // Files up to this size without a NUL byte are compared line by line, the clock set aside.
  static constexpr std::size_t kTextLimit = 4096;

  explicit SiteState(const SweepSite& site) : site_(site) {}

  std::vector<std::string> lines() {
    credits();
    for (const char* folder : {"ftp", "check", "raiden", "tolmar", "script"}) walk(folder);
    std::sort(lines_.begin(), lines_.end());
    return lines_;
  }

 private:
  std::string comparable(std::string text) const {
    // Dates (ISO, or month/day/year) and times of day, as the logs, the site NFO's stamp and the
    // .message show them; the site's own folder.
    static const std::regex date(R"(\d{4}-\d\d-\d\d|\d{1,2}/\d{1,2}/\d{2,4})");
    static const std::regex time(R"(\d{1,2}:\d\d(:\d\d)?( ?[AaPp][Mm])?)");
    // A file written aside under its writer's process id (".new<id>") is named without it.
    static const std::regex writerId(R"(\.new[0-9]+\b)");
    text = std::regex_replace(platform::replaceAll(text, site_.root(), "<site>/"), writerId, ".new<id>");
    return std::regex_replace(std::regex_replace(text, date, "<date>"), time, "<time>");
  }
  void add(const std::string& line) { lines_.push_back(comparable(line)); }

  void credits() {
    for (std::string line : platform::splitText(site_.read("raiden/users.txt"), "\n")) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::vector<std::string> fields = platform::splitText(line, ":");
      if (fields.size() < 16) continue;
      std::ostringstream amount;
      amount << std::fixed << std::setprecision(2) << std::strtod(fields[15].c_str(), nullptr);
      add("credits " + fields[0] + " " + amount.str());
    }
  }

  // A file's lines, in any order (a rewrite may order them otherwise), blank ones left out. The marks
  // that name files by device, inode and time, and the journal that names its temporary copy, have
  // those set aside: they differ from site to site.
  void lineByLine(const std::string& kind, const std::string& relative) {
    static const std::regex stamp("[0-9a-f]{16,}|[0-9]{5,}");
    const bool stamped = relative.ends_with(".journal") || relative.ends_with(".moving") || relative.ends_with(".unrecorded");
    for (std::string line : platform::splitText(site_.read(relative), "\n")) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (stamped) line = std::regex_replace(line, stamp, "<n>");
      if (!line.empty()) add(kind + " " + relative + ": " + platform::replaceAll(line, "\t", " | "));
    }
  }

  void walk(const std::string& relative) {
    std::error_code error;
    for (stdfs::recursive_directory_iterator entry(site_.path(relative), error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string path = relative + entry->path().string().substr(site_.path(relative).size());
      const std::string name = entry->path().filename().string();
      if (path == "raiden/Output" || path == "raiden/users.txt" || isDatabaseFile(name)) {
        if (entry->is_directory()) entry.disable_recursion_pending();
        continue;
      }
      if (isTemporaryCopyName(name)) {
        add("copy left " + std::regex_replace(path, std::regex("[0-9a-f]{16}$"), "<hex>"));
        continue;
      }
      if (entry->is_directory()) {
        add("folder " + path);
      } else if (name == AclFileServerControl::kRecordName) {
        lineByLine("row", path);
      } else if (name == ".message") {
        lineByLine("message", path);
      } else if (path.rfind("check/", 0) == 0 && name.ends_with(".crc")) {
        lineByLine("record", path);
      } else if (path.rfind("check/", 0) == 0 || name == "nukes.dat" || name == "unnukes.dat" ||
                 name.rfind(".creds", 0) == 0) {
        lineByLine("line", path);
      } else {
        const std::string bytes = site_.read(path);
        const bool text = bytes.size() <= kTextLimit && bytes.find('\0') == std::string::npos;
        add("file " + path + " " + std::to_string(bytes.size()) +
            (text ? "" : " " + std::to_string(std::hash<std::string>{}(bytes))));
        if (text) lineByLine("text", path);
      }
    }
  }

  const SweepSite& site_;
  std::vector<std::string> lines_;
};

// Gives the copies killed writers left the age at which the sweeps may take them.
void ageCopies(const SweepSite& site) {
  const auto old = std::chrono::system_clock::now() - kCopyAge;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(old.time_since_epoch()).count();
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  std::error_code error;
  for (stdfs::recursive_directory_iterator entry(site.root(), error), end; !error && entry != end; entry.increment(error)) {
    if (isTemporaryCopyName(entry->path().filename().string())) {
      ::utimensat(AT_FDCWD, entry->path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
  }
}

// The states after each of the next runs.
using Life = std::vector<std::vector<std::string>>;

Life nextRuns(const SweepSite& site, const Road& road) {
  ageCopies(site);
  Life life{SiteState(site).lines()};
  for (const auto& run : road.next) {
    run(site);
    life.push_back(SiteState(site).lines());
  }
  return life;
}

// A multiset of lines less another (both sorted), and the lines of both or of either.
std::vector<std::string> without(const std::vector<std::string>& lines, const std::vector<std::string>& less) {
  std::vector<std::string> rest;
  std::set_difference(lines.begin(), lines.end(), less.begin(), less.end(), std::back_inserter(rest));
  return rest;
}
std::vector<std::string> common(const std::vector<std::string>& one, const std::vector<std::string>& other) {
  std::vector<std::string> both;
  std::set_intersection(one.begin(), one.end(), other.begin(), other.end(), std::back_inserter(both));
  return both;
}
std::vector<std::string> either(const std::vector<std::string>& one, const std::vector<std::string>& other) {
  std::vector<std::string> all;
  std::set_union(one.begin(), one.end(), other.begin(), other.end(), std::back_inserter(all));
  return all;
}

std::string listed(const std::vector<std::string>& lines, const std::string& sign) {
  std::string text;
  for (const std::string& line : lines) text += "  " + sign + " " + line + "\n";
  return text;
}

// Only the states after the next runs count: the one a kill leaves differs from both lives, of course.
bool sameLife(const Life& life, const Life& reference) {
  for (std::size_t step = 1; step < life.size(); ++step) {
    if (life[step] != reference[step]) return false;
  }
  return true;
}

// How a point's life compares with the unkilled one and the one without the run. Facts both lives
// hold after a next run that the point's lacks are lost; facts it holds that neither does are stray
// (a copy left, a mark or journal that no run finished, a count neither life shows). A life with
// neither, but still neither life, is half done: the killed run's own work partly there and not
// finished by the next runs.
struct Judgement {
  enum Kind { kUnkilled, kWithout, kDamaged, kHalfDone } kind = kUnkilled;
  std::string what;  // the group it falls in
};

Judgement judge(const Life& life, const Life& unkilled, const Life& withoutRun) {
  if (sameLife(life, unkilled)) return {Judgement::kUnkilled, ""};
  if (sameLife(life, withoutRun)) return {Judgement::kWithout, ""};
  const auto lostAndStray = [&](std::size_t step) {
    return listed(without(common(unkilled[step], withoutRun[step]), life[step]), "lost") +
           listed(without(life[step], either(unkilled[step], withoutRun[step])), "stray");
  };
  const std::size_t last = life.size() - 1;
  for (std::size_t step = 1; step < life.size(); ++step) {
    const std::string damage = lostAndStray(step);
    if (damage.empty()) continue;
    const std::string atLast = lostAndStray(last);
    return {Judgement::kDamaged, "lost or stray after next run " + std::to_string(step) + ":\n" + damage +
                                     (step == last       ? ""
                                      : atLast.empty()   ? " put right by the last next run\n"
                                      : atLast == damage ? " the same after the last next run\n"
                                                         : " after the last next run:\n" + atLast)};
  }
  for (std::size_t step = 1; step < life.size(); ++step) {
    if (life[step] == unkilled[step] || life[step] == withoutRun[step]) continue;
    const std::vector<std::string> notDone = without(unkilled[step], life[step]);
    const std::vector<std::string> notUndone = without(life[step], unkilled[step]);
    return {Judgement::kHalfDone, "half done after next run " + std::to_string(step) + ", against the unkilled life:\n" +
                                      listed(notDone, "-") + listed(notUndone, "+")};
  }
  return {Judgement::kHalfDone, "half done: the unkilled life at one next run, the one without the run at another\n"};
}

// The functions that made a call: the innermost of the programs' own, and the first above it that is
// not of platform/.
std::string placeOf(const CallPoint& point) {
  if (point.stack.empty()) return "?";
  std::string place = point.stack.front();
  for (const std::string& function : point.stack) {
    if (function.rfind("platform::", 0) != 0) {
      if (function != point.stack.front()) place += " < " + function;
      break;
    }
  }
  return place;
}

// The paths a call changes, as strace shows them: its strings and its descriptors' paths, less the
// folder a path is relative to (AT_FDCWD's) and the result; a relative one from `folder`.
std::vector<std::string> pathsOfCall(const std::string& shown, const std::string& folder) {
  std::string call = shown.substr(0, shown.rfind(") = "));
  std::vector<std::string> paths;
  static const std::regex piece(R"re("((?:[^"\\]|\\.)*)"|(AT_FDCWD)?<([^>]*)>)re");
  for (std::sregex_iterator match(call.begin(), call.end(), piece), end; match != end; ++match) {
    if ((*match)[2].matched) continue;
    std::string path = (*match)[1].matched ? (*match)[1].str() : (*match)[3].str();
    if (path.empty()) continue;
    paths.push_back(path.front() == '/' ? path : folder + "/" + path);
  }
  return paths;
}

// A point counts when its call changes something the comparison reads. A kill before a call that
// changes only what it leaves aside (a reply, an announce line, error.log, the site database, whose
// rows no next run here reads) leaves the same compared state as a kill before the next call that
// changes something it reads: such points would only repeat those.
bool changesComparedState(const CallPoint& point, const std::string& folder, const std::string& siteRoot) {
  const std::vector<std::string> paths = pathsOfCall(point.shown, folder);
  if (paths.empty()) return true;
  for (const std::string& path : paths) {
    if (path.rfind(siteRoot, 0) != 0) continue;
    const std::string relative = path.substr(siteRoot.size());
    const bool aside = relative.rfind("raiden/Output/", 0) == 0 || relative.rfind("sitebot/", 0) == 0 ||
                       relative.rfind("run/", 0) == 0 || isDatabaseFile(relative);
    if (!aside) return true;
  }
  return false;
}

struct PointResult {
  CallPoint point;
  bool killedThere = false, drifted = false;
  std::string killedAt;  // the call the run was killed at, as comparableCall shows it
  Life life;
};

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Counts the road's points, runs each killed and the next runs after it, and compares. Fails for
// every point whose life is neither the unkilled one nor the one without the run, and tells them
// grouped by what differs, with the call and the functions that made it.
void sweep(const std::string& roadName, const Road& road) {
  const auto started = std::chrono::steady_clock::now();
  const unsigned workers = std::max(1u, std::min(kMostWorkers, std::thread::hardware_concurrency()));
  const SweepTemplate from;
  std::vector<std::unique_ptr<SweepSite>> sites;
  std::vector<std::unique_ptr<testsite::TemporaryFolder>> copies;
  for (unsigned worker = 0; worker < workers; ++worker) {
    sites.push_back(std::make_unique<SweepSite>(from));
    copies.push_back(std::make_unique<testsite::TemporaryFolder>("sweep-copy"));
  }
  // Each worker's site is laid out by the runs of the road before its run, as the other sites are.
  std::vector<std::thread> layouts;
  for (unsigned worker = 0; worker < workers; ++worker) {
    layouts.emplace_back([&, worker] {
      road.before(*sites[worker]);
      sites[worker]->saveTo(copies[worker]->root());
    });
  }
  for (std::thread& layout : layouts) layout.join();
  const SweepSite& first = *sites.front();
  const std::string& firstCopy = copies.front()->root();
  const double setUp = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // The table of points, and what strace costs.
  first.restoreFrom(firstCopy);
  const double alone = secondsOf([&] { SweepSite::runToEnd(road.run(first)); });
  first.restoreFrom(firstCopy);
  testsite::CallCount count;
  const double traced = secondsOf([&] { count = testsite::countChangingCalls(road.run(first)); });
  first.restoreFrom(firstCopy);
  const testsite::CallCount table = testsite::countChangingCalls(road.run(first), true);
  ASSERT_TRUE(table.ended);
  ASSERT_FALSE(table.otherProcesses) << "the run started another program, whose calls a kill would hit too";
  ASSERT_EQ(table.points.size(), count.points.size()) << "the run's calls differ from run to run";
  std::vector<CallPoint> points;
  for (const CallPoint& point : table.points) {
    if (changesComparedState(point, road.run(first).folder, first.root())) points.push_back(point);
  }

  // The unkilled life, twice (the lives compare only when it is the same each time), and the life
  // without the run.
  first.restoreFrom(firstCopy);
  SweepSite::runToEnd(road.run(first));
  const Life unkilled = nextRuns(first, road);
  const SweepSite& last = *sites[workers - 1];
  last.restoreFrom(copies[workers - 1]->root());
  SweepSite::runToEnd(road.run(last));
  ASSERT_TRUE(sameLife(nextRuns(last, road), unkilled)) << "the unkilled life is not the same twice";
  first.restoreFrom(firstCopy);
  const Life withoutRun = nextRuns(first, road);

  std::vector<PointResult> results(points.size());
  std::atomic<std::size_t> nextPoint{0};
  std::atomic<long> killedRunMicroseconds{0};
  std::vector<std::thread> threads;
  for (unsigned worker = 0; worker < workers; ++worker) {
    threads.emplace_back([&, worker] {
      const SweepSite& site = *sites[worker];
      for (std::size_t index; (index = nextPoint++) < points.size();) {
        PointResult& result = results[index];
        result.point = points[index];
        site.restoreFrom(copies[worker]->root());
        testsite::KilledRun killed;
        const double seconds = secondsOf([&] { killed = testsite::runKilledAt(road.run(site), points[index]); });
        killedRunMicroseconds += static_cast<long>(seconds * 1e6);
        result.killedThere = killed.killedThere;
        result.killedAt = killed.shown ? testsite::comparableCall(*killed.shown, site.root()) : "(none)";
        result.drifted = result.killedAt != testsite::comparableCall(points[index].shown, first.root());
        result.life = nextRuns(site, road);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::map<std::string, std::vector<const PointResult*>> groups;
  std::map<Judgement::Kind, std::size_t> kinds;
  std::size_t notKilled = 0, drifted = 0;
  // Every point in the order of the run: how it ended, where, and its call.
  std::ostringstream timeline;
  for (const PointResult& result : results) {
    if (!result.killedThere) ++notKilled;
    if (result.drifted) ++drifted;
    const Judgement judgement = judge(result.life, unkilled, withoutRun);
    ++kinds[judgement.kind];
    timeline << "  " << std::setw(18) << std::left << result.point.name() << " "
             << "UWDH"[judgement.kind] << " " << placeOf(result.point) << ": "
             << testsite::comparableCall(result.point.shown, first.root()) << "\n";
    if (judgement.kind == Judgement::kDamaged || judgement.kind == Judgement::kHalfDone) {
      groups[judgement.what].push_back(&result);
    }
  }
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::ostringstream report;
  report << std::fixed << std::setprecision(1) << roadName << ": " << points.size() << " points of "
         << table.points.size() << " calls that change a file (" << count.callsSeen << " calls of the set); "
         << total << " s in all on " << workers << " workers (" << setUp << " s to set up); the run alone "
         << std::setprecision(3) << alone << " s, counted under strace " << traced << " s, killed under strace "
         << killedRunMicroseconds / 1e6 / static_cast<double>(std::max<std::size_t>(1, points.size())) << " s on average\n";
  report << "  as unkilled " << kinds[Judgement::kUnkilled] << ", as without the run " << kinds[Judgement::kWithout]
         << ", lost or stray " << kinds[Judgement::kDamaged] << ", half done " << kinds[Judgement::kHalfDone]
         << "; not killed at their call " << notKilled << ", killed at another call than counted " << drifted << "\n";
  if (!sameLife(withoutRun, unkilled)) {
    for (std::size_t step = 1; step < unkilled.size(); ++step) {
      if (withoutRun[step] == unkilled[step]) continue;
      report << "  the life without the run, after next run " << step << ", against the unkilled life:\n"
             << listed(without(unkilled[step], withoutRun[step]), "-") << listed(without(withoutRun[step], unkilled[step]), "+");
      break;
    }
  }
  for (const PointResult& result : results) {
    if (!result.killedThere || result.drifted) {
      report << "  " << result.point.name() << " counted as " << testsite::comparableCall(result.point.shown, first.root())
             << ", killed " << (result.killedThere ? "at " : "not there, last seen at ") << result.killedAt << "\n";
    }
  }
  for (const auto& [what, members] : groups) {
    report << "\n" << members.size() << " points, " << what;
    std::map<std::string, std::vector<std::string>> byPlace;
    for (const PointResult* member : members) byPlace[placeOf(member->point)].push_back(member->point.name());
    for (const auto& [place, names] : byPlace) {
      report << "    at " << place << ":";
      for (const std::string& name : names) report << " " << name;
      report << "\n";
    }
  }
  std::cout << report.str() << std::flush;
  if (const char* folder = std::getenv("SITE_KILL_SWEEP_REPORTS")) {
    std::ofstream(std::string(folder) + "/" + roadName + ".txt")
        << report.str() << "\nThe points in the order of the run (U as unkilled, W as without the run, D lost or "
        << "stray, H half done):\n" << timeline.str();
  }
  EXPECT_EQ(notKilled, 0u) << "points at which the run did not die";
  EXPECT_EQ(kinds[Judgement::kDamaged] + kinds[Judgement::kHalfDone], 0u)
      << "points whose next runs did not put the release right";
}

// The release made by the server, and alice's SFV of four volumes, checked.
void sfvChecked(const SweepSite& site) {
  site.makeRelease();
  site.upload("v.sfv", "alice", "1");
}

// A race of two volumes of four: carol's v.r00 and bob's v.r01, after the SFV.
void midRace(const SweepSite& site) {
  sfvChecked(site);
  site.upload("v.r00", "carol", "2");
  site.upload("v.r01", "bob", "3");
}

// The same race nuked.
void nukedMidRace(const SweepSite& site) {
  midRace(site);
  SweepSite::runToEnd(site.command("NUKE Rel-GRP 3 bad"));
}

// A new release folder of the same name and its race: the SFV, then carol's volume.
void newReleaseOfTheName(const SweepSite& site) {
  sfvChecked(site);
  site.upload("v.r00", "carol", "7");
}

std::function<void(const SweepSite&)> volume(const std::string& name, const std::string& user, const std::string& eventId) {
  return [=](const SweepSite& site) { site.upload(name, user, eventId); };
}
std::function<void(const SweepSite&)> command(const std::string& text) {
  return [=](const SweepSite& site) { SweepSite::runToEnd(site.command(text)); };
}

// The SFV's check, with carol's good v.r00 and bob's bad v.r01 waiting for it; then dave's and hank's
// volumes come.
TEST(KillSweep, SfvCheckWithWaitingFiles) {
  sweep("SfvCheckWithWaitingFiles",
        {[](const SweepSite& site) {
           site.makeRelease();
           site.upload("v.r00", "carol", "1");
           site.arrive(std::string(kRelease) + "v.r01", std::string(kVolumeBytes, 'x'), "bob");
           SweepSite::runToEnd(site.check(std::string(kRelease) + "v.r01", "bob", "2"));
           site.arriveFromWork("v.sfv", "alice");
         },
         [](const SweepSite& site) { return site.check(std::string(kRelease) + "v.sfv", "alice", "3"); },
         {volume("v.r02", "dave", "4"), volume("v.r03", "hank", "5")}});
}

// bob's v.r01 in a race that carol's v.r00 began; then dave's volume, and hank's completes the race.
TEST(KillSweep, AnotherVolumesCheck) {
  sweep("AnotherVolumesCheck",
        {[](const SweepSite& site) {
           sfvChecked(site);
           site.upload("v.r00", "carol", "2");
           site.arriveFromWork("v.r01", "bob");
         },
         [](const SweepSite& site) { return site.check(std::string(kRelease) + "v.r01", "bob", "3"); },
         {volume("v.r02", "dave", "4"), volume("v.r03", "hank", "5")}});
}

// hank's v.r03 completes the race; then bob sends his v.r01 again (a complete release races no
// more), and the release is nuked, which charges each uploader by the server's record.
TEST(KillSweep, CompletingCheck) {
  sweep("CompletingCheck",
        {[](const SweepSite& site) {
           midRace(site);
           site.upload("v.r02", "dave", "4");
           site.arriveFromWork("v.r03", "hank");
         },
         [](const SweepSite& site) { return site.check(std::string(kRelease) + "v.r03", "hank", "5"); },
         {volume("v.r01", "bob", "6"), command("NUKE Rel-GRP 2 late")}});
}

// NUKE of the release in mid race; then the nuker, without an answer, nukes it again, it is unnuked,
// and dave's volume comes.
TEST(KillSweep, Nuke) {
  sweep("Nuke", {midRace, [](const SweepSite& site) { return site.command("NUKE Rel-GRP 3 bad"); },
                 {command("NUKE Rel-GRP 3 bad"), command("UNNUKE Rel-GRP back"), volume("v.r02", "dave", "4")}});
}

// UNNUKE of the nuked release; then the unnuke again (no answer came), and dave's volume.
TEST(KillSweep, Unnuke) {
  sweep("Unnuke", {nukedMidRace, [](const SweepSite& site) { return site.command("UNNUKE Rel-GRP back"); },
                   {command("UNNUKE Rel-GRP back"), volume("v.r02", "dave", "4")}});
}

// WIPE of the release in mid race; then the wipe again, and a new release of that name races.
TEST(KillSweep, Wipe) {
  sweep("Wipe", {midRace, [](const SweepSite& site) { return site.command("WIPE Rel-GRP"); },
                 {command("WIPE Rel-GRP"), newReleaseOfTheName}});
}

// WIPENUKES with the nuked release in ftp/iso; then again, and a new release of that name races.
TEST(KillSweep, Wipenukes) {
  sweep("Wipenukes", {nukedMidRace, [](const SweepSite& site) { return site.command("WIPENUKES"); },
                      {command("WIPENUKES"), newReleaseOfTheName}});
}

// The server deleted the release in mid race (its folder and row) and runs Sundrel; then a new
// folder of that name is made and raced.
TEST(KillSweep, SundrelThenANewFolderOfTheName) {
  sweep("SundrelThenANewFolderOfTheName",
        {[](const SweepSite& site) {
           midRace(site);
           stdfs::remove_all(site.path(kRelease));
           AclFileServerControl().forgetPath(site.path("ftp/iso/Rel-GRP"));
         },
         [](const SweepSite& site) { return site.deleted("ftp/iso/Rel-GRP"); },
         {newReleaseOfTheName, volume("v.r01", "bob", "8")}});
}

// The SFV's check of a new release in a section of many: it makes the release's incomplete marker,
// whose row it writes in the section's record by a gathered rewrite. Then carol's volume (the
// marker's row changes hands) and bob's.
TEST(KillSweep, SectionRecordRewrite) {
  constexpr int kOtherReleases = 40;
  sweep("SectionRecordRewrite",
        {[](const SweepSite& site) {
           for (int release = 0; release < kOtherReleases; ++release) {
             const std::string name = "ftp/iso/Other-" + std::to_string(release);
             site.makeFolder(name);
             ASSERT_TRUE(AclFileServerControl::storeEntry(site.path(name), {"", "erin", "Others", "777", "0"}));
             if (release % 4 == 0) {
               site.write(name + ".--INCOMPLETE", "");
               ASSERT_TRUE(AclFileServerControl::storeEntry(site.path(name + ".--INCOMPLETE"), {"", "erin", "Others", "544", "0"}));
             }
           }
           site.makeRelease();
           site.arriveFromWork("v.sfv", "alice");
         },
         [](const SweepSite& site) { return site.check(std::string(kRelease) + "v.sfv", "alice", "1"); },
         {volume("v.r00", "carol", "2"), volume("v.r01", "bob", "3")}});
}

}  // namespace
