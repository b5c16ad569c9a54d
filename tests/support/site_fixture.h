#pragma once

#include "platform/database.h"
#include "tests/support/temporary_folder.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsite {

// The output of one program run.
struct ProgramRun {
  int exitCode = -1;
  std::string out, err;
};

// A temporary site tree for one test: a folder with the program copied in (it reads its INI from its
// own folder) and the server's Output/ folder.
class TemporarySite : public TemporaryFolder {
 public:
  TemporarySite();

  // Copies build/bin/<program> into the site's bin/ folder, beside which its INI goes.
  std::string installProgram(const std::string& program) const;

  // Runs the installed program with the argument vector, in the site's folder `folder` as current
  // folder (its root when empty), as the user runAs names.
  ProgramRun run(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& folder = "") const;

  // The user and group (by number) the programs run as from now on, given them by setpriv (a test run
  // as root playing the server's user), without any other group; nothing: this test's own.
  struct RunUser {
    unsigned user = 0, group = 0;
  };
  void runAs(std::optional<RunUser> user) { runAs_ = user; }

 private:
  std::optional<RunUser> runAs_;
};

// Runs an outside program (zip, unzip, cksfv...) with argv in a folder; returns its exit code.
int runTool(const std::vector<std::string>& argv, const std::string& folder = ".");
// The same, keeping what the program wrote (cksfv writes its SFV on stdout).
ProgramRun runToolOutput(const std::vector<std::string>& argv, const std::string& folder = ".");

// The shared locks that runs hold on one byte of a folder, as the kernel lists them: byte 0 is a
// check's use of its release, byte 1 the mark of a run waiting for the folder's users
// (platform/folder_lock.h).
int folderByteLocks(const std::string& folder, int byte);

// The server's argument line of the fields: each quoted, joined by "|".
std::string serverLine(const std::vector<std::string>& fields);

// The RaidenFTPD argument line of an upload: nine quoted fields joined by "|".
std::string raidenLine(const std::string& fullPath, const std::string& user, const std::string& group,
                       const std::string& eventId, const std::string& ratio = "1:3", const std::string& speed = "100");

// A file of the sample site examples/site (users.txt, Brenvik.ini.in, ...); throws when it is missing.
std::string exampleFile(const std::string& name);
// Writes an INI file (Brenvik.ini or Tolmar.ini) made from a template of the sample site, completed
// with a new site's values (wizard/new_site.ini) for the keys the template leaves out, as the demo does.
void writeSampleIni(const TemporaryFolder& folder, const std::string& relative, const std::string& text);
// An open connection to the database file at `path`; throws when it cannot be opened.
platform::Database openDatabase(const std::string& path);

// The id of a process that has ended (the system gives it out again only after a long while).
long endedProcessId();
// The name of the temporary copy of `name` that the writer with process id `writer` makes beside it
// (`random` stands for the eight random digits).
std::string temporaryCopyName(const std::string& name, long writer, const std::string& random = "0badf00d");

// The bytes of a file of the source tree (`relative` to its root).
std::string sourceFile(const std::string& relative);

// An INI file's sections of key=value pairs, in file order.
using IniSections = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// An INI text from sections of key=value pairs, CR LF line ends.
std::string iniText(const IniSections& sections);

// One change to an INI file's sections: a key set (added, with its section, when absent) or, with no
// value, removed.
struct IniChange {
  std::string section, key;
  std::optional<std::string> value;
};
IniSections changedIni(IniSections sections, const std::vector<IniChange>& changes);

}  // namespace testsite
