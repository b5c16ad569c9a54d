#include "records/server_user_file.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/file_use.h"
#include "platform/folder_tree.h"
#include "platform/formatting.h"
#include "platform/kill_point.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace records {

namespace fs = platform::fs;
namespace format = platform::format;
using platform::FileIdentity;
using platform::FileUse;
using platform::LeftCopies;
using platform::RewriteSteps;
using platform::equalsNoCase;
using platform::joinText;
using platform::killPoint;
using platform::rewriteLockedInSteps;
using platform::splitText;
using platform::upperCase;

std::vector<std::string> splitUserLines(const std::string& text) {
  std::vector<std::string> result;
  for (std::string& line : splitText(text, "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) result.push_back(std::move(line));
  }
  return result;
}

std::optional<std::vector<std::string>> readUserLines(const std::string& userFile) {
  // The file the credit changes change: through the administrator's link, the one it leads to.
  std::optional<std::string> file = fs::fileBehindLink(userFile);
  if (!file) return std::nullopt;
  auto text = fs::readPrefix(*file, kUserFileReadLimit);
  if (!text) return std::nullopt;
  return splitUserLines(*text);
}

std::string userNameOf(const std::string& line) {
  std::size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : line.substr(0, colon);
}

std::string userField(const std::string& line, std::size_t index) {
  std::vector<std::string> fields = splitText(line, ":");
  return index < fields.size() ? fields[index] : std::string();
}

std::optional<std::string> findUserLine(const std::vector<std::string>& lines, const std::string& user) {
  for (const auto& line : lines) {
    if (line.find(':') != std::string::npos && equalsNoCase(userNameOf(line), user)) return line;
  }
  return std::nullopt;
}

bool userLineInGroup(const std::string& line, const std::string& group) {
  return upperCase(line).find(":" + upperCase(group) + ":") != std::string::npos;
}

namespace {

// size * factor / 1024 / 1024 megabytes rounded to hundredths, halves away from zero. The whole
// megabytes of the size and the rest are multiplied apart, so that no product leaves 64 bits.
long double creditAmount(std::uint64_t size, std::int16_t factor) {
  constexpr std::uint64_t kMegabyte = 1024 * 1024;
  std::uint64_t magnitude = static_cast<std::uint64_t>(factor < 0 ? -static_cast<int>(factor) : factor);
  std::uint64_t wholeMegabytes = size / kMegabyte * magnitude;                               // < 2^44 * 2^15
  std::uint64_t hundredths = (size % kMegabyte * magnitude * 100 + kMegabyte / 2) / kMegabyte;  // < 2^20 * 2^15 * 2^7
  long double amount = static_cast<long double>(wholeMegabytes) + static_cast<long double>(hundredths) / 100.0L;
  return factor < 0 ? -amount : amount;
}

}  // namespace

namespace {

constexpr const char* kJournalHead = "credit journal 1";
constexpr const char* kJournalEnd = "end";
// A journal is a few lines per user changed; a bigger file by its name is none of ours.
constexpr std::size_t kJournalReadLimit = 1024 * 1024;
// How often a change settles a journal it finds before it gives up: another run's journal can only
// appear while that run holds the lock, so one settling is nearly always enough.
constexpr int kSettleAttempts = 3;
// How long a change waits at most for a change still at work whose journal it met, and how often it
// looks: that run finishes within moments.
constexpr std::chrono::milliseconds kChangeAtWorkWait{2000};
constexpr std::chrono::milliseconds kChangeAtWorkLook{5};

// What a change in progress has made or is about to: the new user file (which file, and its name
// until it is renamed into place), the changes and the step.
struct Journal {
  FileIdentity file;
  std::string temporary;
  CreditText form = CreditText::kShortest;
  std::optional<CreditFileStep> step;
  std::vector<CreditChange> changes;
};

// Names and paths are kept as hex digits: any byte of them, a blank or a line end too, comes back.
std::string hexOf(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : text) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex.empty() ? "-" : hex;
}

std::optional<std::string> textOf(const std::string& hex) {
  if (hex == "-") return std::string();
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string text;
  for (std::size_t index = 0; index < hex.size(); index += 2) {
    auto value = [](char digit) -> int {
      if (digit >= '0' && digit <= '9') return digit - '0';
      if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
      return -1;
    };
    int high = value(hex[index]), low = value(hex[index + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    text += static_cast<char>(high * 16 + low);
  }
  return text;
}

// The journal's word for each kind of step.
constexpr std::pair<CreditFileStep::Kind, const char*> kStepWords[] = {
    {CreditFileStep::Kind::kPutInPlace, "put"},
    {CreditFileStep::Kind::kSetAside, "aside"},
    {CreditFileStep::Kind::kRemove, "remove"},
};

const char* stepWord(CreditFileStep::Kind kind) {
  for (const auto& [each, word] : kStepWords) {
    if (each == kind) return word;
  }
  return "";
}

std::optional<CreditFileStep::Kind> stepKind(const std::string& word) {
  for (const auto& [kind, each] : kStepWords) {
    if (word == each) return kind;
  }
  return std::nullopt;
}

std::string journalText(const Journal& journal) {
  std::string text = std::string(kJournalHead) + "\n";
  text += "file " + std::to_string(journal.file.device) + " " + std::to_string(journal.file.inode) + " " +
          hexOf(journal.temporary) + "\n";
  text += std::string("form ") + (journal.form == CreditText::kTwoDecimals ? "2" : "s") + "\n";
  if (journal.step) {
    text += std::string("step ") + stepWord(journal.step->kind) + " " + hexOf(journal.step->path) + " " +
            hexOf(journal.step->from);
    if (const auto& file = journal.step->file) {
      text += " " + std::to_string(file->device) + " " + std::to_string(file->inode) + " " + std::to_string(file->size) +
              " " + std::to_string(file->changedNanoseconds);
    }
    text += "\n";
  }
  for (const CreditChange& change : journal.changes) {
    text += "change " + hexOf(change.user) + " " + format::shortest(change.megabytes) + "\n";
  }
  return text + kJournalEnd + "\n";
}

// The journal at `path`; nothing when there is none, or the file by its name is no whole journal.
std::optional<Journal> readJournal(const std::string& path) {
  std::optional<std::string> text = fs::readPrefix(path, kJournalReadLimit);
  if (!text) return std::nullopt;
  std::vector<std::string> lines = splitText(*text, "\n");
  if (lines.size() < 3 || lines.front() != kJournalHead || lines[lines.size() - 2] != kJournalEnd || !lines.back().empty()) {
    return std::nullopt;
  }
  Journal journal;
  bool hasFile = false;
  for (std::size_t index = 1; index + 2 < lines.size(); ++index) {
    std::vector<std::string> words = splitText(lines[index], " ");
    if (words[0] == "file" && words.size() == 4) {
      auto device = format::parseNumber(words[1]), inode = format::parseNumber(words[2]);
      auto temporary = textOf(words[3]);
      if (!device || !inode || !temporary) return std::nullopt;
      journal.file = {static_cast<std::uint64_t>(*device), static_cast<std::uint64_t>(*inode)};
      journal.temporary = *temporary;
      hasFile = true;
    } else if (words[0] == "form" && words.size() == 2) {
      journal.form = words[1] == "2" ? CreditText::kTwoDecimals : CreditText::kShortest;
    } else if (words[0] == "step" && (words.size() == 4 || words.size() == 8)) {
      auto path = textOf(words[2]), from = textOf(words[3]);
      auto kind = stepKind(words[1]);
      if (!path || !from || !kind) return std::nullopt;
      journal.step = CreditFileStep{*kind, *path, *from, std::nullopt};
      if (words.size() == 8) {
        auto device = format::wholeNumber<std::uint64_t>(words[4]), inode = format::wholeNumber<std::uint64_t>(words[5]);
        auto size = format::wholeNumber<std::uint64_t>(words[6]);
        auto changed = format::wholeNumber<std::int64_t>(words[7]);
        if (!device || !inode || !size || !changed) return std::nullopt;
        journal.step->file = fs::FileStamp{*device, *inode, *size, *changed};
      }
    } else if (words[0] == "change" && words.size() == 3) {
      auto user = textOf(words[1]);
      auto megabytes = format::parseNumber(words[2]);
      if (!user || !megabytes) return std::nullopt;
      journal.changes.push_back({*user, *megabytes});
    } else {
      return std::nullopt;
    }
  }
  if (!hasFile) return std::nullopt;
  return journal;
}

// The user file's text with the changes made; nothing when it must stay as it is.
std::optional<std::string> changedText(const std::string& old, const std::vector<CreditChange>& changes, CreditText form) {
  std::string text;
  for (const std::string& line : splitUserLines(old)) {
    std::vector<std::string> fields = splitText(line, ":");
    bool named = false;
    long double megabytes = 0;
    for (const CreditChange& change : changes) {
      if (!change.user.empty() && equalsNoCase(fields[kUserNameField], change.user)) {
        named = true;
        megabytes += change.megabytes;
      }
    }
    if (!named) {
      text += line + "\r\n";
      continue;
    }
    // A line of a named user without credits leaves the whole file as it was.
    if (fields.size() <= kUserCreditsField) return std::nullopt;
    long double credits = format::leadingNumber(fields[kUserCreditsField]) + megabytes;
    if (!(std::fabs(credits) < kMostCredits)) return std::nullopt;
    fields[kUserCreditsField] = form == CreditText::kTwoDecimals ? format::fixed(credits, 2) : format::shortest(credits);
    text += joinText(fields, ":") + "\r\n";
  }
  return text;
}

// Who may have made a step before: only the killed run whose journal is being settled. A change in
// progress makes its step itself: a credits file that another run removed or set aside meanwhile
// tells that its credits moved already, and they must not move twice.
enum class StepBefore { kNever, kByTheKilledRun };

bool holdsFile(const std::string& path, const fs::FileStamp& file) { return fs::fileStamp(path) == file; }

// Makes the step, or (kByTheKilledRun) finds it made: true when it is in effect.
bool makeStep(const CreditFileStep& step, StepBefore before) {
  const bool mayBeMade = before == StepBefore::kByTheKilledRun;
  if (const auto& file = step.file) {
    // Only that very file moves or goes; once it has left its name, the killed run's step counts as
    // made (what it set aside may have gone since, as a "-bad" copy does when a good upload of its
    // name comes, and the file may have been replaced by a new upload).
    const std::string& at = step.kind == CreditFileStep::Kind::kRemove ? step.path : step.from;
    if (!holdsFile(at, *file)) return mayBeMade;
    return step.kind == CreditFileStep::Kind::kRemove ? fs::removeFile(step.path)
                                                      : ::rename(step.from.c_str(), step.path.c_str()) == 0;
  }
  if (step.kind == CreditFileStep::Kind::kRemove) {
    return fs::removeFile(step.path) || (mayBeMade && !fs::entryExists(step.path));
  }
  if (fs::fileExists(step.from) && ::rename(step.from.c_str(), step.path.c_str()) == 0) return true;
  return mayBeMade && !fs::entryExists(step.from) && fs::fileExists(step.path);
}

// A credits file put in place whose credits were not changed must promise nothing; one set aside as
// given back whose credits were not given back records them again.
void undoStep(const CreditFileStep& step) {
  if (step.kind == CreditFileStep::Kind::kPutInPlace) {
    fs::removeFile(step.from);
    fs::removeFile(step.path);
  } else if (step.kind == CreditFileStep::Kind::kSetAside && !fs::entryExists(step.from) &&
             (step.file ? holdsFile(step.path, *step.file) : fs::fileExists(step.path))) {
    ::rename(step.path.c_str(), step.from.c_str());
  }
}

// Where a journal's new user file is: still under its temporary name, renamed away from it, or not
// to be told (the name cannot be looked at).
enum class NewFile { kUnrenamed, kRenamed, kUnknown };

// rename() is the one step that takes the new file from its temporary name into place: while that name
// still leads to the very file the journal names, the change is not in the user file, whatever the
// file holds; once the name is gone, the change was in place at that moment, and what the file holds
// since (the server's own rewrites, from that file or from an older copy of its own) is the server's,
// as after a run that was not killed. The values cannot tell this apart: a user's credits may come back
// to their value before the change through the server's own changes, and a change judged by them could
// be made twice. So the copy a journal names goes only once the journal names it no longer.
NewFile whereIsNewFile(const Journal& journal) {
  struct stat info{};
  if (::lstat(journal.temporary.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? NewFile::kRenamed : NewFile::kUnknown;
  }
  const FileIdentity named{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return named == journal.file ? NewFile::kUnrenamed : NewFile::kRenamed;
}

// The killed run's new user file, never renamed into place: only when it is still that very file.
void removeCopy(const Journal& journal) {
  if (whereIsNewFile(journal) == NewFile::kUnrenamed) ::unlink(journal.temporary.c_str());
}

// Whether the journal's change is still at work: its new file, not yet renamed, is still marked as
// being written by its run. A killed run's mark went with it.
bool stillAtWork(const Journal& journal) { return FileUse::inUse(journal.temporary); }

// Waits (up to kChangeAtWorkWait) while the journal there names a change still at work.
void waitWhileAtWork(const std::string& journal) {
  const auto deadline = std::chrono::steady_clock::now() + kChangeAtWorkWait;
  for (std::optional<Journal> left = readJournal(journal); left && stillAtWork(*left); left = readJournal(journal)) {
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(kChangeAtWorkLook);
  }
}

bool changeCredits(const std::string& userFile, const std::vector<CreditChange>& changes, CreditText form,
                   const std::optional<CreditFileStep>& step, LeftCopies leftCopies) {
  const std::string journal = creditJournalPath(userFile);
  for (int attempt = 0; attempt < kSettleAttempts; ++attempt) {
    // A link that leads nowhere is no missing file: the rewrite refuses it, and nothing is changed.
    if (!fs::entryExists(userFile)) return !step || makeStep(*step, StepBefore::kNever);
    // Looked for under the lock: no other change can begin or end meanwhile.
    bool journalLeft = false;
    RewriteSteps steps;
    steps.throughLink = true;
    steps.sweptAlong = {journal};
    steps.change = [&](const std::string& text, const FileIdentity&) -> std::optional<std::string> {
      if (readJournal(journal)) {
        journalLeft = true;
        return std::nullopt;
      }
      std::optional<std::string> changed = changedText(text, changes, form);
      // Marked by hand, past the look for a journal: a rewrite that swept the copies of a marked file
      // as it opens it would take the copy a killed run's journal names.
      if (changed && leftCopies == LeftCopies::kMarked) fs::markCopyMayBeLeft(fs::fileBehindLink(userFile).value_or(userFile));
      return changed;
    };
    if (step) {
      steps.beforeRename = [&](const std::string& temporary, const FileIdentity& replacement) {
        if (!fs::replaceByRename(journal, journalText({replacement, temporary, form, step, changes}))) return false;
        killPoint("credit journal written");
        if (!makeStep(*step, StepBefore::kNever)) {
          fs::removeFile(journal);
          return false;
        }
        killPoint("credit step made");
        return true;
      };
      steps.afterRename = [&] {
        killPoint("credits in place");
        fs::removeFile(journal);
        killPoint("credit journal removed");
      };
    }
    const bool changed =
        rewriteLockedInSteps(userFile, steps, leftCopies == LeftCopies::kMarked ? LeftCopies::kKept : leftCopies);
    if (!journalLeft) return changed;
    if (!settleCreditJournal(userFile)) waitWhileAtWork(journal);
  }
  return false;
}

}  // namespace

namespace {

// A check's change of credits killed before it wrote its journal (adjustUserCredits) left its copy of the
// user file, and maybe of the journal, beside them, and the user file marked: they go under the file's
// lock, once a look at the mark finds it.
void sweepCopiesOfKilledChange(const std::string& userFile, const std::string& journal) {
  const std::string file = fs::fileBehindLink(userFile).value_or(userFile);
  if (!fs::copyMayBeLeft(file)) return;
  RewriteSteps steps;
  steps.throughLink = true;
  steps.change = [&](const std::string&, const FileIdentity&) -> std::optional<std::string> {
    // A journal written meanwhile names its run's copy: the settling of it takes that copy.
    if (readJournal(journal)) return std::nullopt;
    fs::removeLeftoverCopiesOf(file, {journal});
    fs::unmarkCopyMayBeLeft(file);
    return std::nullopt;
  };
  rewriteLockedInSteps(userFile, steps, LeftCopies::kKept);
}

}  // namespace

std::string creditJournalPath(const std::string& userFile) {
  // Beside the file changed, which runs that reach it through a link and runs that name it share.
  const std::string file = fs::fileBehindLink(userFile).value_or(userFile);
  return fs::folderOf(file) + "." + fs::nameOf(file) + ".journal";
}

bool settleCreditJournal(const std::string& userFile) {
  const std::string journal = creditJournalPath(userFile);
  // The ordinary road: no journal and no mark of a change killed before it wrote one, nothing read or
  // locked.
  if (!readJournal(journal)) {
    sweepCopiesOfKilledChange(userFile, journal);
    return true;
  }
  bool settled = false;
  std::optional<Journal> left;
  RewriteSteps steps;
  steps.throughLink = true;
  steps.change = [&](const std::string& text, const FileIdentity&) -> std::optional<std::string> {
    left = readJournal(journal);
    if (!left) {
      settled = true;  // another run settled it meanwhile
      return std::nullopt;
    }
    const NewFile newFile = whereIsNewFile(*left);
    if (newFile == NewFile::kUnknown) return std::nullopt;  // settled by a later run that can tell
    if (newFile == NewFile::kRenamed) {
      settled = fs::removeFile(journal);
      return std::nullopt;
    }
    // Its run is not killed but still at work: the server replaced the user file meanwhile, and the
    // lock that run holds is the replaced file's, which let this run in. That run finishes its change.
    if (stillAtWork(*left)) return std::nullopt;
    std::optional<std::string> changed = changedText(text, left->changes, left->form);
    if (!changed || (left->step && !makeStep(*left->step, StepBefore::kByTheKilledRun))) {
      if (left->step) undoStep(*left->step);
      settled = fs::removeFile(journal);
      if (settled) removeCopy(*left);
      return std::nullopt;
    }
    killPoint("settling step made");
    return changed;
  };
  // The journal names our new file before it goes into place, as a change in progress does; only then
  // may the killed run's copy go.
  steps.beforeRename = [&](const std::string& temporary, const FileIdentity& replacement) {
    Journal ours = *left;
    ours.file = replacement;
    ours.temporary = temporary;
    if (!fs::replaceByRename(journal, journalText(ours))) return false;
    killPoint("settling journal written");
    removeCopy(*left);
    killPoint("settling copy removed");
    return true;
  };
  steps.afterRename = [&] {
    killPoint("settled credits in place");
    settled = fs::removeFile(journal);
  };
  // Nothing swept here: that would take the killed run's copy while the journal still names it.
  rewriteLockedInSteps(userFile, steps, LeftCopies::kKept);
  return settled;
}

bool changeUserCredits(const std::string& userFile, const std::vector<CreditChange>& changes, CreditText form,
                       LeftCopies leftCopies) {
  return changeCredits(userFile, changes, form, std::nullopt, leftCopies);
}

bool changeUserCreditsWith(const std::string& userFile, const std::vector<CreditChange>& changes, CreditText form,
                           const CreditFileStep& step, LeftCopies leftCopies) {
  return changeCredits(userFile, changes, form, step, leftCopies);
}

bool makeCreditFileStep(const CreditFileStep& step) { return makeStep(step, StepBefore::kNever); }

bool adjustUserCredits(const std::string& userFile, const std::string& user, std::uint64_t size, std::int16_t factor,
                       bool add, const std::optional<CreditFileStep>& step) {
  long double amount = creditAmount(size, factor);
  // Checks come here: they read no folder for copies (a site command's change does), but mark the file
  // before they write theirs, and the next check's look at the mark (settleCreditJournal) sweeps what a
  // killed one left.
  return changeCredits(userFile, {{user, add ? amount : -amount}}, CreditText::kTwoDecimals, step, LeftCopies::kMarked);
}

}  // namespace records
