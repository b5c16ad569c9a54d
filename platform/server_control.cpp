#include "platform/server_control.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/kill_point.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <unistd.h>

namespace platform {

namespace {

bool recordable(std::string_view name) { return name.find_first_of("\t\r\n") == std::string_view::npos; }

}  // namespace

bool recordableName(const std::string& name) { return recordable(name); }

namespace {

using Entry = AclFileServerControl::Entry;

struct Split {
  std::string folder;  // ends in "/", or empty for the current folder
  std::string name;
};

Split splitPath(const std::string& path) {
  std::string trimmed = withoutTrailingSlash(path);
  return {fs::folderOf(trimmed), fs::nameOf(trimmed)};
}

std::string recordOf(const std::string& folder) { return folder + AclFileServerControl::kRecordName; }

// The fields of a record line (without its line end): a short line keeps its name and what it has,
// the rest reads as empty and the status as not good; fields past the fifth are not the record's.
Entry entryOfLine(std::string_view line) {
  std::string_view fields[5];
  std::size_t count = 0;
  for (std::size_t from = 0; count < 5; ++count) {
    const std::size_t tab = line.find('\t', from);
    fields[count] = line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
    if (tab == std::string_view::npos) {
      ++count;
      break;
    }
    from = tab + 1;
  }
  return {std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), std::string(fields[3]),
          fields[4].empty() ? "0" : std::string(fields[4])};
}

// One line of a record's text: where it begins and the line without its line end. A line that does
// not begin with a name is no row.
struct Line {
  std::size_t start = 0;
  std::string_view text;
  bool endsInCrLf = false;
  bool isRow() const { return !text.empty() && text.front() != '\t'; }
};

// Calls take(Line) for each line of the text in order, until it answers false; false then.
template <typename Take>
bool forEachLine(std::string_view text, Take take) {
  std::size_t start = 0;
  while (start < text.size()) {
    const char* begin = text.data() + start;
    const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', text.size() - start));
    const std::size_t end = newline ? static_cast<std::size_t>(newline - text.data()) : text.size();
    Line line{start, std::string_view(begin, end - start)};
    if (!line.text.empty() && line.text.back() == '\r') {
      line.text.remove_suffix(1);
      line.endsInCrLf = newline != nullptr;
    }
    if (!take(line)) return false;
    if (!newline) break;
    start = end + 1;
  }
  return true;
}

// A line of a record copied out of it: its text without its line end, and whether that is CR LF.
struct CopiedLine {
  std::string text;
  bool endsInCrLf = false;
};

// What one pass over a record found of the rows of some names: for each name, where its rows' lines
// begin, in order; those lines; how long the record is; and whether it is rows ending in CR LF alone.
struct FoundRows {
  std::map<std::string, std::vector<std::size_t>, std::less<>> startsOf;
  std::map<std::size_t, CopiedLine> lines;
  std::size_t size = 0;
  bool onlyRowsEndingInCrLf = false;
};

// How much of a record one read of the pass takes: a section's record (a row per release and marker)
// is never held whole, and the piece stays in the processor's cache while it is looked at.
constexpr std::size_t kScanPiece = 64 * 1024;
// A row found longer than this (its fields are a few names and numbers) is no row the pass takes on:
// the record is then read whole, as for a change of many names.
constexpr std::size_t kFoundLineLimit = 64 * 1024;

// Whether any of `length` bytes from `at` on (each with the two bytes before it readable) ends or
// begins a line as no row of the programs' does: an LF without a CR before it, an LF that ends an
// empty line, a TAB that begins a line. It looks at blocks of a fixed size, whose loop the compiler
// turns into a few vector compares each: thousands of rows take a fraction of a millisecond.
bool wrongLineBoundsIn(const unsigned char* at, std::size_t length) {
  constexpr std::size_t kBlock = 64;
  const auto wrongIn = [](const unsigned char* bytes, std::size_t count) {
    unsigned char wrong = 0;
    for (std::size_t index = 0; index < count; ++index) {
      const unsigned char byte = bytes[index], before = bytes[index - 1], twoBefore = bytes[index - 2];
      wrong |= static_cast<unsigned char>(((byte == '\n') & ((before != '\r') | (twoBefore == '\n'))) |
                                          ((byte == '\t') & (before == '\n')));
    }
    return wrong != 0;
  };
  std::size_t done = 0;
  for (; done + kBlock <= length; done += kBlock) {
    if (wrongIn(at + done, kBlock)) return true;
  }
  return wrongIn(at + done, length - done);
}

// Whether the line beginning at `start` of `text` (the text's start, or after an LF) is a row named
// `name`, its name read as forEachLine reads a line's: up to its first TAB, or to its end without one
// CR before the LF (or before the text's end, `atEnd` when that is the record's end).
bool rowNamedAt(std::string_view text, std::size_t start, std::string_view name, bool atEnd) {
  const std::size_t after = start + name.size();
  if (after > text.size() || text.compare(start, name.size(), name) != 0) return false;
  if (after == text.size()) return atEnd;
  if (text[after] == '\t' || text[after] == '\n') return true;
  return text[after] == '\r' && (after + 1 == text.size() ? atEnd : text[after + 1] == '\n');
}

// Copies the line beginning at `start` of the open file out of it (from `window`, which holds the
// file's bytes from `windowStart` on, and on from the file where the line goes past it); false when a
// read fails or the line is longer than kFoundLineLimit.
bool copyLineOut(int descriptor, std::string_view window, std::size_t windowStart, std::size_t start, CopiedLine& copied) {
  const std::string_view rest = window.substr(start - windowStart);
  std::size_t end = rest.find('\n');
  std::string line(rest.substr(0, end));
  for (char buffer[4096]; end == std::string::npos && line.size() <= kFoundLineLimit;) {
    const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, static_cast<off_t>(start + line.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    const std::size_t before = line.size();
    line.append(buffer, static_cast<std::size_t>(got));
    end = line.find('\n', before);
  }
  if (end != std::string::npos) line.resize(end);
  if (line.size() > kFoundLineLimit) return false;
  // As forEachLine reads a line: one CR before its LF is its line end.
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
    copied.endsInCrLf = end != std::string::npos;
  }
  copied.text = std::move(line);
  return true;
}

// One pass over the record open as `descriptor` (about `sizeHint` bytes), read piece by piece: the rows
// of `names`, each found by a search for the name itself (memmem) rather than by reading every row's
// name, and whether the record is rows ending in CR LF alone. Nothing when it cannot be read, or a row
// found is too long.
std::optional<FoundRows> findRows(int descriptor, std::size_t sizeHint, const std::vector<std::string>& names) {
  FoundRows found;
  std::size_t longest = 0;
  for (const std::string& name : names) {
    found.startsOf.try_emplace(name);
    longest = std::max(longest, name.size());
  }
  // What a window keeps of the one before: enough for a row's name with the byte before it and two
  // after it, and for the two bytes before a line end looked at.
  const std::size_t kept = longest + 4;
  // A small record is read in one piece, into a buffer of its size (the one read more finds its end).
  const std::size_t piece = std::min(kScanPiece, sizeHint + 1);
  const std::unique_ptr<char[]> buffer(new char[kept + piece]);
  std::size_t windowStart = 0, windowSize = 0, lookedAt = 0;  // rows and line ends are looked at from lookedAt on
  bool wrong = false, atEnd = false;
  while (!atEnd) {
    if (windowSize > kept) {
      std::memmove(buffer.get(), buffer.get() + windowSize - kept, kept);
      windowStart += windowSize - kept;
      windowSize = kept;
    }
    for (const std::size_t full = windowSize + piece; windowSize < full;) {
      const ssize_t got = ::pread(descriptor, buffer.get() + windowSize, full - windowSize,
                                  static_cast<off_t>(windowStart + windowSize));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::nullopt;
      if (got == 0) {
        atEnd = true;
        break;
      }
      windowSize += static_cast<std::size_t>(got);
    }
    const std::string_view window(buffer.get(), windowSize);
    const std::size_t windowEnd = windowStart + windowSize;
    // What begins within the window's last bytes waits for the next window, which sees what follows.
    const std::size_t lookUpTo = atEnd ? windowEnd : std::max(lookedAt, windowEnd - std::min(windowEnd, longest + 2));
    for (auto& [name, starts] : found.startsOf) {
      for (std::size_t from = lookedAt - windowStart; !name.empty();) {
        const void* hit = ::memmem(window.data() + from, window.size() - from, name.data(), name.size());
        if (hit == nullptr) break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - window.data());
        if (windowStart + at >= lookUpTo) break;
        from = at + 1;
        if ((windowStart + at > 0 && window[at - 1] != '\n') || !rowNamedAt(window, at, name, atEnd)) continue;
        CopiedLine line;
        if (!copyLineOut(descriptor, window, windowStart, windowStart + at, line)) return std::nullopt;
        starts.push_back(windowStart + at);
        found.lines.try_emplace(windowStart + at, std::move(line));
      }
    }
    // The first line begins neither with a TAB nor with its line end, and its second byte is no LF
    // (that would end it empty or without its CR); every later byte is looked at with the two before it.
    const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
    if (windowStart == 0 && windowSize >= 2) wrong = wrong || bytes[0] == '\t' || bytes[0] == '\n' || bytes[1] == '\n';
    const std::size_t checkFrom = std::max<std::size_t>(lookedAt, 2);
    if (!wrong && lookUpTo > checkFrom) wrong = wrongLineBoundsIn(bytes + (checkFrom - windowStart), lookUpTo - checkFrom);
    lookedAt = lookUpTo;
  }
  found.size = windowStart + windowSize;
  // The last line ends in CR LF and holds more than that (an empty record has no line).
  const std::string_view window(buffer.get(), windowSize);
  found.onlyRowsEndingInCrLf = found.size == 0 || (!wrong && found.size >= 3 && window.ends_with("\r\n"));
  return found;
}

