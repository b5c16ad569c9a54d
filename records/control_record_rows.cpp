#include "records/control_record_rows.h"

#include "platform/text_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace records {

namespace fs = platform::fs;
using platform::HeldFile;
using platform::HeldStretchCopier;
using platform::blankedChars;

namespace {

bool recordable(std::string_view name) { return name.find_first_of("\t\r\n") == std::string_view::npos; }

}  // namespace

bool recordableName(const std::string& name) { return recordable(name); }

namespace control_record {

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

namespace {

// How much of a record one read of the pass takes: a section's record (a row per release and marker)
// is never held whole, and the piece stays in the processor's cache while it is looked at.
constexpr std::size_t kScanPiece = 64 * 1024;
// A row found longer than this (its fields are a few names and numbers) is no row the pass takes on:
// the record is then read whole, as for a change of many names.
constexpr std::size_t kFoundLineLimit = 64 * 1024;

// Calls take(q) for each LF of `bytes` at the places from `from` up to `to`, in order. The bytes are
// looked at 64 at a time where the processor compares 16 at once (four compares and their masks per
// block, then one step per line found), the rest by memchr: a record of thousands of rows is gone
// through in about a third of an instruction per byte and a few per row.
template <typename Take>
void forEachLineFeed(const char* bytes, std::size_t from, std::size_t to, Take take) {
  std::size_t at = from;
#if defined(__SSE2__)
  constexpr std::size_t kBlock = 64;
  const __m128i lineFeeds = _mm_set1_epi8('\n');
  const auto maskOf = [&](std::size_t offset) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + offset));
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, lineFeeds))));
  };
  for (; at + kBlock <= to; at += kBlock) {
    std::uint64_t found = maskOf(at) | (maskOf(at + 16) << 16) | (maskOf(at + 32) << 32) | (maskOf(at + 48) << 48);
    for (; found != 0; found &= found - 1) take(at + static_cast<std::size_t>(__builtin_ctzll(found)));
  }
#endif
  while (at < to) {
    const auto* lineFeed = static_cast<const char*>(std::memchr(bytes + at, '\n', to - at));
    if (lineFeed == nullptr) break;
    const auto q = static_cast<std::size_t>(lineFeed - bytes);
    take(q);
    at = q + 1;
  }
}

// Whether the LF at `q` of `bytes` (with the two bytes before it and the one after it readable) ends
// or begins a line as no row of the programs' does: it has no CR before it, it ends an empty line (an
// LF before that CR), or the line after it begins with a TAB.
bool lineBoundUnlikeARowAt(const char* bytes, std::size_t q) {
  return (bytes[q - 1] != '\r') | (bytes[q - 2] == '\n') | (bytes[q + 1] == '\t');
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

}  // namespace

