#include "records/server_control.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/kill_point.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace records {

namespace fs = platform::fs;
using platform::FileIdentity;
using platform::HeldFile;
using platform::HeldStretchCopier;
using platform::LeftCopies;
using platform::NamesInAnyCase;
using platform::RewriteSteps;
using platform::blankedChars;
using platform::killPoint;
using platform::rewriteLocked;
using platform::rewriteLockedInSteps;
using platform::withoutTrailingSlash;

namespace {

using Entry = AclFileServerControl::Entry;
using control_record::Row;
using control_record::WholeRecordRows;

struct Split {
  std::string folder;  // ends in "/", or empty for the current folder
  std::string name;
};

Split splitPath(const std::string& path) {
  std::string trimmed = withoutTrailingSlash(path);
  return {fs::folderOf(trimmed), fs::nameOf(trimmed)};
}

std::string recordOf(const std::string& folder) { return folder + AclFileServerControl::kRecordName; }

std::string clean(const std::string& value) { return blankedChars(value, "\t\r\n"); }

// The server's wildcards: "*" any run of characters, "?" one character, letters in any case, every
// other character itself: a release name may hold "[" and "]".
bool matchesWildcard(std::string_view pattern, std::string_view name) {
  auto same = [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  };
  std::size_t p = 0, n = 0;
  std::optional<std::size_t> star;  // the last "*" seen, and where its run in name began
  std::size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (star) {
      p = *star + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Removes, under the record's lock, the copies of the record that killed writers left beside it: only
// one left unchanged a while that has no row in the record in any letter case, beyond ASCII too, since
// a user may upload a file named like one (an upload gets its row, a copy never does). True when a copy
// of a gone writer stays only because it changed lately: a later sweep may take it.
// `recordText` gives the record's text, asked for only when a copy old enough to judge lies there; a
// copy stays, kept for now, when it cannot be read.
bool sweepRecordCopies(const std::string& folder, const std::function<const std::string*()>& recordText) {
  std::optional<NamesInAnyCase> recorded;
  bool keptForNow = false;
  fs::removeLeftoverTemporaries(folder.empty() ? "." : folder, [&](const std::string& copy, const std::string& standsFor) {
    if (standsFor != AclFileServerControl::kRecordName) return false;
    if (fs::changedLately(folder + copy)) {
      keptForNow = true;
      return false;
    }
    if (!recorded) {
      const std::string* text = recordText();
      if (!text) {
        keptForNow = true;
        return false;
      }
      std::unordered_set<std::string> names;
      WholeRecordRows(*text).forEach([&](const Row& row) { return names.emplace(row.name()), true; });
      recorded.emplace(names);
    }
    return !recorded->mayHold(copy);
  });
  return keptForNow;
}

bool changeRecord(const std::string& folder, const std::function<void(WholeRecordRows&)>& edit,
                  LeftCopies leftCopies = LeftCopies::kKept) {
  return rewriteLocked(recordOf(folder), [&](const std::string& old) -> std::optional<std::string> {
    WholeRecordRows rows(old);
    if (leftCopies == LeftCopies::kSwept) sweepRecordCopies(folder, [&] { return &old; });
    edit(rows);
    // The old text again tells the rewrite that the record says it already.
    return rows.anyChanged() ? rows.text() : old;
  });
}

// What tells one state of a record file from another: the file itself, its size, and the times of its
// last change of content and of any change. A file held open keeps its identity (no other file takes
// it), and every writer of a record replaces it with a new file: the same state, the same bytes.
struct RecordState {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified = 0, changed = 0;  // nanoseconds
  bool operator==(const RecordState&) const = default;
};

// Nothing for anything but a regular file.
std::optional<RecordState> stateOf(int descriptor) {
  struct stat info{};
  if (descriptor < 0 || ::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto nanoseconds = [](const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
  };
  return RecordState{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

// The text of a folder's record; nothing without a record that can be read.
std::optional<std::string> recordText(const std::string& folder) {
  const std::string record = recordOf(folder);
  if (!fs::exists(record)) return std::nullopt;
  return fs::readText(record);
}

}  // namespace

// A search of a folder's record kept for the steps after it (AclFileServerControl::expectNames): the
// record file as the search found it or the change after it wrote it, held open so that no other file
// can take its identity; its state then; and what the search found, its line ends looked at (or what
// it finds in the record the change wrote).
struct AclFileServerControl::KeptSearch {
  std::string folder;
  int descriptor = -1;
  RecordState state;
  control_record::SearchedRows found;

  KeptSearch(std::string keptFolder, int keptDescriptor, RecordState keptState, control_record::SearchedRows keptFound)
      : folder(std::move(keptFolder)), descriptor(keptDescriptor), state(keptState), found(std::move(keptFound)) {}
  ~KeptSearch() {
    if (descriptor >= 0) ::close(descriptor);
  }
  KeptSearch(const KeptSearch&) = delete;
  KeptSearch& operator=(const KeptSearch&) = delete;

  // The rows of `names`, when this is a search of the folder's record in the state `now` (of the
  // record a step holds now) and looked for every one of them.
  std::optional<control_record::SearchedRows> rowsFor(const std::string& recordFolder, const RecordState& now,
                                                      const std::vector<std::string>& names) const {
    if (recordFolder != folder || !(now == state)) return std::nullopt;
    for (const std::string& name : names) {
      if (!found.startsOf.contains(name)) return std::nullopt;
    }
    return found;
  }
};

namespace {

// The record file at `record` opened anew for a kept search, when it is the file of `identity` (one a
// step holds, or wrote); the descriptor a rewrite holds is never shared, since a copy of it would keep
// the rewrite's lock. Its state, or -1 and nothing.
std::pair<int, std::optional<RecordState>> openedForKeeping(const std::string& record, std::uint64_t device,
                                                            std::uint64_t inode) {
  const int descriptor = ::open(record.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  const std::optional<RecordState> state = stateOf(descriptor);
  if (state && state->device == device && state->inode == inode) return {descriptor, state};
  if (descriptor >= 0) ::close(descriptor);
  return {-1, std::nullopt};
}

}  // namespace

AclFileServerControl::AclFileServerControl(LeftCopies leftCopies) : leftCopies_(leftCopies) {}

AclFileServerControl::~AclFileServerControl() = default;

void AclFileServerControl::expectNames(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::string>& expected = expected_[folder];
  for (const std::string& name : names) {
    if (!name.empty() && std::find(expected.begin(), expected.end(), name) == expected.end()) expected.push_back(name);
  }
}

std::vector<std::string> AclFileServerControl::namesSearchedIn(const std::string& folder, std::vector<std::string> names) const {
  if (const auto expected = expected_.find(folder); expected != expected_.end()) {
    for (const std::string& name : expected->second) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return names;
}

std::optional<AclFileServerControl::Entry> AclFileServerControl::entryBySearchKept(const std::string& folder,
                                                                                  const std::string& name) {
  if (!expected_.contains(folder) || name.empty() || !recordableName(name)) return std::nullopt;
  const std::string record = recordOf(folder);
  int descriptor = ::open(record.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  const std::optional<RecordState> state = stateOf(descriptor);
  std::optional<control_record::SearchedRows> found;
  if (state && kept_) found = kept_->rowsFor(folder, *state, {name});
  if (state && !found) {
    found = control_record::searchRows(descriptor, static_cast<std::size_t>(state->size), namesSearchedIn(folder, {name}));
    // Kept only when the record read was the file as it stood before the search.
    if (found && stateOf(descriptor) == state) {
      kept_ = std::make_unique<KeptSearch>(folder, std::exchange(descriptor, -1), *state, *found);
    }
  }
  if (descriptor >= 0) ::close(descriptor);
  if (!found) return std::nullopt;
  Entry none;
  none.name = name;
  return control_record::FoundRecordRows(std::move(*found)).firstRowNamed(name).value_or(none);
}

bool AclFileServerControl::isRecordFile(const std::string& name) {
  // The record itself and the temporary copies a concurrent rewrite makes of it.
  const std::string record = kRecordName;
  return name == record || name.rfind("." + record + ".", 0) == 0;
}

std::optional<AclFileServerControl::Entry> AclFileServerControl::entryOf(const std::string& path) {
  Split where = splitPath(path);
  std::string record = recordOf(where.folder);
  Entry none;
  none.name = where.name;
  if (!fs::exists(record)) return none;
  // Looked up by the streamed search where its rule lets: a section's record holds thousands of rows.
  if (const int descriptor = ::open(record.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); descriptor >= 0) {
    struct stat opened{};
    std::optional<std::optional<Entry>> looked;
    if (::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode)) {
      looked = control_record::streamedPassLookUp(descriptor, static_cast<std::size_t>(opened.st_size), where.name);
    }
    ::close(descriptor);
    if (looked) return looked->value_or(none);
  }
  auto text = fs::readText(record);
  if (!text) return std::nullopt;
  WholeRecordRows rows(*text);
  std::optional<Entry> found;
  rows.forEach([&](Row& row) {
    if (row.name() == where.name) found = row.fields();
    return !found;
  });
  return found ? *found : none;
}

bool AclFileServerControl::storeEntry(const std::string& path, const Entry& entry) {
  Split where = splitPath(path);
  if (where.name.empty() || !recordableName(where.name)) return false;
  Entry stored{where.name, clean(entry.owner), clean(entry.group), clean(entry.mode), clean(entry.status)};
  return changeRecord(where.folder, [&](WholeRecordRows& rows) {
    const bool replaced = !rows.forEach([&](Row& existing) {
      if (existing.name() != stored.name) return true;
      existing.fields() = stored;
      rows.changed();
      return false;
    });
    if (!replaced) rows.add(stored);
  });
}

bool AclFileServerControl::selectPath(const std::string& path) {
  selected_ = path;
  return fs::exists(path);
}

std::optional<AclFileServerControl::Entry> AclFileServerControl::selectedEntry() {
  if (selected_.empty()) return std::nullopt;
  const Split where = splitPath(selected_);
  applyGatheredOf(where.folder);
  if (auto entry = entryBySearchKept(where.folder, where.name)) return entry;
  return entryOf(selected_);
}

std::optional<std::string> AclFileServerControl::pathStatus() {
  auto entry = selectedEntry();
  return entry ? std::optional(entry->status) : std::nullopt;
}

std::optional<std::string> AclFileServerControl::pathOwner() {
  auto entry = selectedEntry();
  return entry ? std::optional(entry->owner) : std::nullopt;
}

std::optional<std::string> AclFileServerControl::pathGroup() {
  auto entry = selectedEntry();
  return entry ? std::optional(entry->group) : std::nullopt;
}

std::pair<std::string, std::string> AclFileServerControl::pathOwnerAndGroup() {
  auto entry = selectedEntry();
  return entry ? std::pair(entry->owner, entry->group) : std::pair<std::string, std::string>();
}

std::vector<std::pair<std::string, std::string>> AclFileServerControl::ownersOfEntries(
    const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> owners(names.size());
  applyGatheredOf(folder);
  auto text = recordText(folder);
  if (!text) return owners;
  // The first entry of a name counts, as for one path; only the rows asked for are read whole.
  std::unordered_map<std::string_view, std::optional<std::pair<std::string, std::string>>> byName;
  for (const auto& name : names) byName.emplace(name, std::nullopt);
  WholeRecordRows rows(*text);
  rows.forEach([&](Row& row) {
    auto found = byName.find(row.name());
    if (found == byName.end() || found->second) return true;
    const Entry& entry = row.fields();
    found->second.emplace(entry.owner, entry.group);
    return true;
  });
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (const auto& owner = byName.at(names[index])) owners[index] = *owner;
  }
  return owners;
}

std::optional<std::string> AclFileServerControl::textOf(const std::string& folder) {
  applyGatheredOf(folder);
  return recordText(folder);
}

std::optional<std::unordered_set<std::string>> AclFileServerControl::recordedNames(const std::string& folder) {
  auto text = textOf(folder);
  if (!text) return std::nullopt;
  std::unordered_set<std::string> names;
  WholeRecordRows(*text).forEach([&](const Row& row) { return names.emplace(row.name()), true; });
  return names;
}

namespace {

// The mode of each row of a record's text; the first row of a name counts.
std::unordered_map<std::string, std::string> modesOf(const std::string& text) {
  std::unordered_map<std::string, std::string> modes;
  WholeRecordRows(text).forEach([&](Row& row) { return modes.try_emplace(std::string(row.name()), row.fields().mode), true; });
  return modes;
}

}  // namespace

std::optional<std::unordered_map<std::string, std::string>> AclFileServerControl::recordedModes(const std::string& folder) {
  auto text = textOf(folder);
  if (!text) return std::nullopt;
  return modesOf(*text);
}

std::optional<std::unordered_map<std::string, std::string>> AclFileServerControl::writtenModes(const std::string& folder) {
  auto text = recordText(folder);
  if (!text) return std::nullopt;
  return modesOf(*text);
}

std::optional<std::unordered_map<std::string, ControlRecordEntry>> AclFileServerControl::writtenEntries(
    const std::string& folder) {
  auto text = recordText(folder);
  if (!text) return std::nullopt;
  std::unordered_map<std::string, ControlRecordEntry> entries;
  WholeRecordRows(*text).forEach([&](Row& row) { return entries.try_emplace(std::string(row.name()), row.fields()), true; });
  return entries;
}

std::optional<std::string> AclFileServerControl::pathMode() {
  auto entry = selectedEntry();
  if (!entry || entry->mode.empty()) return std::nullopt;
  return entry->mode;
}

namespace {

// When a rewrite of a folder's record (rewriteRecordStreamedOrWhole) takes it that the changes change
// the record.
enum class RewriteWhen {
  // Only where its text would differ: the text changed whole is compared with the old one, and then
  // written as it is, in one piece.
  kTextDiffers,
  // Where any row was changed: the rows of the text read whole are written, their unchanged runs
  // copied as they stand.
  kRowsChanged,
};

// What of a rewrite of a folder's record is the caller's, and what the rewrite found.
struct RecordRewrite {
  RewriteWhen when = RewriteWhen::kTextDiffers;
  // Sweeps the copies killed writers left beside the record held, where this change looks for them;
  // true when a copy stays after it (left too lately to be judged). A text of the record read for it
  // may be left in `text`, for a change of the whole text to take.
  std::function<bool(const HeldFile& held, std::optional<std::string>& text)> sweepCopies;
  // The rows the streamed pass changed; nothing where the changes go to the text read whole.
  std::function<std::optional<control_record::FoundRecordRows>(const HeldFile& held)> streamedRows;
  // Learns the new record once it is written, before its rename.
  std::function<void(const std::string& temporary, const FileIdentity& replacement)> beforeRename;

  // Whether the changes change the record (as `when` tells it); nothing where it could not be read.
  std::optional<bool> changes;
  // The rows the streamed pass changed, where it made the changes.
  std::optional<control_record::FoundRecordRows> streamed;
};

// Rewrites the folder's record at `record` (which is there) with the changes, under its lock: by the
// streamed pass where `rewrite` finds its rows, else of its text read whole. The copy mark
// (fs::markCopyMayBeLeft) is put on the record before its copy is made, and a record left as it is
// keeps a mark only while a copy stays beside it; the new record keeps it where one stays. True once the
// new record is in place.
bool rewriteRecordStreamedOrWhole(const std::string& record, const std::vector<ControlRecordChange>& changes,
                                  RecordRewrite& rewrite) {
  // The text of the record read whole, the changes made to its rows (which point into it until the
  // rewrite is done), and the text they give where that is compared.
  std::optional<std::string> text, changedText;
  std::optional<WholeRecordRows> whole;
  // Whether a copy stays beside the record after the sweep (left too lately to be judged).
  bool copyStays = false;
  RewriteSteps steps;
  const auto changeInPieces = [&](const HeldFile& held) {
    copyStays = rewrite.sweepCopies(held, text);
    rewrite.streamed = rewrite.streamedRows(held);
    if (rewrite.streamed) {
      rewrite.changes = rewrite.when == RewriteWhen::kTextDiffers ? rewrite.streamed->changesText()
                                                                  : rewrite.streamed->anyChanged();
      return *rewrite.changes;
    }
    if (!text) text = held.text();
    if (!text) return false;
    control_record::applyTo(whole.emplace(*text), changes);
    if (rewrite.when == RewriteWhen::kRowsChanged) {
      rewrite.changes = whole->anyChanged();  // no change: the record says it already
    } else {
      if (whole->anyChanged()) changedText = whole->text();
      rewrite.changes = changedText && *changedText != *text;
    }
    return *rewrite.changes;
  };
  steps.changeInPieces = [&](const HeldFile& held) {
    const bool rewritten = changeInPieces(held);
    // Marked before its copy is made; a record left as it is keeps a mark only while a copy stays.
    if (rewritten) {
      fs::markCopyMayBeLeft(held.descriptor);
    } else if (!copyStays && fs::copyMayBeLeft(held.descriptor)) {
      fs::unmarkCopyMayBeLeft(held.descriptor);
    }
    return rewritten;
  };
  steps.writePieces = [&](const fs::PieceWriter& write, const HeldStretchCopier& copy) {
    if (rewrite.streamed) return rewrite.streamed->writeTo(write, copy);
    return rewrite.when == RewriteWhen::kTextDiffers ? write(*changedText) : whole->writeTo(write, copy);
  };
  steps.beforeRename = [&](const std::string& temporary, const FileIdentity& replacement) {
    if (copyStays) fs::markCopyMayBeLeft(temporary);
    if (rewrite.beforeRename) rewrite.beforeRename(temporary, replacement);
    return true;
  };
  return rewriteLockedInSteps(record, steps);
}

}  // namespace

// With LeftCopies::kSwept the copies killed writers left beside the record go first, and so they do
// where the record is marked as one a killed rewrite may have left a copy beside (fs::copyMayBeLeft, as
// a gathered change finds it). A rewrite marks the record before it writes its copy, as a gathered
// change's does: a hook or command killed before its rename leaves its copy to the next change of that
// record. A record that would read as it does is left as it is; a folder without a record gets one as
// changeRecord makes it.
bool AclFileServerControl::changeRecordNow(const std::string& folder, const std::vector<Change>& changes,
                                           LeftCopies leftCopies) {
  const auto wholeChange = [&] {
    return changeRecord(folder, [&](WholeRecordRows& rows) { control_record::applyTo(rows, changes); }, leftCopies);
  };
  const std::string record = recordOf(folder);
  if (!fs::exists(record)) return wholeChange();
  // Where names are expected of the folder, its search serves the steps after this one: the search of
  // the record held (or one kept of that very record), or what it finds in the record written.
  const bool keeping = expected_.contains(folder);
  std::unique_ptr<KeptSearch> searched;
  int written = -1;  // the new record, opened before its rename
  RecordRewrite rewrite;
  rewrite.when = RewriteWhen::kTextDiffers;
  rewrite.sweepCopies = [&](const HeldFile& held, std::optional<std::string>& text) {
    if (leftCopies != LeftCopies::kSwept && !fs::copyMayBeLeft(held.descriptor)) return false;
    // The record's text is read whole only for a copy old enough to be judged by its rows.
    return sweepRecordCopies(folder, [&]() -> const std::string* {
      if (!text) text = held.text();
      return text ? &*text : nullptr;
    });
  };
  rewrite.streamedRows = [&](const HeldFile& held) -> std::optional<control_record::FoundRecordRows> {
    if (!keeping) return control_record::streamedPassChange(held, changes);
    const std::vector<std::string> names = control_record::namesLookedFor(changes);
    const std::optional<RecordState> state = stateOf(held.descriptor);
    std::optional<control_record::SearchedRows> found;
    if (state && control_record::streamedPassSearchesFor(names)) {
      if (kept_) found = kept_->rowsFor(folder, *state, names);
      if (!found) {
        found = control_record::searchRows(held.descriptor, static_cast<std::size_t>(held.size), namesSearchedIn(folder, names));
        if (const auto [descriptor, opened] = openedForKeeping(record, state->device, state->inode); found && opened == state) {
          searched = std::make_unique<KeptSearch>(folder, descriptor, *state, *found);
        } else if (descriptor >= 0) {
          ::close(descriptor);
        }
      }
    }
    if (!found) return std::nullopt;
    return control_record::streamedPassChange(std::move(*found), changes);
  };
  rewrite.beforeRename = [&](const std::string& temporary, const FileIdentity& replacement) {
    if (keeping && rewrite.streamed) written = openedForKeeping(temporary, replacement.device, replacement.inode).first;
  };
  const bool made = rewriteRecordStreamedOrWhole(record, changes, rewrite);
  const std::optional<bool>& changesText = rewrite.changes;
  if (made && written >= 0) {
    // Taken once the rename is made: nothing changes the new file after it but a writer that replaces it.
    if (const std::optional<RecordState> state = stateOf(written)) {
      kept_ = std::make_unique<KeptSearch>(folder, std::exchange(written, -1), *state, rewrite.streamed->searchedAfterWrite());
    }
  } else if (searched && changesText && !*changesText) {
    kept_ = std::move(searched);  // the record stays as it was searched
  }
  if (written >= 0) ::close(written);
  if (made) return true;
  if (changesText) return !*changesText;
  // Gone before it was locked: made anew, as a change of a folder without a record makes it.
  return !fs::exists(record) && wholeChange();
}

bool AclFileServerControl::setPathAccess(const std::string& mode, const std::string& user, const std::string& group,
                                         const std::string& path, std::int16_t, std::int16_t) {
  Split where = splitPath(path);
  if (where.name.empty()) return false;
  std::vector<std::string> names;
  // An existing entry of exactly that name is meant, even when its name holds "*" or "?" (a release
  // may be named so): only a name that names nothing is read as a pattern.
  if (where.name.find_first_of("*?") != std::string::npos && !fs::exists(path)) {
    std::string folder = where.folder.empty() ? "." : where.folder;
    for (const auto& listing : {fs::listFiles(folder), fs::listFolders(folder)}) {
      if (!listing) continue;
      for (const auto& name : *listing) {
        if (!isRecordFile(name) && recordableName(name) && matchesWildcard(where.name, name)) names.push_back(name);
      }
    }
    if (names.empty()) return true;
  } else {
    if (!fs::exists(path) || !recordableName(where.name)) return false;
    names.push_back(where.name);
  }
  Change access{Change::Kind::kSetAccess, names, {}, mode, user, group};
  if (gathering_) return gather(where.folder, std::move(access));
  return changeRecordNow(where.folder, {access}, copiesOf(where.folder));
}

bool AclFileServerControl::setAccessOfEntries(const std::string& mode, const std::string& user, const std::string& group,
                                              const std::string& folder, const std::vector<std::string>& names,
                                              std::int16_t, std::int16_t) {
  std::vector<std::string> present;
  for (const auto& name : names) {
    if (!name.empty() && recordableName(name) && fs::exists(folder + name)) present.push_back(name);
  }
  if (present.empty()) return names.empty();
  Change access{Change::Kind::kSetAccess, present, {}, mode, user, group};
  if (gathering_) return gather(folder, std::move(access)) && present.size() == names.size();
  return changeRecordNow(folder, {access}, copiesOf(folder)) && present.size() == names.size();
}

bool AclFileServerControl::movePath(const std::string& from, const std::string& to) {
  Split source = splitPath(from);
  Split target = splitPath(to);
  if (source.name.empty() || target.name.empty()) return false;
  // Renamed to a name the record cannot hold: the entry has no row any more.
  if (!recordableName(target.name)) return forgetEntries(source.folder, {source.name});
  if (gathering_) {
    if (source.folder == target.folder) {
      // As one path moves: an entry without a row leaves the row of its new name as it is.
      Change move{Change::Kind::kMove, {}, {{source.name, target.name}}, "", "", ""};
      move.onlyRowsThatMove = true;
      return gather(source.folder, std::move(move));
    }
    // Out of its folder: both records as they were told first, then the move at once.
    applyGatheredOf(source.folder);
    applyGatheredOf(target.folder);
  }
  if (!fs::exists(recordOf(source.folder))) return true;
  if (source.folder == target.folder) {
    // One rewrite: the first row of the name moves, an old entry of the new name giving way to it.
    return changeRecordNow(source.folder, {{Change::Kind::kMovePath, {}, {{source.name, target.name}}, "", "", ""}},
                           copiesOf(source.folder));
  }
  std::optional<Entry> moved;
  const bool ok = changeRecord(source.folder, [&](WholeRecordRows& rows) {
    // The first row of the name moves.
    rows.forEach([&](Row& row) {
      if (row.name() != source.name) return true;
      moved = row.fields();
      moved->name = target.name;
      row.remove();
      return false;
    });
  }, copiesOf(source.folder));
  if (!ok || !moved) return ok;
  return changeRecord(target.folder, [&](WholeRecordRows& rows) {
    rows.forEach([&](Row& row) {
      if (row.name() == target.name) row.remove();
      return true;
    });
    rows.add(*moved);
  }, copiesOf(target.folder));
}

bool AclFileServerControl::moveEntries(const std::string& folder,
                                       const std::vector<std::pair<std::string, std::string>>& moves) {
  if (moves.empty() || (!gathering_ && !fs::exists(recordOf(folder)))) return true;
  for (const auto& [from, to] : moves) {
    if (from.empty() || to.empty()) return false;
  }
  Change move{Change::Kind::kMove, {}, moves, "", "", ""};
  if (gathering_) return gather(folder, std::move(move));
  return changeRecordNow(folder, {move}, copiesOf(folder));
}

LeftCopies AclFileServerControl::copiesOf(const std::string& folder) {
  if (leftCopies_ != LeftCopies::kSwept || !sweptFolders_.insert(folder).second) return LeftCopies::kKept;
  return LeftCopies::kSwept;
}

bool AclFileServerControl::forgetPath(const std::string& path) {
  Split where = splitPath(path);
  if (where.name.empty()) return false;
  return forgetEntries(where.folder, {where.name});
}

void AclFileServerControl::sweepLeftCopies(const std::string& folder) {
  const std::string record = recordOf(folder);
  if (!fs::exists(record)) return;
  // The old text again: the record is left as it is.
  rewriteLocked(record, [&](const std::string& old) -> std::optional<std::string> {
    sweepRecordCopies(folder, [&] { return &old; });
    return old;
  }, false);
}

bool AclFileServerControl::forgetEntries(const std::string& folder, const std::vector<std::string>& names) {
  if (gathering_ && !names.empty()) return gather(folder, {Change::Kind::kForget, names, {}, "", "", ""});
  if (names.empty() || !fs::exists(recordOf(folder))) return true;
  // A record without a row of them is left as it is: a run that deleted files the server never
  // recorded does not rewrite the folder's record.
  return changeRecordNow(folder, {{Change::Kind::kForget, names, {}, "", "", ""}}, copiesOf(folder));
}

bool AclFileServerControl::gather(const std::string& folder, Change change) {
  auto found = std::find_if(gathered_.begin(), gathered_.end(), [&](const auto& pending) { return pending.first == folder; });
  if (found == gathered_.end()) found = gathered_.insert(gathered_.end(), {folder, {}});
  found->second.push_back(std::move(change));
  return true;
}

bool AclFileServerControl::applyGathered() {
  bool all = true;
  while (!gathered_.empty()) all = applyGatheredOf(gathered_.front().first) && all;
  return all;
}

bool AclFileServerControl::judgedNow(const std::string& folder, std::vector<Change>& changes) {
  bool any = false;
  for (Change& change : changes) {
    switch (change.kind) {
      case Change::Kind::kSetAccess:
        std::erase_if(change.names, [&](const std::string& name) { return !fs::exists(folder + name); });
        break;
      case Change::Kind::kForget:
        std::erase_if(change.names, [&](const std::string& name) { return fs::entryExists(folder + name); });
        break;
      case Change::Kind::kMovePath:  // made at once, never gathered
        break;
      case Change::Kind::kMove: {
        std::vector<std::pair<std::string, std::string>> moved;
        for (const auto& move : change.moves) {
          if (fs::entryExists(folder + move.first)) continue;
          if (fs::entryExists(folder + move.second)) {
            moved.push_back(move);
          } else {
            change.names.push_back(move.first);  // gone again since: its row goes
          }
        }
        change.moves = std::move(moved);
        break;
      }
    }
    any = any || !change.names.empty() || !change.moves.empty();
  }
  return any;
}

namespace {

// A gathered change's rewrite leaves its new record beside the old one until the rename: a check
// killed meanwhile leaves that copy in a folder it never lists again (a section of thousands of
// releases is too large to list on every check). So the rewrite first marks the old record
// (fs::markCopyMayBeLeft), which the rename then takes away with it: a record still marked when read
// tells the next gathered change of it that a copy may lie beside it, and only then is the folder
// listed and swept. A copy kept for now (left too lately to be judged) keeps the mark on the record
// that replaces it. A file system without extended attributes keeps no mark, and the copy stays for a
// site command's sweep.
using fs::copyMayBeLeft;

// How many of the rows a failed rewrite left unchanged stderr names; it counts the rest.
constexpr std::size_t kRowsToldAtMost = 8;

// Tells on stderr that a folder's record kept its rows as they were: its rewrite failed (`failure`,
// an errno; 0 when the record ended before a copy of it did).
void tellRowsNotChanged(const std::string& record, const std::vector<std::string>& names, int failure) {
  std::string rows;
  for (std::size_t index = 0; index < names.size() && index < kRowsToldAtMost; ++index) {
    rows += (index == 0 ? "" : index + 1 == names.size() ? " and " : ", ") + names[index];
  }
  if (names.size() > kRowsToldAtMost) rows += " and " + std::to_string(names.size() - kRowsToldAtMost) + " more";
  const std::string reason = failure != 0 ? std::strerror(failure) : "it ended before it was read through";
  std::fprintf(stderr, "the server's record %s cannot be written (%s); the %s of %s %s not changed\n", record.c_str(),
               reason.c_str(), names.size() == 1 ? "row" : "rows", rows.c_str(), names.size() == 1 ? "is" : "are");
  std::fflush(stderr);
}

}  // namespace

void AclFileServerControl::whenRecorded(const std::string& folder, const std::function<void()>& then) {
  const bool pending =
      std::any_of(gathered_.begin(), gathered_.end(), [&](const auto& gathered) { return gathered.first == folder; });
  if (!gathering_ || !pending) {
    then();
    return;
  }
  afterMade_.emplace_back(folder, then);
}

bool AclFileServerControl::applyGatheredOf(std::string folder) {
  auto found = std::find_if(gathered_.begin(), gathered_.end(), [&](const auto& pending) { return pending.first == folder; });
  if (found == gathered_.end()) return true;
  std::vector<Change> changes = std::move(found->second);
  gathered_.erase(found);
  std::vector<std::function<void()>> afterMade;
  std::erase_if(afterMade_, [&](auto& waiting) {
    if (waiting.first != folder) return false;
    afterMade.push_back(std::move(waiting.second));
    return true;
  });
  // Only once the record holds the changes (or needs none of them).
  const auto recorded = [&](bool made) {
    if (made) {
      for (const auto& then : afterMade) then();
    }
    return made;
  };
  killPoint("control record changes gathered");

  // Judged on the entries as they are now: access only for what is there, a row out only for what is
  // not, a move only for what moved.
  if (!judgedNow(folder, changes)) return recorded(true);
  const std::string record = recordOf(folder);
  // Only access given makes a record; rows out of a folder without one are out already.
  const bool givesAccess = std::any_of(changes.begin(), changes.end(), [](const Change& change) {
    return change.kind == Change::Kind::kSetAccess && !change.names.empty();
  });
  if (!givesAccess && !fs::exists(record)) return recorded(true);

  std::optional<bool> changed;
  // The rows changed of a record made anew (the text they point into until the rewrite is done).
  std::optional<WholeRecordRows> whole;
  const auto changeRows = [&](const std::string& old) {
    control_record::applyTo(whole.emplace(old), changes);
    changed = whole->anyChanged();
    return *changed;  // no change: the record says it already
  };
  bool made = false;
  errno = 0;
  if (fs::exists(record)) {
    RecordRewrite rewrite;
    rewrite.when = RewriteWhen::kRowsChanged;
    // Swept only where the record read says a copy may lie beside it.
    rewrite.sweepCopies = [&](const HeldFile& held, std::optional<std::string>&) {
      if (!copyMayBeLeft(held.descriptor)) return false;
      const std::optional<std::string> read = held.text();
      return !read || sweepRecordCopies(folder, [&] { return &*read; });
    };
    rewrite.streamedRows = [&](const HeldFile& held) { return control_record::streamedPassChange(held, changes); };
    rewrite.beforeRename = [](const std::string&, const FileIdentity&) { killPoint("control record written aside"); };
    made = rewriteRecordStreamedOrWhole(record, changes, rewrite);
    changed = rewrite.changes;
  } else {
    made = rewriteLocked(
        record, [&](const std::string& old) { return changeRows(old) ? std::optional(whole->text()) : std::nullopt; },
        givesAccess);
  }
  made = made || (changed && !*changed);
  if (!made) tellRowsNotChanged(record, control_record::namesLookedFor(changes), errno);
  killPoint("control record changes made");
  return recorded(made);
}

}  // namespace records