// A record's rows as read, and the changes made to them. A section's record holds a row for each
// release and its marker: a change of one of them reads no more of the others than their names (of
// rows found by a pass for some names, not even those) and copies them as they are, in runs as they
// lie in the text read, without a list of them or a second copy of the whole text. The text read (or
// what the pass found) must outlive the rows.
class Rows {
 public:
  // A row as a pass over the rows (forEach) hands it over.
  class Row {
   public:
    std::string_view name() const {
      if (change_ && change_->entry) return change_->entry->name;
      if (nameLength_ == std::string_view::npos) nameLength_ = std::min(line_.find('\t'), line_.size());
      return line_.substr(0, nameLength_);
    }
    // The name's first byte: a cheap first look before the name is read.
    char firstOfName() const {
      if (!change_ || !change_->entry) return line_.front();
      return change_->entry->name.empty() ? '\0' : change_->entry->name.front();
    }
    // The row's fields, read whole the first time something wants them; the row is then written
    // from them.
    Entry& fields() {
      Change& change = changeOf();
      if (!change.entry) change.entry = entryOfLine(line_);
      return *change.entry;
    }
    void remove() {
      changeOf().removed = true;
      rows_->changed();
    }

   private:
    friend class Rows;
    struct Change {
      std::optional<Entry> entry;
      bool removed = false;
      std::size_t lineLength = 0;  // of the line read, without its line end
    };
    Row(Rows* rows, std::size_t start, std::string_view line, Change* change)
        : rows_(rows), start_(start), line_(line), change_(change) {}
    Change& changeOf() {
      if (!change_) {
        change_ = &rows_->changes_[start_];
        change_->lineLength = line_.size();
      }
      return *change_;
    }

