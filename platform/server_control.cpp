#include "platform/server_control.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/kill_point.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {

bool recordableName(const std::string& name) { return name.find_first_of("\t\r\n") == std::string::npos; }

namespace {

struct Split {
  std::string folder;  // ends in "/", or empty for the current folder
  std::string name;
};

Split splitPath(const std::string& path) {
  std::string trimmed = withoutTrailingSlash(path);
  return {fs::folderOf(trimmed), fs::nameOf(trimmed)};
}

std::string recordOf(const std::string& folder) { return folder + AclFileServerControl::kRecordName; }

std::vector<AclFileServerControl::Entry> parseRecord(const std::string& text) {
  std::vector<AclFileServerControl::Entry> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::size_t from = 0;
    while (true) {
      std::size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    // A short line keeps its name and what it has; the rest reads as empty, the status as not good.
    if (!fields[0].empty()) {
      fields.resize(std::max<std::size_t>(fields.size(), 5));
      entries.push_back({fields[0], fields[1], fields[2], fields[3], fields[4].empty() ? "0" : fields[4]});
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return entries;
}

std::string formatRecord(const std::vector<AclFileServerControl::Entry>& entries) {
  std::string text;
  for (const auto& e : entries) text += e.name + "\t" + e.owner + "\t" + e.group + "\t" + e.mode + "\t" + e.status + "\r\n";
  return text;
}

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
// a user may upload a file named like one (an upload gets its row, a copy never does).
void sweepRecordCopies(const std::string& folder, const std::vector<AclFileServerControl::Entry>& entries) {
  std::optional<NamesInAnyCase> recorded;
  fs::removeLeftoverTemporaries(folder.empty() ? "." : folder, [&](const std::string& copy, const std::string& standsFor) {
    if (standsFor != AclFileServerControl::kRecordName || fs::changedLately(folder + copy)) return false;
    if (!recorded) {
      std::unordered_set<std::string> names;
      for (const AclFileServerControl::Entry& entry : entries) names.insert(entry.name);
      recorded.emplace(names);
    }
    return !recorded->mayHold(copy);
  });
}

bool changeRecord(const std::string& folder, const std::function<void(std::vector<AclFileServerControl::Entry>&)>& edit,
                  LeftCopies leftCopies = LeftCopies::kKept) {
  return rewriteLocked(recordOf(folder), [&](const std::string& old) -> std::optional<std::string> {
    auto entries = parseRecord(old);
    if (leftCopies == LeftCopies::kSwept) sweepRecordCopies(folder, entries);
    edit(entries);
    return formatRecord(entries);
  });
}

// Sets owner, group and mode of the named entries, adding the ones the record lacks, in one pass over
// the record (an SFV of thousands of entries changes thousands of names at once).
void setAccess(std::vector<AclFileServerControl::Entry>& entries, const std::vector<std::string>& names,
               const std::string& mode, const std::string& user, const std::string& group) {
  std::unordered_map<std::string, std::vector<std::size_t>> byName;
  for (std::size_t index = 0; index < entries.size(); ++index) byName[entries[index].name].push_back(index);
  for (const auto& name : names) {
    if (!recordableName(name)) continue;
    auto found = byName.find(name);
    if (found == byName.end()) {
      byName[name].push_back(entries.size());
      entries.push_back({name, clean(user), clean(group), clean(mode), "0"});
      continue;
    }
    for (std::size_t index : found->second) {
      entries[index].owner = clean(user);
      entries[index].group = clean(group);
      entries[index].mode = clean(mode);
    }
  }
}

// Takes out the rows of the named entries; true when there was one.
bool forgetRows(std::vector<AclFileServerControl::Entry>& entries, const std::vector<std::string>& names) {
  std::unordered_set<std::string> gone(names.begin(), names.end());
  return std::erase_if(entries, [&](const AclFileServerControl::Entry& e) { return gone.count(e.name) > 0; }) > 0;
}

// Gives the rows of entries renamed inside their folder their new names, all at once: a row of a new
// name that was not itself moved away names what is gone now, and an entry renamed to a name the
// record cannot hold has no row any more.
void moveRows(std::vector<AclFileServerControl::Entry>& entries, const std::vector<std::pair<std::string, std::string>>& moves) {
  std::unordered_map<std::string, std::string> targetOf;
  for (const auto& [from, to] : moves) targetOf.emplace(from, to);
  std::unordered_set<std::string> targets;
  for (const auto& move : targetOf) targets.insert(move.second);
  std::erase_if(entries, [&](const AclFileServerControl::Entry& e) {
    auto moved = targetOf.find(e.name);
    return moved == targetOf.end() ? targets.count(e.name) > 0 : !recordableName(moved->second);
  });
  for (auto& entry : entries) {
    if (auto found = targetOf.find(entry.name); found != targetOf.end()) entry.name = found->second;
  }
}

}  // namespace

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
  auto text = fs::readText(record);
  if (!text) return std::nullopt;
  for (const auto& entry : parseRecord(*text)) {
    if (entry.name == where.name) return entry;
  }
  return none;
}

bool AclFileServerControl::storeEntry(const std::string& path, const Entry& entry) {
  Split where = splitPath(path);
  if (where.name.empty() || !recordableName(where.name)) return false;
  Entry stored{where.name, clean(entry.owner), clean(entry.group), clean(entry.mode), clean(entry.status)};
  return changeRecord(where.folder, [&](std::vector<Entry>& entries) {
    for (auto& existing : entries) {
      if (existing.name == stored.name) {
        existing = stored;
        return;
      }
    }
    entries.push_back(stored);
  });
}

bool AclFileServerControl::selectPath(const std::string& path) {
  selected_ = path;
  return fs::exists(path);
}

std::optional<AclFileServerControl::Entry> AclFileServerControl::selectedEntry() {
  if (selected_.empty()) return std::nullopt;
  applyGatheredOf(splitPath(selected_).folder);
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
  std::string record = recordOf(folder);
  if (!fs::exists(record)) return owners;
  auto text = fs::readText(record);
  if (!text) return owners;
  // The first entry of a name counts, as for one path.
  std::unordered_map<std::string, std::pair<std::string, std::string>> byName;
  for (auto& entry : parseRecord(*text)) byName.try_emplace(entry.name, entry.owner, entry.group);
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (auto found = byName.find(names[index]); found != byName.end()) owners[index] = found->second;
  }
  return owners;
}

