#pragma once

// The rows of the server's per-folder control record (`.raidenftpd.acl`), their search and their
// rewrite: one line per entry, name TAB owner TAB group TAB mode TAB status, CR LF. A section's record
// holds a row for each release and its marker, so a change of a few of them reads no more of the
// others than it must and copies them as they are. Two kinds of rows take changes:
//   WholeRecordRows  the rows of a record's text read whole, every row walked;
//   FoundRecordRows  the rows a search of the open record found for a few names, the rest never read.
// Which rows a gathered change takes is decided in one place, streamedPassChange, where the rule is told.
// The server control (server_control.h) reads and rewrites the record with them.
#include "platform/file_replacement.h"
#include "platform/locked_file.h"

#include <bitset>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace records {

// Whether the server's record can hold a row for an entry of this name: its fields are split on TAB
// and its lines on CR and LF, and names are kept raw, as the server writes them.
bool recordableName(const std::string& name);

// One entry as a row holds it; status "1" marks a file good.
struct ControlRecordEntry {
  std::string name, owner, group, mode, status = "0";
};

// One change of a folder's record, gathered or made at once.
struct ControlRecordChange {
  // kMovePath: one entry a command renamed inside its folder (`moves` holds it): the first row of its
  // old name takes the new one, the rows of the new name giving way; no row of the old name, no change.
  enum class Kind { kSetAccess, kForget, kMove, kMovePath } kind;
  std::vector<std::string> names;  // kSetAccess, kForget; kMove: moved names found gone again
  std::vector<std::pair<std::string, std::string>> moves;  // kMove, kMovePath: old and new name
  std::string mode, user, group;                           // kSetAccess
  bool onlyRowsThatMove = false;  // kMove of one path: an entry without a row moves nothing
};

namespace control_record {

using Entry = ControlRecordEntry;

// The fields of a record line (without its line end): a short line keeps its name and what it has,
// the rest reads as empty and the status as not good; fields past the fifth are not the record's.
Entry entryOfLine(std::string_view line);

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

// What one search of a record found of the rows of some names: for each name, where its rows' lines
// begin, in order; those lines; how long the record is; and whether it is rows ending in CR LF alone.
struct SearchedRows {
  std::map<std::string, std::vector<std::size_t>, std::less<>> startsOf;
  std::map<std::size_t, CopiedLine> lines;
  std::size_t size = 0;
  bool onlyRowsEndingInCrLf = false;
};

// Whether a search looks at every line end to tell whether the record is rows ending in CR LF alone:
// a change written from what it found needs to know, a look-up does not (it is told false).
enum class LineEnds { kLookedAt, kNotLookedAt };

// One search of the record open as `descriptor` (about `sizeHint` bytes), read piece by piece: the rows
// of `names`, and whether the record is rows ending in CR LF alone. Its line ends are found a block of
// bytes at a time, and only a line that begins with the first byte of one of the names is compared
// with them: no row's name is read out, and all the names cost one pass. Nothing when the record
// cannot be read, or a row found is too long.
std::optional<SearchedRows> searchRows(int descriptor, std::size_t sizeHint, const std::vector<std::string>& names,
                                       LineEnds lineEnds = LineEnds::kLookedAt);

// What both kinds of rows keep of the changes made to them: the rows changed or removed, by where
// their line begins in the record, and the rows added; and how the new record is written from them.
// The record read (or what the search found) must outlive the rows.
class RowChanges {
 public:
  // A row as a walk over the rows hands it over.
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
    friend class RowChanges;
    friend class WholeRecordRows;
    friend class FoundRecordRows;
    struct Change {
      std::optional<Entry> entry;
      bool removed = false;
      std::size_t lineLength = 0;  // of the line read, without its line end
    };
    Row(RowChanges* rows, std::size_t start, std::string_view line, Change* change)
        : rows_(rows), start_(start), line_(line), change_(change) {}
    Change& changeOf() {
      if (!change_) {
        change_ = &rows_->changes_[start_];
        change_->lineLength = line_.size();
      }
      return *change_;
    }