    Rows* rows_;
    std::size_t start_;
    std::string_view line_;
    mutable std::size_t nameLength_ = std::string_view::npos;  // read when first asked
    Change* change_;
  };

  // The rows of a text read whole.
  explicit Rows(std::string_view text) : text_(text) {}
  // The rows a pass found of some names (findRows): only rows of those names are asked for
  // (forEachNamed), and the rest stays in the record as it is, for writeTo to copy as it stands, so for
  // a record of rows ending in CR LF alone. Such rows are not walked: forEach finds none, and asking
  // for a name the pass did not look for finds none either; both leave the rows unsure.
  explicit Rows(const FoundRows& found) : found_(&found) {}

  // Calls visit(Row&) for each row in order, those of the text read and then those added, until it
  // answers false; false then. A line without a name is no row.
  template <typename Visit>
  bool forEach(Visit visit) {
    if (found_) {
      unsure_ = true;
      return false;
    }
    auto next = changes_.begin();
    bool onlyRows = true;
    const bool all = forEachLine(text_, [&](const Line& line) {
      onlyRows = onlyRows && line.isRow() && line.endsInCrLf;
      if (!line.isRow()) return true;
      while (next != changes_.end() && next->first < line.start) ++next;
      Row::Change* change = next != changes_.end() && next->first == line.start ? &next->second : nullptr;
      if (change && change->removed) return true;
      Row row(this, line.start, line.text, change);
      return visit(row);
    });
    if (!all) return false;
    onlyRowsEndingInCrLf_ = onlyRows;
    for (Row::Change& added : added_) {
      if (added.removed) continue;
      Row row(this, 0, {}, &added);
      if (!visit(row)) return false;
    }
    return true;
  }
  // forEach for the rows whose name (as changed, for a row a change renamed) is one of `names`
  // (NamesOf): of rows a pass found, only those are looked at.
  template <typename Names, typename Visit>
  bool forEachNamed(Names& names, Visit visit) {
    if (!found_) return forEach([&](Row& row) { return !names.find(row) || visit(row); });
    // The rows read under one of the names, and those a change gave one of them.
    std::set<std::size_t> starts;
    names.forEachName([&](std::string_view name) {
      const auto named = found_->startsOf.find(name);
      if (named == found_->startsOf.end()) {
        unsure_ = true;
      } else {
        starts.insert(named->second.begin(), named->second.end());
      }
    });
    if (unsure_) return false;
    for (const auto& [start, change] : changes_) {
      if (change.entry && names.find(change.entry->name)) starts.insert(start);
    }
    for (const std::size_t start : starts) {
      auto change = changes_.find(start);
      Row::Change* changed = change == changes_.end() ? nullptr : &change->second;
      if (changed && changed->removed) continue;
      Row row(this, start, found_->lines.at(start).text, changed);
      if (names.find(row) && !visit(row)) return false;
    }
    for (Row::Change& added : added_) {
      if (added.removed) continue;
      Row row(this, 0, {}, &added);
      if (names.find(row) && !visit(row)) return false;
    }
    return true;
  }
  bool hasRowNamed(std::string_view name);
  // True once rows a pass found were asked for what it did not look for: what was changed is unsure.
  bool unsure() const { return unsure_; }

