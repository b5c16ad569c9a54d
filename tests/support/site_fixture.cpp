/*
 * Supplies the shared machinery that tests use to run site programs and shape their inputs.
 * TemporarySite makes a site root with bin and Output, and installProgram copies built binaries
 * into bin. run and runTool both go through spawn, which hands the child pipes for stdout and
 * stderr, reads both to their ends and then waits for the exit code. The other helpers build the
 * quoted server argument lines, count OFD read locks from /proc/locks, read source and example
 * files, and build or edit INI sections as ordered pairs.
 */
#include "tests/support/site_fixture.h"

#include "platform/file_system.h"
#include "platform/process.h"
#include "wizard/new_site_values.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsite {

namespace stdfs = std::filesystem;

TemporarySite::TemporarySite() : TemporaryFolder("site") {
  makeFolder("bin");
  makeFolder("Output");
}

std::string TemporarySite::installProgram(const std::string& program) const {
  std::string target = path("bin/" + program);
  // The copy overwrites an existing file, so installing the same program twice works.
  stdfs::copy_file(std::string(BUILD_BIN_DIR) + "/" + program, target, stdfs::copy_options::overwrite_existing);
  return target;
}

namespace {

std::string drain(int descriptor) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(descriptor, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

// Started with posix_spawn: tests start programs from many threads at once, and a forked child of a
// threaded process may not allocate before it execs (another thread may hold the allocator's lock).
ProgramRun spawn(const std::vector<std::string>& argv, const std::string& folder) {
  int outPipe[2], errPipe[2];
  // Close-on-exec, so programs started at the same time from other threads never hold our pipes open.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    throw std::runtime_error("pipe failed");
  }
  auto child = platform::startProgram(argv, {.output = outPipe[1], .error = errPipe[1], .folder = folder});
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent's write ends are closed above before draining; otherwise read would never see end
  // of file.
  ProgramRun run;
  // Outputs are small; read stderr after stdout.
  run.out = drain(outPipe[0]);
  run.err = drain(errPipe[0]);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  if (!child) return run;  // exit code -1: it could not be started
  int status = 0;
  // waitpid is retried when a signal interrupts it.
  while (::waitpid(*child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal also reports -1, the same as one that could not start.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

ProgramRun TemporarySite::run(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& folder) const {
  std::vector<std::string> argv;
  // With runAs_, the program runs under setpriv with the given real and effective user and group
  // and no supplementary groups.
  if (runAs_) {
    const std::optional<std::string> setpriv = platform::findInPath("setpriv");
    if (!setpriv) throw std::runtime_error("setpriv is missing (util-linux)");
    argv = {*setpriv, "--reuid=" + std::to_string(runAs_->user), "--regid=" + std::to_string(runAs_->group),
            "--clear-groups"};
  }
  argv.push_back(path("bin/" + program));
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // An empty folder means the site root; any other folder is taken relative to it.
  return spawn(argv, folder.empty() ? root() : path(folder));
}

int runTool(const std::vector<std::string>& argv, const std::string& folder) { return spawn(argv, folder).exitCode; }

ProgramRun runToolOutput(const std::vector<std::string>& argv, const std::string& folder) { return spawn(argv, folder); }

std::string raidenLine(const std::string& fullPath, const std::string& user, const std::string& group,
                       const std::string& eventId, const std::string& ratio, const std::string& speed) {
  // Without a slash, npos + 1 wraps to 0, so the folder is empty and the name is the whole path.
  // For "/ftp/a/x.rar" the folder is "/ftp/a/", the name is "x.rar" and the extension is ".RAR".
  auto slash = fullPath.find_last_of('/');
  std::string folder = fullPath.substr(0, slash + 1);
  std::string name = fullPath.substr(slash + 1);
  auto dot = name.find_last_of('.');
  // The server passes the extension upper-cased.
  std::string extension = dot == std::string::npos ? "." : name.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return serverLine({fullPath, folder, extension, name, user, group, speed, eventId, ratio});
}

int folderByteLocks(const std::string& folder, int byte) {
  struct stat status {};
  // A folder that cannot be stat'ed counts as having no locks.
  if (::stat(folder.c_str(), &status) != 0) return 0;
  // "1: OFDLCK ADVISORY READ -1 08:01:1234 0 0": the inode after a ":", then the first and last byte.
  const std::string id = ":" + std::to_string(status.st_ino) + " ";
  // For inode 1234 and byte 5, the id is ":1234 " and the range is "5 5", which must equal the
  // rest of the line once its trailing spaces are trimmed.
  const std::string range = std::to_string(byte) + " " + std::to_string(byte);
  std::ifstream locks("/proc/locks");
  int count = 0;
  for (std::string line; std::getline(locks, line);) {
    std::size_t at = line.find(id);
    // Only read locks of the OFD kind are counted.
    if (at == std::string::npos || line.find("OFDLCK") == std::string::npos || line.find("READ") == std::string::npos) {
      continue;
    }
    std::string rest = line.substr(at + id.size());
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
    if (rest == range) ++count;
  }
  return count;
}

std::string serverLine(const std::vector<std::string>& fields) {
  std::string line;
  // Every field is quoted and fields are joined with |: {"a","b"} gives "a"|"b".
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "|\"" : "\"") + fields[i] + "\"";
  return line;
}

std::string sourceFile(const std::string& relative) {
  std::ifstream in(std::string(SOURCE_DIR) + "/" + relative, std::ios::binary);
  // A file missing under SOURCE_DIR throws rather than giving empty text.
  if (!in) throw std::runtime_error("missing source file " + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

platform::Database openDatabase(const std::string& path) {
  auto database = platform::Database::open(path);
  // A database that cannot be opened throws; otherwise the opened value is moved out.
  if (!database) throw std::runtime_error("cannot open " + path);
  return std::move(*database);
}

std::string exampleFile(const std::string& name) { return sourceFile("examples/site/" + name); }

void writeSampleIni(const TemporaryFolder& folder, const std::string& relative, const std::string& text) {
  folder.write(relative, text);
  const std::string path = folder.path(relative);
  std::string scriptFolder = platform::fs::folderOf(path);
  scriptFolder.pop_back();
  if (!wizard::fillNewSiteValues(path, scriptFolder)) throw std::runtime_error("cannot complete " + relative);
}

std::string iniText(const IniSections& sections) {
  std::string text;
  for (const auto& [section, keys] : sections) {
    // Lines end in CR LF, and sections and keys keep the order of the vector.
    text += "[" + section + "]\r\n";
    for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
  }
  return text;
}

IniSections changedIni(IniSections sections, const std::vector<IniChange>& changes) {
  for (const auto& change : changes) {
    auto section = std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s.first == change.section; });
    // A missing section is appended at the end; with duplicate names, only the first section or
    // key found is changed.
    if (section == sections.end()) section = sections.insert(sections.end(), {change.section, {}});
    auto& keys = section->second;
    auto key = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == change.key; });
    // A change without a value deletes the key, and deleting a key that is absent does nothing; an
    // existing key keeps its place when its value changes, and a new key is appended.
    if (!change.value) {
      if (key != keys.end()) keys.erase(key);
    } else if (key != keys.end()) {
      key->second = *change.value;
    } else {
      keys.emplace_back(change.key, *change.value);
    }
  }
  return sections;
}

long endedProcessId() {
  pid_t child = ::fork();
  // The child exits at once and is reaped, so the returned id names a process that has ended.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

std::string temporaryCopyName(const std::string& name, long writer, const std::string& random) {
  char digits[16];
  // The writer is printed as eight lower-case hex digits: writer 255, name "a.rar" and random "xy"
  // give ".a.rar.000000ffxy".
  std::snprintf(digits, sizeof digits, "%08lx", writer);
  return "." + name + "." + digits + random;
}

}  // namespace testsite