    RowChanges* rows_;
    std::size_t start_;
    std::string_view line_;
    mutable std::size_t nameLength_ = std::string_view::npos;  // read when first asked
    Change* change_;
  };

  void add(Entry entry) {
    added_.push_back({std::move(entry), false});
    changed_ = true;
  }
  void changed() { changed_ = true; }
  // True once a row was added, removed or given other fields.
  bool anyChanged() const { return changed_; }

 protected:
  RowChanges() = default;
  ~RowChanges() = default;

  // Visits the rows added (not removed since) until visit answers false; false then.
  template <typename Visit>
  bool forEachAdded(Visit visit) {
    for (Row::Change& added : added_) {
      if (added.removed) continue;
      Row row(this, 0, {}, &added);
      if (!visit(row)) return false;
    }
    return true;
  }
  // The new record of a record of `size` bytes that is rows ending in CR LF alone: the text between
  // the rows changed is copied as it is, without a look at its lines.
  bool writeChangesTo(std::size_t size, const platform::fs::PieceWriter& write, const platform::HeldStretchCopier& copy) const;
  bool writeAddedTo(const platform::fs::PieceWriter& write) const;
  static bool writeRow(const Entry& entry, const platform::fs::PieceWriter& write);
  static std::string rowText(const Entry& entry);  // as writeRow writes it

  std::map<std::size_t, Row::Change> changes_;  // by where the row's line begins in the record
  std::deque<Row::Change> added_;               // a deque: rows handed over point into it
  bool changed_ = false;
};
using Row = RowChanges::Row;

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

// How a walk of the rows of some names (forEachNamed) ended.
enum class NamedWalk {
  kAllVisited,        // every row of the names was visited
  kStopped,           // the visit answered false at a row
  kAskedBeyondSearch  // rows of a name a search did not look for were asked (FoundRecordRows): none visited
};

// The rows of a record's text read whole, every row walked.
class WholeRecordRows : public RowChanges {
 public:
  explicit WholeRecordRows(std::string_view text) : text_(text) {}

  // Calls visit(Row&) for each row in order, those of the text read and then those added, until it
  // answers false; false then. A line without a name is no row.
  template <typename Visit>
  bool forEach(Visit visit) {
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
    return forEachAdded(visit);
  }
  // forEach for the rows whose name (as changed, for a row a change renamed) is one of `names`
  // (NamesOf).
  template <typename Names, typename Visit>
  NamedWalk forEachNamed(Names& names, Visit visit) {
    return forEach([&](Row& row) { return !names.find(row) || visit(row); }) ? NamedWalk::kAllVisited
                                                                              : NamedWalk::kStopped;
  }
  bool hasRowNamed(std::string_view name);

  // Hands the record's new text to `write` piece by piece: each row ending in CR LF, the server's
  // line end; rows unchanged that were read so, in one piece for each run of them, to `copy` (by where
  // they lie in the text read) when the text is rows ending in CR LF alone.
  bool writeTo(const platform::fs::PieceWriter& write, const platform::HeldStretchCopier& copy) const;
  std::string text() const;

 private:
  std::string_view text_;
  bool onlyRowsEndingInCrLf_ = false;  // what a walk through the whole text found
};

// The rows a search of the record found of some names (searchRows): only rows of those names are
// asked for (forEachNamed), and the rest stays in the record as it is, for writeTo to copy as it
// stands. Asking for a name the search did not look for finds none and leaves the rows asked beyond
// the search.
class FoundRecordRows : public RowChanges {
 public:
  explicit FoundRecordRows(SearchedRows found) : found_(std::move(found)) {}