std::optional<SearchedRows> searchRows(int descriptor, std::size_t sizeHint, const std::vector<std::string>& names,
                                       LineEnds lineEnds) {
  SearchedRows found;
  std::size_t longest = 0;
  // The first bytes of the names looked for: a line that begins otherwise is no row of theirs.
  bool firstBytes[256] = {};
  for (const std::string& name : names) {
    found.startsOf.try_emplace(name);
    longest = std::max(longest, name.size());
    if (!name.empty()) firstBytes[static_cast<unsigned char>(name.front())] = true;
  }
  // What a window keeps of the one before: enough for a row's name with the LF before it and two bytes
  // after it, and for the two bytes before an LF looked at.
  const std::size_t kept = longest + 4;
  // A small record is read in one piece, into a buffer of its size (the one read more finds its end).
  const std::size_t piece = std::min(kScanPiece, sizeHint + 1);
  const std::unique_ptr<char[]> buffer(new char[kept + piece + 1]);  // and a byte after the window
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
    // A row begins the record or follows an LF: the line after each LF from lookedAt on is compared
    // with the names that begin with its first byte (the LF at lookUpTo's byte before it waits, so every
    // line is looked at once), and each LF's bounds are checked as a row's.
    bool unread = false;
    const auto rowAt = [&](std::size_t start) {
      const char first = window[start];
      for (auto& [name, starts] : found.startsOf) {
        if (name.empty() || name.front() != first || !rowNamedAt(window, start, name, atEnd)) continue;
        CopiedLine line;
        if (!copyLineOut(descriptor, window, windowStart, windowStart + start, line)) {
          unread = true;
          return;
        }
        starts.push_back(windowStart + start);
        found.lines.try_emplace(windowStart + start, std::move(line));
      }
    };
    if (lookedAt == 0 && lookUpTo > 0 && firstBytes[static_cast<unsigned char>(window[0])]) rowAt(0);
    // The byte after the window is no TAB: the last LF of the record begins no line.
    buffer[windowSize] = '\0';
    const char* bytes = buffer.get();
    // An LF at the record's first two bytes is told by the first line's look below.
    const std::size_t boundsFrom = lineEnds == LineEnds::kNotLookedAt ? windowSize : windowStart == 0 ? 2 : 0;
    bool unlikeARow = false;
    forEachLineFeed(bytes, lookedAt - windowStart, lookUpTo - windowStart, [&](std::size_t q) {
      if (q >= boundsFrom) unlikeARow |= lineBoundUnlikeARowAt(bytes, q);
      if (firstBytes[static_cast<unsigned char>(bytes[q + 1])] && q + 1 < windowSize && !unread) rowAt(q + 1);
    });
    wrong = wrong || unlikeARow;
    if (unread) return std::nullopt;
    // The first line begins neither with a TAB nor with its line end, and its second byte is no LF
    // (that would end it empty or without its CR).
    if (windowStart == 0 && windowSize >= 2) wrong = wrong || window[0] == '\t' || window[0] == '\n' || window[1] == '\n';
    lookedAt = lookUpTo;
  }
  found.size = windowStart + windowSize;
  // The last line ends in CR LF and holds more than that (an empty record has no line).
  const std::string_view window(buffer.get(), windowSize);
  found.onlyRowsEndingInCrLf =
      lineEnds == LineEnds::kLookedAt && (found.size == 0 || (!wrong && found.size >= 3 && window.ends_with("\r\n")));
  return found;
}

bool RowChanges::writeChangesTo(std::size_t size, const fs::PieceWriter& write, const HeldStretchCopier& copy) const {
  std::size_t copied = 0;
  for (const auto& [start, change] : changes_) {
    if (start > copied && !copy(copied, start - copied)) return false;
    copied = start + change.lineLength + 2;
    if (change.removed) continue;
    if (!(change.entry ? writeRow(*change.entry, write) : copy(start, copied - start))) return false;
  }
  return (copied >= size || copy(copied, size - copied)) && writeAddedTo(write);
}

bool RowChanges::writeAddedTo(const fs::PieceWriter& write) const {
  for (const Row::Change& added : added_) {
    if (!added.removed && !writeRow(*added.entry, write)) return false;
  }
  return true;
}

bool RowChanges::writeRow(const Entry& e, const fs::PieceWriter& write) { return write(rowText(e)); }

std::string RowChanges::rowText(const Entry& e) {
  return e.name + "\t" + e.owner + "\t" + e.group + "\t" + e.mode + "\t" + e.status + "\r\n";
}