  void add(Entry entry) {
    added_.push_back({std::move(entry), false});
    changed_ = true;
  }
  void changed() { changed_ = true; }
  // True once a row was added, removed or given other fields.
  bool anyChanged() const { return changed_; }

  // Hands the record's new text to `write` piece by piece: each row ending in CR LF, the server's
  // line end; rows unchanged that were read so, in one piece for each run of them, to `copy` (by where
  // they lie in the text read) when the text is rows ending in CR LF alone.
  bool writeTo(const fs::PieceWriter& write, const HeldStretchCopier& copy) const {
    if (found_ || onlyRowsEndingInCrLf_) return writeChangesTo(write, copy);
    std::optional<std::size_t> runStart;  // unchanged rows as read, their line ends with them, up to runEnd
    std::size_t runEnd = 0;
    const auto flush = [&] {
      const bool written = !runStart || write(text_.substr(*runStart, runEnd - *runStart));
      runStart.reset();
      return written;
    };
    auto next = changes_.begin();
    const bool all = forEachLine(text_, [&](const Line& line) {
      while (next != changes_.end() && next->first < line.start) ++next;
      const Row::Change* change = next != changes_.end() && next->first == line.start ? &next->second : nullptr;
      if (line.isRow() && !change && line.endsInCrLf) {
        if (!runStart) runStart = line.start;
        runEnd = line.start + line.text.size() + 2;
        return true;
      }
      if (!flush()) return false;
      if (!line.isRow() || (change && change->removed)) return true;
      if (change && change->entry) return writeRow(*change->entry, write);
      return write(line.text) && write("\r\n");
    });
    return all && flush() && writeAddedTo(write);
  }
  std::string text() const {
    std::string text;
    text.reserve(text_.size() + 256);
    const fs::PieceWriter append = [&](std::string_view piece) {
      text.append(piece);
      return true;
    };
    writeTo(append, [&](std::uint64_t offset, std::uint64_t length) { return append(text_.substr(offset, length)); });
    return text;
  }

