#pragma once

#include "platform/locked_file.h"
#include "records/control_record_rows.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace records {

// The FTP server's own view of its files: owner, group, mode and the "marked good" status. The
// checkers never change real file permissions; they tell the server, whose record this is.
class ServerControl {
 public:
  virtual ~ServerControl() = default;
  // Makes the path the subject of pathStatus, pathOwner and pathGroup; true when it exists.
  virtual bool selectPath(const std::string& path) = 0;
  // "1" when the selected file is marked good; nothing when the record cannot be read.
  virtual std::optional<std::string> pathStatus() = 0;
  virtual std::optional<std::string> pathOwner() = 0;
  virtual std::optional<std::string> pathGroup() = 0;
  // Owner and group of the selected path together (each empty when the server records none), from one
  // look at the record: callers that want both (a nuke, for every file) read it once.
  virtual std::pair<std::string, std::string> pathOwnerAndGroup() {
    return {pathOwner().value_or(""), pathGroup().value_or("")};
  }
  // Owner and group of several entries of one folder (`folder` ends in "/"), in the order of `names`. A
  // server that keeps one record per folder reads it once for all of them (a nuke asks for every file
  // of a release); this default asks for each path in turn.
  virtual std::vector<std::pair<std::string, std::string>> ownersOfEntries(const std::string& folder,
                                                                           const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> owners;
    for (const auto& name : names) {
      selectPath(folder + name);
      owners.push_back(pathOwnerAndGroup());
    }
    return owners;
  }
  // The names of a folder's entries (`folder` ends in "/") that have a row in the server's record: the
  // server gives every upload one when it takes the file, and no file a program writes for itself gets
  // one unless a program sets its access. Nothing when the server keeps no record of that folder or it
  // cannot be read: then no entry is known to be no upload.
  virtual std::optional<std::unordered_set<std::string>> recordedNames(const std::string&) {
    return std::nullopt;
  }
  // The mode text recorded for the selected path ("000", "766" ...); nothing when none is known.
  virtual std::optional<std::string> pathMode() { return std::nullopt; }
  // The mode recorded for each entry of a folder (`folder` ends in "/") that has a row, by its name as
  // the row spells it (the first row of a name; "" for a row without one), from one read of the
  // record. Nothing as for recordedNames; a server that cannot tell them so gives nothing, and callers
  // ask for each path in turn (pathMode).
  virtual std::optional<std::unordered_map<std::string, std::string>> recordedModes(const std::string&) {
    return std::nullopt;
  }
  // The same from the record as it is written, without first making the changes this control has
  // gathered for it (a read that rewrites nothing): for rows of entries that earlier runs made, which
  // the gathered changes of this run do not touch.
  virtual std::optional<std::unordered_map<std::string, std::string>> writtenModes(const std::string& folder) {
    return recordedModes(folder);
  }
  // The rows of a folder's record as it is written (as writtenModes reads it), each name's first row
  // whole, by the name as the row spells it. Nothing as for recordedNames, and where a server cannot
  // tell them so.
  virtual std::optional<std::unordered_map<std::string, ControlRecordEntry>> writtenEntries(const std::string&) {
    return std::nullopt;
  }
  // Sets owner, group and mode of a path; a "*" or "?" in its last part applies to every entry of the
  // folder that the pattern matches. The last two values are passed through as the server takes them.
  virtual bool setPathAccess(const std::string& mode, const std::string& user, const std::string& group,
                             const std::string& path, std::int16_t first, std::int16_t second) = 0;
  // The same for several entries of one folder (`folder` ends in "/"), named exactly (no patterns).
  // A server that keeps one record per folder changes it once for all of them; this default sets
  // each path in turn. True when every entry was set.
  virtual bool setAccessOfEntries(const std::string& mode, const std::string& user, const std::string& group,
                                  const std::string& folder, const std::vector<std::string>& names, std::int16_t first,
                                  std::int16_t second) {
    bool all = true;
    for (const auto& name : names) all = setPathAccess(mode, user, group, folder + name, first, second) && all;
    return all;
  }
  // A folder renamed or deleted by a command: its entry follows it to the new name (same owner, group
  // and mode), or goes with it. True when the record is consistent afterwards.
  virtual bool movePath(const std::string& from, const std::string& to) { return !from.empty() && !to.empty(); }
  // Entries of one folder (`folder` ends in "/") that a program renamed inside it, as pairs of old
  // and new name: each row follows its entry to the new name, owner and group unchanged. A server
  // that keeps one record per folder changes it once for all of them.
  virtual bool moveEntries(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& moves) {
    bool all = true;
    for (const auto& [from, to] : moves) all = movePath(folder + from, folder + to) && all;
    return all;
  }
  virtual bool forgetPath(const std::string& path) { return !path.empty(); }
  // Removes, under the record's lock, the copies of the folder's record (`folder` ends in "/") that
  // killed writers left beside it, as a sweeping change does, without changing the record: a run that
  // settles a change another run was killed in takes what its rewrites left, also where the record
  // says what it should already. A control that leaves no copies has nothing to sweep.
  virtual void sweepLeftCopies(const std::string& folder) { static_cast<void>(folder); }
  // A control that gathers its changes (AclFileServerControl::gatherChanges) makes them now; true when
  // each was made. One that changes the record at once has nothing left to make.
  virtual bool applyGathered() { return true; }
  // Runs `then` once the record of `folder` (ending in "/") holds the changes of it told so far: at
  // once where they are made already; a control that gathers them runs it when it has made them, and
  // never where that fails (a mark that stands for them is then left for the next run).
  virtual void whenRecorded(const std::string& folder, const std::function<void()>& then) {
    static_cast<void>(folder);
    then();
  }
  // Entries of one folder (`folder` ends in "/") that a program deleted or renamed: their rows go. A
  // server that keeps one record per folder changes it once for all of them.
  virtual bool forgetEntries(const std::string& folder, const std::vector<std::string>& names) {
    bool all = true;
    for (const auto& name : names) all = forgetPath(folder + name) && all;
    return all;
  }
  // Names of entries of one folder (`folder` ends in "/") whose rows this run is about to read and
  // change one step after another (a nuke: the release's owner, its rename, the nuked folder's mode).
  // A control that searches the folder's record for names finds them all at its first search there,
  // and its next steps take what it found while the record stays as it found or left it. Nothing is
  // read or changed otherwise than without it.
  virtual void expectNames(const std::string& folder, const std::vector<std::string>& names) {
    static_cast<void>(folder);
    static_cast<void>(names);
  }
};