std::optional<std::vector<AclFileServerControl::Entry>> AclFileServerControl::rowsOf(const std::string& folder) {
  applyGatheredOf(folder);
  std::string record = recordOf(folder);
  if (!fs::exists(record)) return std::nullopt;
  auto text = fs::readText(record);
  if (!text) return std::nullopt;
  return parseRecord(*text);
}

std::optional<std::unordered_set<std::string>> AclFileServerControl::recordedNames(const std::string& folder) {
  auto rows = rowsOf(folder);
  if (!rows) return std::nullopt;
  std::unordered_set<std::string> names;
  for (auto& entry : *rows) names.insert(std::move(entry.name));
  return names;
}

std::optional<std::unordered_map<std::string, std::string>> AclFileServerControl::recordedModes(const std::string& folder) {
  auto rows = rowsOf(folder);
  if (!rows) return std::nullopt;
  std::unordered_map<std::string, std::string> modes;
  for (auto& entry : *rows) modes.emplace(std::move(entry.name), std::move(entry.mode));
  return modes;
}

std::optional<std::string> AclFileServerControl::pathMode() {
  auto entry = selectedEntry();
  if (!entry || entry->mode.empty()) return std::nullopt;
  return entry->mode;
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
  if (gathering_) return gather(where.folder, {Change::Kind::kSetAccess, names, {}, mode, user, group});
  return changeRecord(where.folder, [&](std::vector<Entry>& entries) { setAccess(entries, names, mode, user, group); },
                      copiesOf(where.folder));
}

bool AclFileServerControl::setAccessOfEntries(const std::string& mode, const std::string& user, const std::string& group,
                                              const std::string& folder, const std::vector<std::string>& names,
                                              std::int16_t, std::int16_t) {
  std::vector<std::string> present;
  for (const auto& name : names) {
    if (!name.empty() && recordableName(name) && fs::exists(folder + name)) present.push_back(name);
  }
  if (present.empty()) return names.empty();
  if (gathering_) return gather(folder, {Change::Kind::kSetAccess, present, {}, mode, user, group}) && present.size() == names.size();
  bool changed = changeRecord(folder, [&](std::vector<Entry>& entries) { setAccess(entries, present, mode, user, group); },
                              copiesOf(folder));
  return changed && present.size() == names.size();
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
  std::optional<Entry> moved;
  bool ok = true;
  if (fs::exists(recordOf(source.folder))) {
    ok = changeRecord(source.folder, [&](std::vector<Entry>& entries) {
      auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == source.name; });
      if (found == entries.end()) return;
      moved = *found;
      moved->name = target.name;
      if (source.folder == target.folder) {
        // One rewrite: an old entry of the new name gives way to the moved one.
        entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == target.name; }),
                      entries.end());
        found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == source.name; });
        found->name = target.name;
      } else {
        entries.erase(found);
      }
    }, copiesOf(source.folder));
  }
  if (!ok || !moved || source.folder == target.folder) return ok;
  return changeRecord(target.folder, [&](std::vector<Entry>& entries) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == target.name; }),
                  entries.end());
    entries.push_back(*moved);
  }, copiesOf(target.folder));
}