 private:
  // writeTo for a text of rows ending in CR LF alone: the text between the rows changed is copied as
  // it is, without a look at its lines.
  bool writeChangesTo(const fs::PieceWriter& write, const HeldStretchCopier& copy) const {
    std::size_t copied = 0;
    for (const auto& [start, change] : changes_) {
      if (start > copied && !copy(copied, start - copied)) return false;
      copied = start + change.lineLength + 2;
      if (change.removed) continue;
      if (!(change.entry ? writeRow(*change.entry, write) : copy(start, copied - start))) return false;
    }
    const std::size_t size = found_ ? found_->size : text_.size();
    return (copied >= size || copy(copied, size - copied)) && writeAddedTo(write);
  }

  bool writeAddedTo(const fs::PieceWriter& write) const {
    for (const Row::Change& added : added_) {
      if (!added.removed && !writeRow(*added.entry, write)) return false;
    }
    return true;
  }
  static bool writeRow(const Entry& e, const fs::PieceWriter& write) {
    return write(e.name + "\t" + e.owner + "\t" + e.group + "\t" + e.mode + "\t" + e.status + "\r\n");
  }

  std::string_view text_;
  std::map<std::size_t, Row::Change> changes_;  // by where the row's line begins in the text
  std::deque<Row::Change> added_;               // a deque: rows handed over point into it
  bool changed_ = false;
  bool onlyRowsEndingInCrLf_ = false;  // what a pass through the whole text found
  const FoundRows* found_ = nullptr;  // the rows a pass found, in place of a text
  bool unsure_ = false;
};
using Row = Rows::Row;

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
void sweepRecordCopies(const std::string& folder, Rows& rows) {
  std::optional<NamesInAnyCase> recorded;
  fs::removeLeftoverTemporaries(folder.empty() ? "." : folder, [&](const std::string& copy, const std::string& standsFor) {
    if (standsFor != AclFileServerControl::kRecordName || fs::changedLately(folder + copy)) return false;
    if (!recorded) {
      std::unordered_set<std::string> names;
      rows.forEach([&](const Row& row) { return names.emplace(row.name()), true; });
      recorded.emplace(names);
    }
    return !recorded->mayHold(copy);
  });
}

bool changeRecord(const std::string& folder, const std::function<void(Rows&)>& edit,
                  LeftCopies leftCopies = LeftCopies::kKept) {
  return rewriteLocked(recordOf(folder), [&](const std::string& old) -> std::optional<std::string> {
    Rows rows(old);
    if (leftCopies == LeftCopies::kSwept) sweepRecordCopies(folder, rows);
    edit(rows);
    // The old text again tells the rewrite that the record says it already.
    return rows.anyChanged() ? rows.text() : old;
  });
}

// Names a change of a record is about, each with a value: a row's name is read only when its first
// byte is one of theirs and hashed only when its length is too, so a pass over a record of thousands
// of rows for a name or two costs little more than the walk.
template <typename Value>
class NamesOf {
 public:
  void add(std::string_view name, Value value) {
    if (!byName_.emplace(name, std::move(value)).second) return;
    lengths_.insert(name.size());
    if (!name.empty()) firstBytes_.set(static_cast<unsigned char>(name.front()));
  }
  Value* find(std::string_view name) {
    if (!lengths_.contains(name.size())) return nullptr;
    auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : &found->second;
  }
  // The same for a row, whose name is read only when its first byte is one of theirs.
  Value* find(const Row& row) {
    return firstBytes_.test(static_cast<unsigned char>(row.firstOfName())) ? find(row.name()) : nullptr;
  }
  bool empty() const { return byName_.empty(); }
  template <typename Take>
  void forEachName(Take take) const {
    for (const auto& named : byName_) take(named.first);
  }

 private:
  std::unordered_map<std::string_view, Value> byName_;
  std::unordered_set<std::size_t> lengths_;
  std::bitset<256> firstBytes_;
};

bool Rows::hasRowNamed(std::string_view name) {
  NamesOf<bool> named;
  named.add(name, true);
  return !forEachNamed(named, [](const Row&) { return false; });
}