bool WholeRecordRows::writeTo(const fs::PieceWriter& write, const HeldStretchCopier& copy) const {
  if (onlyRowsEndingInCrLf_) return writeChangesTo(text_.size(), write, copy);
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

std::string WholeRecordRows::text() const {
  std::string text;
  text.reserve(text_.size() + 256);
  const fs::PieceWriter append = [&](std::string_view piece) {
    text.append(piece);
    return true;
  };
  writeTo(append, [&](std::uint64_t offset, std::uint64_t length) { return append(text_.substr(offset, length)); });
  return text;
}

namespace {

template <typename Rows>
bool hasRowNamedIn(Rows& rows, std::string_view name) {
  NamesOf<bool> named;
  named.add(name, true);
  switch (rows.forEachNamed(named, [](const Row&) { return false; })) {
    case NamedWalk::kStopped:  // at the first row of the name
      return true;
    case NamedWalk::kAllVisited:
      return false;
    case NamedWalk::kAskedBeyondSearch:
      // Not known, and of no weight: rows asked beyond the search give the streamed pass up
      // (streamedPassChange answers nothing) and the whole record's rows are walked instead.
      return true;
  }
  return true;
}

}  // namespace

bool WholeRecordRows::hasRowNamed(std::string_view name) { return hasRowNamedIn(*this, name); }
bool FoundRecordRows::hasRowNamed(std::string_view name) { return hasRowNamedIn(*this, name); }

std::optional<Entry> FoundRecordRows::firstRowNamed(std::string_view name) {
  NamesOf<bool> named;
  named.add(name, true);
  std::optional<Entry> found;
  forEachNamed(named, [&](Row& row) {
    found = row.fields();
    return false;
  });
  return found;
}

bool FoundRecordRows::changesText() const {
  const auto kept = [](const Row::Change& added) { return !added.removed; };
  if (std::any_of(added_.begin(), added_.end(), kept)) return true;
  for (const auto& [start, change] : changes_) {
    if (change.removed) return true;
    const CopiedLine& line = found_.lines.at(start);
    if (change.entry && (!line.endsInCrLf || rowText(*change.entry) != line.text + "\r\n")) return true;
  }
  return false;
}

SearchedRows FoundRecordRows::searchedAfterWrite() const {
  SearchedRows after;
  for (const auto& named : found_.startsOf) after.startsOf.try_emplace(named.first);
  // A row the changes wrote anew is found under each name a search finds its line by.
  const auto noteWritten = [&](std::size_t start, const Entry& entry) {
    std::string text = rowText(entry);
    for (auto& [name, starts] : after.startsOf) {
      if (!name.empty() && rowNamedAt(text, 0, name, false)) starts.push_back(start);
    }
    const std::size_t length = text.size();
    text.resize(length - 2);
    after.lines.try_emplace(start, CopiedLine{std::move(text), true});
    return length;
  };
  // The rows the changes left where they stood move by what the changed rows before them took or gave;
  // the changes are all at rows the search found, whose lines end in CR LF (a record the pass writes).
  std::ptrdiff_t moved = 0;
  for (const auto& [start, line] : found_.lines) {
    const std::size_t now = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(start) + moved);
    const auto change = changes_.find(start);
    if (change != changes_.end() && (change->second.removed || change->second.entry)) {
      const std::ptrdiff_t was = static_cast<std::ptrdiff_t>(change->second.lineLength + 2);
      const std::ptrdiff_t written = change->second.removed ? 0 : static_cast<std::ptrdiff_t>(noteWritten(now, *change->second.entry));
      moved += written - was;
      continue;
    }
    for (auto& [name, starts] : after.startsOf) {
      const auto found = found_.startsOf.find(name);
      if (found != found_.startsOf.end() && std::binary_search(found->second.begin(), found->second.end(), start)) {
        starts.push_back(now);
      }
    }
    after.lines.try_emplace(now, line);
  }
  std::size_t end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(found_.size) + moved);
  for (const Row::Change& added : added_) {
    if (!added.removed) end += noteWritten(end, *added.entry);
  }
  after.size = end;
  after.onlyRowsEndingInCrLf = true;
  return after;
}

