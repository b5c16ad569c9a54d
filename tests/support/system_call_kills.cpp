#include "tests/support/system_call_kills.h"

#include "tests/support/background_process.h"

#include "platform/process.h"
#include "platform/text_helpers.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace testsite {

namespace {

namespace stdfs = std::filesystem;

// The calls by which a program changes the file system or a file it holds. Only they are points: a
// kill just before a call that changes nothing (a read, a close, a lock or lease taken or let go, an
// fsync) leaves the same files as a kill just before the next call that changes one, since the
// process's death lets go of its locks, leases and marks of files being written as its own calls
// would. That next call is in the set, so every state a kill can leave between two changes is
// reached. open and openat change a file only when they make or empty one; a write only to a file,
// not a pipe; and a call that failed changed nothing.
const std::set<std::string> kAlwaysChanging = {
    "rename",     "renameat",      "renameat2", "unlink",      "unlinkat",     "link",         "linkat",
    "symlink",    "symlinkat",     "mkdir",     "mkdirat",     "rmdir",        "mknodat",      "truncate",
    "ftruncate",  "fallocate",     "creat",     "setxattr",    "lsetxattr",    "fsetxattr",    "removexattr",
    "lremovexattr", "fremovexattr", "chmod",    "fchmod",      "fchmodat",     "chown",        "fchown",
    "lchown",     "fchownat",      "utimensat", "copy_file_range", "sendfile"};
const std::set<std::string> kOpening = {"open", "openat"};
const std::set<std::string> kWriting = {"write", "pwrite64", "writev", "pwritev", "pwritev2"};

std::string traceSet() {
  std::set<std::string> calls(kAlwaysChanging);
  calls.insert(kOpening.begin(), kOpening.end());
  calls.insert(kWriting.begin(), kWriting.end());
  std::string set;
  for (const std::string& call : calls) set += (set.empty() ? "" : ",") + call;
  return set;
}

std::string strace() {
  static const std::optional<std::string> found = platform::findInPath("strace");
  if (!found) throw std::runtime_error("strace is missing");
  return *found;
}

// A file of its own for one strace log, removed when the object goes.
class LogFile {
 public:
  LogFile() {
    std::string pattern = (stdfs::temp_directory_path() / "strace-XXXXXX").string();
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) throw std::runtime_error("mkstemp failed");
    ::close(descriptor);
    path_ = pattern;
  }
  ~LogFile() {
    std::error_code ignored;
    stdfs::remove(path_, ignored);
    stdfs::remove(path_ + ".out", ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// strace with its options before the program's argv; its own messages go to the log, the program's
// output (stdout and stderr, whose writes change no file of the site) to the log's ".out" beside it.
int startTraced(const std::vector<std::string>& options, const ProgramLaunch& launch, const LogFile& log) {
  std::vector<std::string> argv{strace(), "-f", "-qq", "-o", log.path()};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("--");
  argv.insert(argv.end(), launch.argv.begin(), launch.argv.end());
  return startLogged(argv, launch.folder, log.path() + ".out");
}

// One call of the log: "<pid> <name>(<arguments>) = <result>", with the stack lines after it.
struct LoggedCall {
  long process = 0;
  std::string name, text;
  bool failed = false, unfinished = false;
  std::vector<std::string> stack;
};

// " > /path/Program(brenvik::Main(std::string const&, ...)+0x8fa) [0x15f2a]" gives "brenvik::Main".
std::string functionOfFrame(const std::string& frame) {
  const std::size_t open = frame.find('(');
  if (open == std::string::npos) return "";
  std::string function = frame.substr(open + 1);
  const std::size_t offset = function.rfind("+0x");
  if (offset != std::string::npos) function.erase(offset);
  // Cut the argument list: the first "(" at template depth 0 that is no "(anonymous namespace)".
  int depth = 0;
  for (std::size_t at = 0; at < function.size(); ++at) {
    const char c = function[at];
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (c == '(' && depth == 0) {
      if (function.compare(at, 21, "(anonymous namespace)") == 0) {
        at += 20;
        continue;
      }
      function.erase(at);
      break;
    }
  }
  return function;
}

std::vector<LoggedCall> readLog(const std::string& path) {
  std::vector<LoggedCall> calls;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(" > ", 0) == 0) {
      if (!calls.empty()) {
        const std::string function = functionOfFrame(line);
        if (!function.empty()) calls.back().stack.push_back(function);
      }
      continue;
    }
    std::istringstream fields(line);
    LoggedCall call;
    if (!(fields >> call.process)) continue;
    std::string rest;
    std::getline(fields, rest);
    rest.erase(0, rest.find_first_not_of(' '));
    if (rest.rfind("<...", 0) == 0) {
      // The end of a call that another process's line cut: its start is noted already.
      for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->process == call.process && it->unfinished) {
          it->unfinished = false;
          const std::size_t result = rest.rfind(") = ");
          it->failed = result != std::string::npos && rest.compare(result + 4, 2, "-1") == 0;
          break;
        }
      }
      continue;
    }
    const std::size_t open = rest.find('(');
    if (open == std::string::npos || rest.rfind("+++", 0) == 0 || rest.rfind("---", 0) == 0) continue;
    call.name = rest.substr(0, open);
    call.text = rest;
    call.unfinished = rest.find("<unfinished ...>") != std::string::npos;
    const std::size_t result = rest.rfind(") = ");
    call.failed = result != std::string::npos && rest.compare(result + 4, 2, "-1") == 0;
    calls.push_back(std::move(call));
  }
  return calls;
}