// Sets owner, group and mode of the named entries, adding the ones the record lacks, in one pass over
// the record (an SFV of thousands of entries changes thousands of names at once).
void setAccess(Rows& rows, const std::vector<std::string>& names, const std::string& mode, const std::string& user,
               const std::string& group) {
  NamesOf<bool> hasRow;  // each name to set, and whether a row has it
  for (const auto& name : names) {
    if (recordable(name)) hasRow.add(name, false);
  }
  if (hasRow.empty()) return;
  const std::string owner = clean(user), ownerGroup = clean(group), modeText = clean(mode);
  rows.forEachNamed(hasRow, [&](Row& row) {
    bool* found = hasRow.find(row);
    *found = true;
    Entry& entry = row.fields();
    if (entry.owner == owner && entry.group == ownerGroup && entry.mode == modeText) return true;
    entry.owner = owner;
    entry.group = ownerGroup;
    entry.mode = modeText;
    rows.changed();
    return true;
  });
  for (const auto& name : names) {
    bool* found = hasRow.find(name);
    if (!found || *found) continue;
    *found = true;
    rows.add({name, owner, ownerGroup, modeText, "0"});
  }
}

// Takes out the rows of the named entries; true when there was one.
bool forgetRows(Rows& rows, const std::vector<std::string>& names) {
  NamesOf<bool> gone;
  for (const auto& name : names) gone.add(name, true);
  if (gone.empty()) return false;
  bool any = false;
  rows.forEachNamed(gone, [&](Row& row) {
    row.remove();
    any = true;
    return true;
  });
  return any;
}

// Gives the rows of entries renamed inside their folder their new names, all at once: a row of a new
// name that was not itself moved away names what is gone now, and an entry renamed to a name the
// record cannot hold has no row any more.
void moveRows(Rows& rows, const std::vector<std::pair<std::string, std::string>>& moves) {
  NamesOf<std::string_view> targetOf;
  for (const auto& [from, to] : moves) targetOf.add(from, to);
  NamesOf<bool> targets, named;
  for (const auto& move : moves) {
    if (*targetOf.find(move.first) == move.second) targets.add(move.second, true);
    named.add(move.first, true);
    named.add(move.second, true);
  }
  rows.forEachNamed(named, [&](Row& row) {
    const std::string_view* moved = targetOf.find(row);
    if (moved ? !recordable(*moved) : targets.find(row) != nullptr) row.remove();
    return true;
  });
  rows.forEachNamed(targetOf, [&](Row& row) {
    const std::string_view* moved = targetOf.find(row);
    if (*moved == row.name()) return true;
    std::string target(*moved);
    row.fields().name = std::move(target);
    rows.changed();
    return true;
  });
}