// One line per entry of a folder in the folder's ".raidenftpd.acl" file:
// name TAB owner TAB group TAB mode TAB status, CR LF. Status "1" marks a file good. Names are written
// and read raw (a "\" is a character of a name like any other); a name holding TAB, CR or LF gets no
// line (recordableName).
class AclFileServerControl : public ServerControl {
 public:
  static constexpr const char* kRecordName = ".raidenftpd.acl";

  // With platform::LeftCopies::kSwept the first change of a folder's record in a run also removes the copies of
  // that record that killed writers left beside it (only one left unchanged for platform::fs::kLeftoverCopyAge
  // and without a row in the record, in any letter case: an upload named like one has its row).
  // Tolmar's changes sweep so; an upload check sweeps the release it takes on its own and reads no
  // other folder.
  explicit AclFileServerControl(platform::LeftCopies leftCopies = platform::LeftCopies::kKept);
  ~AclFileServerControl() override;
  AclFileServerControl(const AclFileServerControl&) = delete;
  AclFileServerControl& operator=(const AclFileServerControl&) = delete;

  bool selectPath(const std::string& path) override;
  std::optional<std::string> pathStatus() override;
  std::optional<std::string> pathOwner() override;
  std::optional<std::string> pathGroup() override;
  std::pair<std::string, std::string> pathOwnerAndGroup() override;
  std::vector<std::pair<std::string, std::string>> ownersOfEntries(const std::string& folder,
                                                                   const std::vector<std::string>& names) override;
  std::optional<std::string> pathMode() override;
  // From one read of the folder's record; nothing when the folder has none.
  std::optional<std::unordered_set<std::string>> recordedNames(const std::string& folder) override;
  std::optional<std::unordered_map<std::string, std::string>> recordedModes(const std::string& folder) override;
  std::optional<std::unordered_map<std::string, std::string>> writtenModes(const std::string& folder) override;
  std::optional<std::unordered_map<std::string, ControlRecordEntry>> writtenEntries(const std::string& folder) override;
  bool setPathAccess(const std::string& mode, const std::string& user, const std::string& group, const std::string& path,
                     std::int16_t first, std::int16_t second) override;
  // One rewrite of the folder's record for all the entries.
  bool setAccessOfEntries(const std::string& mode, const std::string& user, const std::string& group,
                          const std::string& folder, const std::vector<std::string>& names, std::int16_t first,
                          std::int16_t second) override;
  bool movePath(const std::string& from, const std::string& to) override;
  // One rewrite of the folder's record for all the moves.
  bool moveEntries(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& moves) override;
  bool forgetPath(const std::string& path) override;
  void sweepLeftCopies(const std::string& folder) override;
  // One rewrite of the folder's record, none when it names none of them.
  bool forgetEntries(const std::string& folder, const std::vector<std::string>& names) override;
  // The folder's record is then searched for these names too, by a look-up of a row or a change made at
  // once, and the search kept for the steps after it (KeptSearch).
  void expectNames(const std::string& folder, const std::vector<std::string>& names) override;