  // The rows read under one of the names, and those a change gave one of them, in the record's order,
  // then those added. A name the search did not look for visits none (kAskedBeyondSearch), nor does
  // any walk after it.
  template <typename Names, typename Visit>
  NamedWalk forEachNamed(Names& names, Visit visit) {
    std::set<std::size_t> starts;
    names.forEachName([&](std::string_view name) {
      const auto named = found_.startsOf.find(name);
      if (named == found_.startsOf.end()) {
        askedBeyondSearch_ = true;
      } else {
        starts.insert(named->second.begin(), named->second.end());
      }
    });
    if (askedBeyondSearch_) return NamedWalk::kAskedBeyondSearch;
    for (const auto& [start, change] : changes_) {
      if (change.entry && names.find(change.entry->name)) starts.insert(start);
    }
    for (const std::size_t start : starts) {
      auto change = changes_.find(start);
      Row::Change* changed = change == changes_.end() ? nullptr : &change->second;
      if (changed && changed->removed) continue;
      Row row(this, start, found_.lines.at(start).text, changed);
      if (names.find(row) && !visit(row)) return NamedWalk::kStopped;
    }
    return forEachAdded([&](Row& row) { return !names.find(row) || visit(row); }) ? NamedWalk::kAllVisited
                                                                                   : NamedWalk::kStopped;
  }
  bool hasRowNamed(std::string_view name);
  // The first row of the name, as the record holds it; nothing without one (or for a name the search
  // did not look for).
  std::optional<Entry> firstRowNamed(std::string_view name);
  // Whether the record the rows write differs from the one searched: a row given fields it already
  // had, as written, leaves it as it was.
  bool changesText() const;
  // True once a change asked for rows of a name the search did not look for: what it changed is not
  // known, and the record's rows must be walked whole.
  bool askedBeyondSearch() const { return askedBeyondSearch_; }
  bool onlyRowsEndingInCrLf() const { return found_.onlyRowsEndingInCrLf; }

  // The record with the changes: the text between the rows changed copied as it stands.
  bool writeTo(const platform::fs::PieceWriter& write, const platform::HeldStretchCopier& copy) const {
    return writeChangesTo(found_.size, write, copy);
  }
  // What the search that found the rows finds, for the same names, in the record writeTo writes: the
  // rows it found where the changes before them moved them, as the changes left them, and the rows
  // added after them. A pass that follows in the same run takes it in place of a search of that record.
  SearchedRows searchedAfterWrite() const;

 private:
  SearchedRows found_;
  bool askedBeyondSearch_ = false;
};

// Sets owner, group and mode of the named entries, adding the ones the record lacks, in one pass over
// the record (an SFV of thousands of entries changes thousands of names at once).
void setAccess(WholeRecordRows& rows, const std::vector<std::string>& names, const std::string& mode,
               const std::string& user, const std::string& group);
// Takes out the rows of the named entries; true when there was one.
bool forgetRows(WholeRecordRows& rows, const std::vector<std::string>& names);
// Gives the rows of entries renamed inside their folder their new names, all at once: a row of a new
// name that was not itself moved away names what is gone now, and an entry renamed to a name the
// record cannot hold has no row any more.
void moveRows(WholeRecordRows& rows, const std::vector<std::pair<std::string, std::string>>& moves);

// The names the changes look for in a record, each once, in order.
std::vector<std::string> namesLookedFor(const std::vector<ControlRecordChange>& changes);

// The changes gathered for a record, made to its rows in the order they were gathered.
void applyTo(WholeRecordRows& rows, const std::vector<ControlRecordChange>& changes);

// The changes made by the streamed pass: a search of the held record for the names they change, the
// rows it found changed, and the rest of the record left unread, for the new record to copy as it
// stands. Nothing where the rule told at its definition sends the changes to the whole text.
std::optional<FoundRecordRows> streamedPassChange(const platform::HeldFile& held, const std::vector<ControlRecordChange>& changes);
// The same from the rows a search of the record found already (of the names the changes look for and
// maybe more, its line ends looked at): one kept from an earlier pass of the very same record.
std::optional<FoundRecordRows> streamedPassChange(SearchedRows found, const std::vector<ControlRecordChange>& changes);
// Whether the rule lets the streamed pass search a record for these names (the names changes look for).
bool streamedPassSearchesFor(const std::vector<std::string>& names);
// One name's row looked up by the same search of the record open as `descriptor` (about `sizeHint`
// bytes): the first row of the name, or nothing inside for a record without one. Nothing at all where
// the rule sends the look-up to the whole text.
std::optional<std::optional<Entry>> streamedPassLookUp(int descriptor, std::size_t sizeHint, const std::string& name);

}  // namespace control_record

}  // namespace records