// The text of a folder's record; nothing without a record that can be read.
std::optional<std::string> recordText(const std::string& folder) {
  const std::string record = recordOf(folder);
  if (!fs::exists(record)) return std::nullopt;
  return fs::readText(record);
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
  Rows rows(*text);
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
  return changeRecord(where.folder, [&](Rows& rows) {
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
  auto text = recordText(folder);
  if (!text) return owners;
  // The first entry of a name counts, as for one path; only the rows asked for are read whole.
  std::unordered_map<std::string_view, std::optional<std::pair<std::string, std::string>>> byName;
  for (const auto& name : names) byName.emplace(name, std::nullopt);
  Rows rows(*text);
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
  Rows(*text).forEach([&](const Row& row) { return names.emplace(row.name()), true; });
  return names;
}

namespace {

// The mode of each row of a record's text; the first row of a name counts.
std::unordered_map<std::string, std::string> modesOf(const std::string& text) {
  std::unordered_map<std::string, std::string> modes;
  Rows(text).forEach([&](Row& row) { return modes.try_emplace(std::string(row.name()), row.fields().mode), true; });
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
  return changeRecord(where.folder, [&](Rows& rows) { setAccess(rows, names, mode, user, group); },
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
  bool changed = changeRecord(folder, [&](Rows& rows) { setAccess(rows, present, mode, user, group); },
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
    ok = changeRecord(source.folder, [&](Rows& rows) {
      if (!rows.hasRowNamed(source.name)) return;
      if (source.folder == target.folder && source.name != target.name) {
        // One rewrite: an old entry of the new name gives way to the moved one.
        rows.forEach([&](Row& row) {
          if (row.name() == target.name) row.remove();
          return true;
        });
      }
      // The first row of the name moves.
      rows.forEach([&](Row& row) {
        if (row.name() != source.name) return true;
        moved = row.fields();
        moved->name = target.name;
        if (source.folder == target.folder) {
          row.fields().name = target.name;
          rows.changed();
        } else {
          row.remove();
        }
        return false;
      });
    }, copiesOf(source.folder));
  }
  if (!ok || !moved || source.folder == target.folder) return ok;
  return changeRecord(target.folder, [&](Rows& rows) {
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
  if (gathering_) return gather(folder, {Change::Kind::kMove, {}, moves, "", "", ""});
  return changeRecord(folder, [&](Rows& rows) { moveRows(rows, moves); }, copiesOf(folder));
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
    Rows rows(old);
    if (copies == LeftCopies::kSwept) sweepRecordCopies(folder, rows);
    named = forgetRows(rows, names);
    if (!named) return std::nullopt;
    return rows.text();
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

namespace {

// A change of more names than this (an SFV's thousands of files) reads the record whole and walks its
// rows once: a search for each name would look through it once per name.
constexpr std::size_t kNamesLookedForAtMost = 16;

// The names the changes look for in a record, each once.
std::vector<std::string> namesLookedFor(const std::vector<AclFileServerControl::Change>& changes) {
  std::set<std::string> names;
  for (const AclFileServerControl::Change& change : changes) {
    names.insert(change.names.begin(), change.names.end());
    for (const auto& [from, to] : change.moves) {
      names.insert(from);
      names.insert(to);
    }
  }
  return {names.begin(), names.end()};
}

// The changes gathered for a record, made to its rows in the order they were gathered.
void applyTo(Rows& rows, const std::vector<AclFileServerControl::Change>& changes) {
  using Change = AclFileServerControl::Change;
  for (const Change& change : changes) {
    switch (change.kind) {
      case Change::Kind::kSetAccess:
        setAccess(rows, change.names, change.mode, change.user, change.group);
        break;
      case Change::Kind::kMove: {
        std::vector<std::pair<std::string, std::string>> moves = change.moves;
        if (change.onlyRowsThatMove) {
          std::erase_if(moves, [&](const auto& move) {
            return !rows.hasRowNamed(move.first);
          });
        }
        moveRows(rows, moves);
        forgetRows(rows, change.names);
        break;
      }
      case Change::Kind::kForget:
        forgetRows(rows, change.names);
        break;
    }
  }
}

}  // namespace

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
  // What the rewrite found of the record, or the record read whole, which the rows point into until it
  // is done.
  std::optional<FoundRows> foundRows;
  std::optional<std::string> text;
  std::optional<Rows> rows;
  const auto changeRows = [&](const std::string& old) {
    applyTo(rows.emplace(old), changes);
    changed = rows->anyChanged();
    return *changed;  // no change: the record says it already
  };
  bool made = false;
  if (fs::exists(record)) {
    RewriteSteps steps;
    steps.changeInPieces = [&](const HeldFile& held) {
      // The rows of the few names looked for, found in one pass over the record; it is read whole
      // only for many names, and where its rows are not all what the programs write (then every row is
      // written anew, its line end made CR LF).
      if (const std::vector<std::string> names = namesLookedFor(changes); names.size() <= kNamesLookedForAtMost) {
        foundRows = findRows(held.descriptor, static_cast<std::size_t>(held.size), names);
        if (foundRows) {
          applyTo(rows.emplace(*foundRows), changes);
          if (!rows->unsure() && (!rows->anyChanged() || foundRows->onlyRowsEndingInCrLf)) {
            changed = rows->anyChanged();
            return *changed;
          }
        }
        rows.reset();
        foundRows.reset();
      }
      text = held.text();
      return text && changeRows(*text);
    };
    steps.writePieces = [&](const fs::PieceWriter& write, const HeldStretchCopier& copy) {
      return rows->writeTo(write, copy);
    };
    steps.beforeRename = [](const std::string&, const FileIdentity&) {
      killPoint("control record written aside");
      return true;
    };
    made = rewriteLockedInSteps(record, steps);
  } else {
    made = rewriteLocked(
        record, [&](const std::string& old) { return changeRows(old) ? std::optional(rows->text()) : std::nullopt; },
        givesAccess);
  }
  made = made || (changed && !*changed);
  killPoint("control record changes made");
  return made;
}

}  // namespace platform