  // From now on the changes of each folder's record are gathered, in order, and applyGathered makes
  // them in one locked rewrite per record (still to a temporary file renamed into place): an upload
  // check changes its release's record once, not once per file, tag and placeholder, and the changes
  // of a killed check are in the record all or not at all. Each change is judged as applyGathered makes
  // it, on the entries as they are then: an entry is given access or moved only while it is there,
  // and its row goes only while it is not (an upload made again under that name meanwhile keeps the
  // row the server gave it). A read of a folder's record makes that folder's gathered changes first, so the
  // control reads what it was told. Changes of entries in another folder than their record's own
  // (a folder renamed away) are made at once. The caller makes sure applyGathered is called, also
  // when its run ends early: what is still gathered when the control goes is lost.
  void gatherChanges() { gathering_ = true; }
  // The gathered changes, folder by folder in the order they were first changed. Reaches the kill
  // points "control record changes gathered" (before a record's rewrite), "control record written
  // aside" (its new text written, not yet in place) and "control record changes made".
  bool applyGathered() override;
  // With changes of the folder gathered, `then` runs once applyGathered has made them.
  void whenRecorded(const std::string& folder, const std::function<void()>& then) override;

  using Entry = ControlRecordEntry;
  // The entry of a path as the record holds it; nothing when the record cannot be read.
  static std::optional<Entry> entryOf(const std::string& path);
  // Adds or replaces the entry of a path (used by the server side and by tests); false for a name the
  // record cannot hold.
  static bool storeEntry(const std::string& path, const Entry& entry);
  // True for the record's own file name and the temporary copies a rewrite makes of it: no listing,
  // count or size shows them.
  static bool isRecordFile(const std::string& name);

  // One change gathered for a folder's record.
  using Change = ControlRecordChange;

 private:
  std::optional<Entry> selectedEntry();  // the selected path's entry, read anew

  // Gathers `change` for the folder's record; true (the change is as good as made).
  bool gather(const std::string& folder, Change change);
  // Makes the changes gathered for one folder's record (none: true).
  bool applyGatheredOf(std::string folder);  // by value: the entry it names goes
  // The text of a folder's record with what was gathered for it made; nothing without a record that
  // can be read.
  std::optional<std::string> textOf(const std::string& folder);
  // Keeps of each change what still applies to the folder's entries as they are now; true when
  // anything does.
  static bool judgedNow(const std::string& folder, std::vector<Change>& changes);

  // Whether a change of the folder's record sweeps its left copies: once per folder and run, as a
  // sweep lists the whole folder (a section holds thousands of releases).
  platform::LeftCopies copiesOf(const std::string& folder);

  // Makes changes of a folder's record at once, under its lock: by the streamed pass where its rule
  // lets (control_record::streamedPassChange), from a kept search of the very record where there is
  // one for the names, else from the record read whole. True when the record says what they say.
  bool changeRecordNow(const std::string& folder, const std::vector<Change>& changes, platform::LeftCopies leftCopies);
  // The selected path's row found by a search of its folder's record for the names expected there,
  // or by the search kept of that very record; nothing where no names are expected, or where the search
  // cannot tell (entryOf then reads the record).
  std::optional<Entry> entryBySearchKept(const std::string& folder, const std::string& name);
  // A search made of a folder's record, for the names expected there as well as `names`.
  std::vector<std::string> namesSearchedIn(const std::string& folder, std::vector<std::string> names) const;

  // One search of a folder's record, kept for the steps after it in this run while the record stays
  // the file it found or wrote, unchanged (server_control.cpp).
  struct KeptSearch;
  std::unique_ptr<KeptSearch> kept_;
  std::unordered_map<std::string, std::vector<std::string>> expected_;  // names by folder (expectNames)

  std::string selected_;
  platform::LeftCopies leftCopies_;
  std::unordered_set<std::string> sweptFolders_;
  bool gathering_ = false;
  std::vector<std::pair<std::string, std::vector<Change>>> gathered_;  // by folder, first changed first
  // What runs once a folder's gathered changes are made (whenRecorded), by folder.
  std::vector<std::pair<std::string, std::function<void()>>> afterMade_;
};

}  // namespace records