namespace {

// Sets owner, group and mode of the named entries, adding the ones the record lacks, in one pass over
// the record (an SFV of thousands of entries changes thousands of names at once).
template <typename Rows>
void setAccessOf(Rows& rows, const std::vector<std::string>& names, const std::string& mode, const std::string& user,
               const std::string& group) {
  NamesOf<bool> hasRow;  // each name to set, and whether a row has it
  for (const auto& name : names) {
    if (recordable(name)) hasRow.add(name, false);
  }
  if (hasRow.empty()) return;
  const std::string owner = blankedChars(user, "\t\r\n"), ownerGroup = blankedChars(group, "\t\r\n"),
                    modeText = blankedChars(mode, "\t\r\n");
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
template <typename Rows>
bool forgetRowsOf(Rows& rows, const std::vector<std::string>& names) {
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
template <typename Rows>
void moveRowsOf(Rows& rows, const std::vector<std::pair<std::string, std::string>>& moves) {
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

// One entry a command renamed inside its folder: the first row of its old name takes the new name, the
// rows of the new name giving way to it; nothing changes without a row of the old name.
template <typename Rows>
void movePathRowOf(Rows& rows, const std::string& from, const std::string& to) {
  if (!rows.hasRowNamed(from)) return;
  if (from != to) {
    NamesOf<bool> givingWay;
    givingWay.add(to, true);
    rows.forEachNamed(givingWay, [](Row& row) {
      row.remove();
      return true;
    });
  }
  NamesOf<bool> moved;
  moved.add(from, true);
  rows.forEachNamed(moved, [&](Row& row) {
    row.fields().name = to;
    rows.changed();
    return false;
  });
}

template <typename Rows>
void applyChangesTo(Rows& rows, const std::vector<ControlRecordChange>& changes) {
  using Change = ControlRecordChange;
  for (const Change& change : changes) {
    switch (change.kind) {
      case Change::Kind::kSetAccess:
        setAccessOf(rows, change.names, change.mode, change.user, change.group);
        break;
      case Change::Kind::kMove: {
        std::vector<std::pair<std::string, std::string>> moves = change.moves;
        if (change.onlyRowsThatMove) {
          std::erase_if(moves, [&](const auto& move) {
            return !rows.hasRowNamed(move.first);
          });
        }
        moveRowsOf(rows, moves);
        forgetRowsOf(rows, change.names);
        break;
      }
      case Change::Kind::kForget:
        forgetRowsOf(rows, change.names);
        break;
      case Change::Kind::kMovePath:
        for (const auto& [from, to] : change.moves) movePathRowOf(rows, from, to);
        break;
    }
  }
}

}  // namespace

std::vector<std::string> namesLookedFor(const std::vector<ControlRecordChange>& changes) {
  std::set<std::string> names;
  for (const ControlRecordChange& change : changes) {
    names.insert(change.names.begin(), change.names.end());
    for (const auto& [from, to] : change.moves) {
      names.insert(from);
      names.insert(to);
    }
  }
  return {names.begin(), names.end()};
}

void setAccess(WholeRecordRows& rows, const std::vector<std::string>& names, const std::string& mode,
               const std::string& user, const std::string& group) {
  setAccessOf(rows, names, mode, user, group);
}

bool forgetRows(WholeRecordRows& rows, const std::vector<std::string>& names) { return forgetRowsOf(rows, names); }

void moveRows(WholeRecordRows& rows, const std::vector<std::pair<std::string, std::string>>& moves) {
  moveRowsOf(rows, moves);
}

void applyTo(WholeRecordRows& rows, const std::vector<ControlRecordChange>& changes) { applyChangesTo(rows, changes); }

// A change of more names than this (an SFV's thousands of files) reads the record whole and walks its
// rows once: a search for each name would look through it once per name.
constexpr std::size_t kNamesLookedForAtMost = 16;


// When the streamed pass makes a record's changes (gathered, or a command's made at once) or looks up
// a name's row, and when the record is read whole and every row walked instead. The streamed pass
// searches the record for the names the changes look for and copies the rest of it as it stands; it
// makes them only where that gives the very record the whole-text pass would give:
// - the changes look for few names (kNamesLookedForAtMost): each name is one search through the record;
// - the search read the record through, and no row it found is longer than a row can be (searchRows);
// - the changes asked for rows of no other name than those searched for (askedBeyondSearch);
// - they changed nothing, or the record is rows ending in CR LF alone: the whole-text pass writes
//   every row of another record anew, its line end made CR LF.
// A look-up finds the first row of one name where the search read the record through (no row found
// too long), the name being one a row can have: the whole text's rows are walked for any other.
bool streamedPassSearchesFor(const std::vector<std::string>& names) { return names.size() <= kNamesLookedForAtMost; }

std::optional<FoundRecordRows> streamedPassChange(const HeldFile& held, const std::vector<ControlRecordChange>& changes) {
  const std::vector<std::string> names = namesLookedFor(changes);
  if (!streamedPassSearchesFor(names)) return std::nullopt;
  std::optional<SearchedRows> found = searchRows(held.descriptor, static_cast<std::size_t>(held.size), names);
  if (!found) return std::nullopt;
  return streamedPassChange(std::move(*found), changes);
}

std::optional<FoundRecordRows> streamedPassChange(SearchedRows found, const std::vector<ControlRecordChange>& changes) {
  if (!streamedPassSearchesFor(namesLookedFor(changes))) return std::nullopt;
  std::optional<FoundRecordRows> rows(std::in_place, std::move(found));
  applyChangesTo(*rows, changes);
  if (rows->askedBeyondSearch() || (rows->anyChanged() && !rows->onlyRowsEndingInCrLf())) return std::nullopt;
  return rows;
}

std::optional<std::optional<Entry>> streamedPassLookUp(int descriptor, std::size_t sizeHint, const std::string& name) {
  if (name.empty() || !recordable(name)) return std::nullopt;
  std::optional<SearchedRows> found = searchRows(descriptor, sizeHint, {name}, LineEnds::kNotLookedAt);
  if (!found) return std::nullopt;
  return FoundRecordRows(std::move(*found)).firstRowNamed(name);
}

}  // namespace control_record

}  // namespace records