// The path strace -y shows after a descriptor argument ("3</site/ftp/x>"), of the first argument.
std::string firstDescriptorPath(const std::string& text) {
  const std::size_t open = text.find('(');
  const std::size_t start = text.find('<', open);
  const std::size_t comma = text.find(',', open);
  if (start == std::string::npos || (comma != std::string::npos && start > comma)) return "";
  const std::size_t end = text.find('>', start);
  return end == std::string::npos ? "" : text.substr(start + 1, end - start - 1);
}

bool changesAFile(const LoggedCall& call, const std::string& programOutput) {
  if (call.failed) return false;
  if (kAlwaysChanging.contains(call.name)) return true;
  if (kOpening.contains(call.name)) {
    return call.text.find("O_CREAT") != std::string::npos || call.text.find("O_TRUNC") != std::string::npos;
  }
  if (kWriting.contains(call.name)) {
    const std::string path = firstDescriptorPath(call.text);
    return path.rfind("/", 0) == 0 && path.rfind("/dev/", 0) != 0 && path.rfind("/proc/", 0) != 0 &&
           path != programOutput;
  }
  return false;
}

// The stack below strace's own frames and the C library's: from the first function of a namespace.
std::vector<std::string> ownFunctions(const std::vector<std::string>& stack) {
  std::vector<std::string> own;
  for (const std::string& function : stack) {
    if (function.find("::") == std::string::npos || function.rfind("std::", 0) == 0 ||
        function.rfind("__gnu_cxx::", 0) == 0) {
      continue;
    }
    own.push_back(function);
  }
  return own;
}

}  // namespace

CallCount countChangingCalls(const ProgramLaunch& launch, bool stacks) {
  LogFile log;
  std::vector<std::string> options{"-y", "-s", "0", "-e", "trace=" + traceSet()};
  // Without a stack every call that is not traced runs on unstopped (strace's seccomp filter).
  if (stacks) {
    options.push_back("-k");
  } else {
    options.push_back("--seccomp-bpf");
  }
  const int process = startTraced(options, launch, log);
  if (process < 0) throw std::runtime_error("cannot start strace");
  CallCount count;
  const std::optional<int> status = waitForEnd(process, kTracedRunLimit);
  if (!status) stop(process);
  count.ended = status && WIFEXITED(*status);
  const std::vector<LoggedCall> calls = readLog(log.path());
  if (calls.empty()) return count;
  const long program = calls.front().process;
  std::map<std::string, std::size_t> made;
  for (const LoggedCall& call : calls) {
    if (call.process != program) {
      count.otherProcesses = true;
      continue;
    }
    ++count.callsSeen;
    const std::size_t ordinal = ++made[call.name];
    if (!changesAFile(call, log.path() + ".out")) continue;
    count.points.push_back({call.name, ordinal, call.text, ownFunctions(call.stack)});
  }
  return count;
}

KilledRun runKilledAt(const ProgramLaunch& launch, const CallPoint& point) {
  LogFile log;
  // Only the point's call is traced. strace's seccomp filter, which would let the other calls run on
  // unstopped, does not deliver an injected signal (strace 6.1): every call stops.
  const int process = startTraced({"-y", "-s", "0", "-e", "trace=" + point.call, "-e",
                                   "inject=" + point.call + ":signal=KILL:when=" + std::to_string(point.ordinal)},
                                  launch, log);
  if (process < 0) throw std::runtime_error("cannot start strace");
  KilledRun run;
  const std::optional<int> status = waitForEnd(process, kTracedRunLimit);
  if (!status) {
    stop(process);
    return run;
  }
  const std::vector<LoggedCall> calls = readLog(log.path());
  if (!calls.empty()) {
    const long program = calls.front().process;
    std::size_t made = 0;
    for (const LoggedCall& call : calls) {
      if (call.process != program) continue;
      run.shown = call.text;
      ++made;
    }
    // strace ends as its program did: by the same signal.
    run.killedThere = made == point.ordinal && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL;
  }
  return run;
}

std::string comparableCall(const std::string& shown, const std::string& siteRoot) {
  std::string text = platform::replaceAll(shown, siteRoot, "<site>/");
  // A killed call shows no result.
  const std::size_t result = text.rfind(") = ");
  if (result != std::string::npos) text.erase(result + 1);
  const std::size_t unfinished = text.find(" <unfinished");
  if (unfinished != std::string::npos) text.erase(unfinished);
  static const std::regex hex("[0-9a-f]{8,}");
  static const std::regex processId(R"(\.new[0-9]+)");
  static const std::regex descriptor("([(, ])[0-9]+<");
  text = std::regex_replace(std::regex_replace(text, hex, "#"), processId, ".new#");
  return std::regex_replace(text, descriptor, "$1N<");
}

}  // namespace testsite