bool AclFileServerControl::moveEntries(const std::string& folder,
                                       const std::vector<std::pair<std::string, std::string>>& moves) {
  if (moves.empty() || (!gathering_ && !fs::exists(recordOf(folder)))) return true;
  for (const auto& [from, to] : moves) {
    if (from.empty() || to.empty()) return false;
  }
  if (gathering_) return gather(folder, {Change::Kind::kMove, {}, moves, "", "", ""});
  return changeRecord(folder, [&](std::vector<Entry>& entries) { moveRows(entries, moves); }, copiesOf(folder));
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

bool AclFileServerControl::forgetEntries(const std::string& folder, const std::vector<std::string>& names) {
  if (gathering_ && !names.empty()) return gather(folder, {Change::Kind::kForget, names, {}, "", "", ""});
  if (names.empty() || !fs::exists(recordOf(folder))) return true;
  // A record without a row of them is left as it is: a run that deleted files the server never
  // recorded does not rewrite the folder's record.
  bool named = true;
  const LeftCopies copies = copiesOf(folder);
  bool rewritten = rewriteLocked(recordOf(folder), [&](const std::string& old) -> std::optional<std::string> {
    auto entries = parseRecord(old);
    if (copies == LeftCopies::kSwept) sweepRecordCopies(folder, entries);
    named = forgetRows(entries, names);
    if (!named) return std::nullopt;
    return formatRecord(entries);
  });
  return rewritten || !named;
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

void AclFileServerControl::applyTo(std::vector<Entry>& entries, const std::vector<Change>& changes) {
  for (const Change& change : changes) {
    switch (change.kind) {
      case Change::Kind::kSetAccess:
        setAccess(entries, change.names, change.mode, change.user, change.group);
        break;
      case Change::Kind::kMove: {
        std::vector<std::pair<std::string, std::string>> moves = change.moves;
        if (change.onlyRowsThatMove) {
          std::erase_if(moves, [&](const auto& move) {
            return std::none_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == move.first; });
          });
        }
        moveRows(entries, moves);
        forgetRows(entries, change.names);
        break;
      }
      case Change::Kind::kForget:
        forgetRows(entries, change.names);
        break;
    }
  }
}

bool AclFileServerControl::applyGatheredOf(std::string folder) {
  auto found = std::find_if(gathered_.begin(), gathered_.end(), [&](const auto& pending) { return pending.first == folder; });
  if (found == gathered_.end()) return true;
  std::vector<Change> changes = std::move(found->second);
  gathered_.erase(found);
  killPoint("control record changes gathered");

  // Judged on the entries as they are now: access only for what is there, a row out only for what is
  // not, a move only for what moved.
  if (!judgedNow(folder, changes)) return true;
  const std::string record = recordOf(folder);
  // Only access given makes a record; rows out of a folder without one are out already.
  const bool givesAccess = std::any_of(changes.begin(), changes.end(), [](const Change& change) {
    return change.kind == Change::Kind::kSetAccess && !change.names.empty();
  });
  if (!givesAccess && !fs::exists(record)) return true;

  std::optional<bool> changed;
  const auto edit = [&](const std::string& old) -> std::optional<std::string> {
    auto entries = parseRecord(old);
    applyTo(entries, changes);
    std::string text = formatRecord(entries);
    changed = text != old;
    if (!*changed) return std::nullopt;  // the record says it already
    return text;
  };
  bool made = false;
  if (fs::exists(record)) {
    RewriteSteps steps;
    steps.change = [&](const std::string& old, const FileIdentity&) { return edit(old); };
    steps.beforeRename = [](const std::string&, const FileIdentity&) {
      killPoint("control record written aside");
      return true;
    };
    made = rewriteLockedInSteps(record, steps);
  } else {
    made = rewriteLocked(record, edit, givesAccess);
  }
  made = made || (changed && !*changed);
  killPoint("control record changes made");
  return made;
}

}  // namespace platform
