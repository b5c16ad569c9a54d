#include "upload_check/sfv_processing.h"

#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/formatting.h"
#include "platform/kill_point.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"
#include "records/marked_lines.h"
#include "records/moving_file_marks.h"
#include "records/reserved_names.h"
#include "records/server_control.h"
#include "records/whole_upload.h"
#include "upload_check/announce.h"
#include "upload_check/bad_upload.h"
#include "upload_check/error_log.h"
#include "upload_check/iso_check.h"
#include "upload_check/moving_files.h"
#include "upload_check/release_names.h"
#include "upload_check/reply_file.h"
#include "upload_check/sfv_line.h"
#include "upload_check/site_nfo.h"
#include "upload_check/text_helpers.h"
#include "upload_check/unrecorded_lines.h"
#include "upload_check/upload_record.h"
#include "upload_check/user_credits.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brenvik {

namespace {

bool raiden(const RunContext& context) { return context.config.raidenFTPd; }

// The run's own SFV as its check read and marked it (sfvUpload, before any step here); a step called
// without that reading (a test of one step) reads it as it stands and marks nothing.
const records::WholeUpload& ownSfvOf(RunContext& context) {
  if (!context.ownSfv) context.ownSfv = records::readWholeUpload(context.filePath, kSfvSizeLimit);
  return *context.ownSfv;
}

using records::kWaitingSuffix;

// The result lines of the waiting files and the playlist of one SFV.
struct SfvResults {
  std::string testLines;
  std::string playlist;
  // The files of the release this SFV made (placeholders), given their access in one change of the
  // folder's record after the last entry: one change per file would cost the square of the entries.
  std::vector<std::string> madeWritable;
  // The waiting files it deleted: their rows of the record go, in one change as well.
  std::vector<std::string> gone;
  // The waiting files it renamed, good ones back to their name: their rows, the uploaders', follow
  // them in one change.
  std::vector<std::pair<std::string, std::string>> moved;
  // The files waiting when the check began, and whether the mark of moving files lists them (it is
  // written before the first of them moves).
  std::vector<std::string> waitingBefore;
  bool movesMarked = false;
  // Files renamed back on the server that this check made wait again are listed in the mark too.
  bool renamedBackMarked = false;

  void addTestLine(const std::string& line) { testLines += (testLines.empty() ? "" : "\r\n") + line; }

  // The record's lines that carry the server's CRC, by upper-cased file name, read once when the first
  // waiting file is tested: reading the record again for each of thousands would cost entries times
  // record lines. A file whose line comes later is tested by our own check, as one without a line is.
  std::optional<std::unordered_map<std::string, std::vector<std::vector<std::string>>>> serverCrcLines;
  // The waiting files' uploads (owner and size) by their entry names, from one look at the folder and
  // the server's record when the first is wanted.
  std::optional<std::unordered_map<std::string, records::UploadIdentity>> waitingUploads;
};

std::unordered_map<std::string, std::vector<std::vector<std::string>>> serverCrcLinesOf(const std::string& record) {
  std::unordered_map<std::string, std::vector<std::vector<std::string>>> lines;
  for (const std::string& line : recordLines(record)) {
    std::vector<std::string> fields = recordFields(line);
    // The CRC field is read up to the first line without it.
    if (fields.size() <= kRecordServerCrc) break;
    lines[upperCase(fields[kRecordFile])].push_back(std::move(fields));
  }
  return lines;
}

// The upload waiting as `entry` ("<name>-not_tested"), as it was when first asked for.
std::optional<records::UploadIdentity> waitingUpload(const RunContext& context, SfvResults& results,
                                                      const std::string& entry) {
  if (!results.waitingUploads) {
    results.waitingUploads.emplace();
    std::vector<std::string> entries;
    for (const std::string& name : platform::fs::listFiles(context.dirPath).value_or(std::vector<std::string>{})) {
      if (name.ends_with(kWaitingSuffix)) entries.push_back(name);
    }
    const auto uploads = uploadsAt(context, entries);
    for (std::size_t index = 0; index < entries.size(); ++index) {
      if (uploads[index]) results.waitingUploads->emplace(entries[index], *uploads[index]);
    }
  }
  if (auto found = results.waitingUploads->find(entry); found != results.waitingUploads->end()) return found->second;
  return uploadAt(context, entry);  // waiting since the look
}

void emptySfv(RunContext& context) {
  if (context.config.allowSiteBot) {
    const std::string bold(1, kBold);
    announce(context, context.config.FullName + " .:SFV:. -" + bold + sectionDisplayName(context) + bold + "- " +
                          context.announcePath + " SFV file " + bold + context.uploadName + bold + " uploaded by " + bold +
                          context.userName + bold + "/" + context.groupName + " is 0byte... deleting...");
  }
  logFailure(context, "processSFV_1", platform::fs::removeFile(context.filePath));
  recordRemoved(context, context.filePath);
}

// With the server's CRC in use, a waiting file's record line holds the CRC the server computed while
// receiving it: the line of this upload of the name (its owner and size), not one an earlier upload of
// the name left. Our own check decides when the record cannot tell: a line without the CRC field, or
// the upload's line kept aside in the mark rather than in the record.
CrcVerdict waitingVerdict(RunContext& context, SfvResults& results, const std::string& name, const std::string& crc) {
  const std::string waiting = context.dirPath + name + kWaitingSuffix;
  if (!context.hasServerCrc) return verdictOfOwnCheck(waiting, crc);
  if (!results.serverCrcLines) {
    results.serverCrcLines = serverCrcLinesOf(readUploadRecord(uploadRecordPath(context)).value_or(""));
  }
  auto found = results.serverCrcLines->find(upperCase(recordFieldText(name)));
  if (found != results.serverCrcLines->end()) {
    if (auto upload = waitingUpload(context, results, name + kWaitingSuffix)) {
      for (const std::vector<std::string>& fields : found->second) {
        if (isLineOfUpload(fields, *upload)) {
          return equalsNoCase(fields[kRecordServerCrc], crc) ? CrcVerdict::Good : CrcVerdict::Bad;
        }
      }
    }
  }
  return verdictOfOwnCheck(waiting, crc);
}

// The credits a bad waiting upload earned, as a record line of it (`fields`) holds them.
struct LineCharge {
  std::vector<std::string> fields;
  UploadCharge charge;
};

std::optional<LineCharge> chargeOfLine(std::vector<std::string> fields) {
  if (fields.size() <= kRecordRatio) return std::nullopt;
  auto factor = factorFromRatio(fields[kRecordRatio]);
  auto size = platform::format::wholeNumber<std::uint64_t>(fields[kRecordSize]);
  if (!factor || !size) return std::nullopt;
  UploadCharge charge{fields[kRecordUser], *size, *factor};
  return LineCharge{std::move(fields), std::move(charge)};
}

// The upload's own line, looked up before anything moves: in the record, else kept aside or marked bad
// in the release's mark (a check killed after taking it out of the record left it there).
std::optional<std::vector<std::string>> ownLine(const RunContext& context, const SfvResults& results,
                                                const std::string& name, const records::UploadIdentity& upload) {
  // Among the lines with the server's CRC that the verdict read already, else in the record read now.
  if (results.serverCrcLines) {
    if (auto found = results.serverCrcLines->find(upperCase(recordFieldText(name))); found != results.serverCrcLines->end()) {
      for (const std::vector<std::string>& fields : found->second) {
        if (isLineOfUpload(fields, upload)) return fields;
      }
    }
  }
  std::optional<std::vector<std::string>> own;
  if (const std::optional<std::string> record = readUploadRecord(uploadRecordPath(context))) {
    forEachRecordLine(*record, [&](std::string_view line) {
      if (own) return;
      std::vector<std::string> fields = recordFields(std::string(line));
      if (namesFile(fields, name) && isLineOfUpload(fields, upload)) own = std::move(fields);
    });
  }
  return own ? own : markedLineOf(context, name, upload);
}

// A file waiting as "<name>-not_tested" that this suite made wait: its upload as it is now, and the line
// its check wrote of it (its name, its uploader and its size), in the record or kept in the release's
// mark.
struct OwnWaitingUpload {
  records::UploadIdentity upload;
  std::vector<std::string> line;
};

// Only the suite's own waiting file is tested: anyone can upload a file under a "-not_tested" name, or
// rename one to it, and its verdict takes a record line, a dupe row and credits. Nothing where a file
// of the name is there under its own name (counted, or waiting for no SFV), or where no line of this
// upload was written: the file then is no upload that waited for the SFV.
std::optional<OwnWaitingUpload> ownWaitingUpload(const RunContext& context, SfvResults& results,
                                                 const platform::fs::FolderEntries& release, const std::string& name) {
  if (const auto present = release.entryName(name); present && platform::fs::fileExists(context.dirPath + *present)) {
    return std::nullopt;
  }
  std::optional<records::UploadIdentity> upload = waitingUpload(context, results, name + kWaitingSuffix);
  if (!upload) return std::nullopt;
  std::optional<std::vector<std::string>> line = ownLine(context, results, name, *upload);
  if (!line) return std::nullopt;
  return OwnWaitingUpload{std::move(*upload), std::move(*line)};
}

// A file under a name the SFV lists that a check of ours made wait and that its user renamed back to
// that name on the server before the SFV came: it still bears the untested mark, and its upload's own
// line ties to it. No test has vouched for its content, so it is tested as the file waiting for the
// entry would be. Nothing for any other file under its name: one a test found good (the mark went
// then), one an upload after the SFV brought, one an earlier version made wait (it bears no mark, and
// that version counted it as it stands).
std::optional<OwnWaitingUpload> renamedBackUpload(const RunContext& context, SfvResults& results,
                                                  const platform::fs::FolderEntries& release, const std::string& name) {
  const std::optional<std::string> present = release.entryName(name);
  if (!present || !records::bearsUntestedMark(context.dirPath + *present)) return std::nullopt;
  std::optional<records::UploadIdentity> upload = uploadAt(context, *present);
  if (!upload) return std::nullopt;
  std::optional<std::vector<std::string>> line = ownLine(context, results, *present, *upload);
  if (!line) return std::nullopt;
  return OwnWaitingUpload{std::move(*upload), std::move(*line)};
}

// A bad waiting file's record lines go (`removed`, taken out already; nothing where that failed),
// and with the line of its upload (`upload`, as it was before the verdict moved it) the credits that
// upload earned, unless `charged` (that line's credits, already taken with the file's move); so do the
// lines a full disk kept aside for it, and its line marked bad. A line an earlier upload of the name
// left (deleted since, and charged by the server then) goes without being taken back. A line met
// twice (in the record and in the mark) is one upload: said and charged once.
void takeBackUploads(RunContext& context, const std::string& name, const std::optional<records::UploadIdentity>& upload,
                     std::optional<std::vector<std::vector<std::string>>> removed, const std::optional<LineCharge>& charged) {
  // A line marked bad stays in the mark while the record still holds it: the next check takes it out.
  std::vector<std::vector<std::string>> aside = takeMarkedLines(context, name, upload, removed.has_value());
  if (!removed) removed.emplace();
  if (upload) {
    std::erase_if(*removed, [&](const std::vector<std::string>& fields) { return !isLineOfUpload(fields, *upload); });
  }
  for (std::vector<std::string>& fields : aside) {
    if (std::find(removed->begin(), removed->end(), fields) == removed->end()) removed->push_back(std::move(fields));
  }
  // The line whose credits went with the move is announced all the same, even when a killed run
  // left it in the record no longer.
  bool chargedSeen = !charged;
  const std::string bold(1, kBold);
  for (const std::vector<std::string>& fields : *removed) {
    if (!chargedSeen && fields == charged->fields) {
      chargedSeen = true;
    } else if (auto line = chargeOfLine(fields)) {
      takeBackCredits(context, line->charge.user, line->charge.size, line->charge.factor);
    }
    if (context.config.allowSiteBot) {
      std::string group = fields.size() > kRecordGroup ? fields[kRecordGroup] : "";
      announce(context, " Bad file detected: " + bold + " " + name + bold + " in " + context.announcePath + " Uploaded by " +
                            bold + fields[kRecordUser] + bold + "/" + group);
    }
  }
}

// What became of a bad waiting file.
struct WaitingFileFate {
  bool gone = false;     // it no longer waits
  bool charged = false;  // its line's credits went with it (or with another run that dealt with it)
};

// Moves the bad waiting file to its "-bad" name or deletes it (deleteBadFiles), together with taking
// back the credits of its `line` where there is one: one journaled change of the user file, so that a
// run killed anywhere takes the upload's credits once (the file, no longer waiting, is not tested
// again). An existing "-bad" file is never replaced.
WaitingFileFate disposeOfWaitingFile(RunContext& context, const std::string& name, const std::optional<LineCharge>& line) {
  const std::string waiting = context.dirPath + name + kWaitingSuffix;
  const std::string twin = context.dirPath + name + records::kBadSuffix;
  const bool removing = context.config.deleteBadFiles;
  const char* errorId = removing ? "processSFV_3" : "processSFV_4";
  if (!removing && platform::fs::entryExists(twin)) {
    return {logFailure(context, errorId, moveWithoutReplacing(waiting, twin)), false};
  }
  using records::CreditFileStep;
  CreditFileStep step = removing ? CreditFileStep{CreditFileStep::Kind::kRemove, waiting, ""}
                                 : CreditFileStep{CreditFileStep::Kind::kSetAside, twin, waiting};
  step.file = platform::fs::fileStamp(waiting);
  if (!step.file) return {logFailure(context, errorId, false), false};
  const std::optional<UploadCharge> charge = line ? std::optional(line->charge) : std::nullopt;
  const bool made = takeBackWith(context, step, charge) != BadStepResult::kFailed;
  return {logFailure(context, errorId, made), made && charge};
}

// The name, as the disk spells it, of the file waiting untested for the SFV entry `name`: the SFV may
// write the entry in another letter case than the upload's.
std::optional<std::string> waitingName(const RunContext& context, const platform::fs::FolderEntries& release,
                                       const std::string& name) {
  const std::string suffix = kWaitingSuffix;
  auto entry = release.entryName(name + suffix);
  if (!entry || entry->size() <= suffix.size() || entry->compare(entry->size() - suffix.size(), suffix.size(), suffix) != 0 ||
      !platform::fs::exists(context.dirPath + *entry)) {
    return std::nullopt;
  }
  return entry->substr(0, entry->size() - suffix.size());
}

// Before the first waiting file moves (renamed or deleted): the server's record names them as they
// were until the run's one change of it, so the mark of moving files lists each with the names it may
// take (its own, its "-bad" name), for the release's next run should this one be killed before the
// record says where they went. Only where the server keeps a row for every upload (RaidenFTPD).
void markWaitingFilesMoving(RunContext& context, SfvResults& results) {
  if (results.movesMarked) return;
  results.movesMarked = true;
  std::vector<records::MovingFile> files;
  for (const std::string& entry : results.waitingBefore) {
    const std::optional<platform::fs::FileStamp> file = platform::fs::fileStamp(context.dirPath + entry);
    if (!file) continue;
    const std::string name = entry.substr(0, entry.size() - std::string_view(kWaitingSuffix).size());
    files.push_back({entry, *file, {name, name + records::kBadSuffix}});
  }
  markMovingFiles(context, files);
}

// A placeholder an earlier SFV made for the entry `name` (the SFV sent again while the file waited)
// goes once the file is back under its name, as a good upload's placeholder goes.
// `release`: the release's entries as the check read them once (a look-up per file in a listing of
// thousands would cost their square).
void removePlaceholderOf(RunContext& context, SfvResults& results, const platform::fs::FolderEntries& release,
                         const std::string& name) {
  const std::optional<std::string> placeholder = release.entryName(name + records::kMissingSuffix);
  if (!placeholder || !platform::fs::fileExists(context.dirPath + *placeholder)) return;
  if (logFailure(context, "processSFV_8", platform::fs::removeFile(context.dirPath + *placeholder))) {
    results.gone.push_back(*placeholder);
  }
}

// Tests the file waiting as `name` & "-not_tested", the suite's own (`own`); true when it was found bad
// and is gone (renamed "-bad" or deleted), which leaves its entry missing.
bool testWaitingFile(RunContext& context, SfvResults& results, const platform::fs::FolderEntries& release,
                     const std::string& name, const std::string& crc, const OwnWaitingUpload& own) {
  platform::killPoint("waiting file to be tested");
  const std::string waiting = context.dirPath + name + records::kWaitingSuffix;
  CrcVerdict verdict = waitingVerdict(context, results, name, crc);
  results.playlist += name + "\r\n";
  const std::string check = (context.hasServerCrc ? "   on the fly CRC check: " : "   CRC check: ") + name;
  // Each test line tells what became of the file, not what was meant to.
  if (verdict == CrcVerdict::Good) {
    const std::string target = context.dirPath + name;
    markWaitingFilesMoving(context, results);
    // The mark goes first: a run killed before the move leaves a waiting file of ours, tested again.
    records::clearUntestedMark(waiting);
    if (logFailure(context, "processSFV_2", moveWithoutReplacing(waiting, target))) {
      platform::killPoint("waiting file renamed");
      results.moved.emplace_back(name + kWaitingSuffix, name);
      removePlaceholderOf(context, results, release, name);
      results.addTestLine(check + ", file is GOOD...");
    } else {
      results.addTestLine(check + ", file is GOOD... could not be renamed, still waiting...");
    }
    return false;
  }
  // A file our check could not read keeps waiting; nothing is taken from anyone.
  if (verdict != CrcVerdict::Bad) return false;
  // The upload whose line is taken back with it, as it was before it moves; the lines other uploads of
  // the name left stay.
  const std::optional<records::UploadIdentity> upload = own.upload;
  const std::optional<LineCharge> charge = chargeOfLine(own.line);
  // Its line leaves the record before the file moves, marked bad until its credits went with the move:
  // a run killed between leaves neither a bad file counted nor its credits untaken (the mark tells the
  // release's later checks to keep the line out, and the SFV's next check what to charge).
  const bool marked = markBadLine(context, name, own.upload, own.line);
  platform::killPoint("bad line marked");
  std::optional<std::vector<std::vector<std::string>>> removed;
  if (marked) {
    removed = removeOwnRecordLine(uploadRecordPath(context), name, own.line);
    platform::killPoint("bad lines out of the record");
  }
  // One that cannot be moved or deleted keeps its "-not_tested" name, which still marks it untested.
  markWaitingFilesMoving(context, results);
  const WaitingFileFate fate = disposeOfWaitingFile(context, name, charge);
  const bool done = fate.gone;
  if (done && context.config.deleteBadFiles) results.gone.push_back(name + kWaitingSuffix);
  if (done && !context.config.deleteBadFiles) results.moved.emplace_back(name + kWaitingSuffix, name + records::kBadSuffix);
  const char* outcome = context.config.deleteBadFiles ? (done ? "deleting..." : "could not be deleted, still waiting...")
                                                      : (done ? "renaming..." : "could not be renamed, still waiting...");
  results.addTestLine(check + ", file is BAD... " + outcome);
  removeDupeFileRowOf(context, name, own.line[kRecordUser]);
  // Without the mark (it could not be written), after the move as before; tried again where it failed.
  if (!removed) removed = removeOwnRecordLine(uploadRecordPath(context), name, own.line);
  takeBackUploads(context, name, upload, std::move(removed), fate.charged ? charge : std::nullopt);
  return done;
}

// The server's record follows the waiting files that were dealt with: a deleted one loses its row, a
// renamed one keeps its upload's row under its new name.
void recordWaitingFates(RunContext& context, const SfvResults& results) {
  recordRemovedEntries(context, context.dirPath, results.gone);
  recordMovedEntries(context, context.dirPath, results.moved);
  if (results.movesMarked || results.renamedBackMarked) removeMovingMarkWhenRecorded(context);
}

// The names of the files waiting for an SFV, read from the listing the hold took: an ordinary check,
// where no file waits, looks at nothing more.
std::vector<std::string> waitingEntries(RunContext& context) {
  std::vector<std::string> waiting = releaseFiles(context, context.dirPath).value_or(std::vector<std::string>{});
  const std::string_view suffix = kWaitingSuffix;
  std::erase_if(waiting, [&](const std::string& name) {
    return name.size() <= suffix.size() || !std::string_view(name).ends_with(suffix);
  });
  return waiting;
}

bool filesWaitInRelease(RunContext& context) { return !waitingEntries(context).empty(); }

// What the tests of the waiting files came to, and the number of racing entries the SFV lists.
struct WaitingTests {
  SfvResults results;
  std::int16_t entries = 0;
};

// The empty "-missing" placeholder of the SFV entry `name`, unless the release has the file under
// `present`, its name as the disk spells it.
void addMissingPlaceholder(RunContext& context, SfvResults& results, const std::string& present, const std::string& name) {
  if (platform::fs::exists(context.dirPath + present)) return;
  const std::string placeholder = context.dirPath + name + records::kMissingSuffix;
  // Replaced by rename: a link left under the placeholder's name is replaced, never written through.
  if (platform::fs::replaceByRename(placeholder, "")) results.madeWritable.push_back(name + records::kMissingSuffix);
}

void addPlaceholder(RunContext& context, SfvResults& results, const platform::fs::FolderEntries& release,
                    const std::string& name) {
  // A file the SFV names in another letter case is that file: it is listed as the disk spells it.
  const std::string present = release.entryName(name).value_or(name);
  results.playlist += present + "\r\n";
  addMissingPlaceholder(context, results, present, name);
}

// A file that waited for an SFV that does not list it is, once the SFV is there, what an upload the SFV
// does not list is when it comes after it: under its own name, in no race (a race that counted its line
// could complete with a listed file missing). Its lines leave the record, and the lines a full disk kept
// aside for it the mark, before it moves: a check killed between leaves it waiting and counted by no
// race, and the next check of the release that finds the SFV moves it. A record that could not be rid
// of its lines keeps it waiting for that check.
// Only its own line goes (ownWaitingUpload): a file without one (a name a user picked, or one whose
// line a killed check took out already) takes nothing from anyone by its move, which never replaces a
// file of its name.
void returnUnlistedFile(RunContext& context, SfvResults& results, const platform::fs::FolderEntries& release,
                        const std::string& name) {
  const std::optional<OwnWaitingUpload> own = ownWaitingUpload(context, results, release, name);
  const std::string record = uploadRecordPath(context);
  if (own && !removeOwnRecordLine(record, name, own->line) && platform::fs::exists(record)) return;
  takeMarkedLines(context, name, std::nullopt, true);
  platform::killPoint("unlisted waiting file out of the record");
  markWaitingFilesMoving(context, results);
  if (logFailure(context, "processSFV_2", moveWithoutReplacing(context.dirPath + name + kWaitingSuffix, context.dirPath + name))) {
    platform::killPoint("waiting file renamed");
    results.moved.emplace_back(name + kWaitingSuffix, name);
  }
}

// Makes the file renamed back to `present` wait again under its "-not_tested" name, to be tested there
// as any waiting file is; true when it waits. The mark of moving files lists it before it moves, with
// the names its test may give it.
bool waitAgain(RunContext& context, SfvResults& results, const std::string& present) {
  const std::string from = context.dirPath + present;
  const std::string waiting = present + kWaitingSuffix;
  if (const std::optional<platform::fs::FileStamp> file = platform::fs::fileStamp(from)) {
    markMovingFiles(context, {{present, *file, {waiting, present + records::kBadSuffix}}});
    results.renamedBackMarked = true;
  }
  return logFailure(context, "processSFV_2", moveWithoutReplacing(from, context.dirPath + waiting));
}

// The server's record is told only where the file made to wait again went from the name it had
// (`present`): back under it, nothing at all. The test noted its moves from its waiting name, from
// `movedBefore` and `goneBefore` on.
void fromRenamedBack(SfvResults& results, const std::string& present, std::size_t movedBefore, std::size_t goneBefore) {
  const std::string waiting = present + kWaitingSuffix;
  bool went = false;
  for (std::size_t at = movedBefore; at < results.moved.size();) {
    if (results.moved[at].first != waiting) {
      ++at;
      continue;
    }
    went = true;
    if (results.moved[at].second == present) {
      results.moved.erase(results.moved.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      results.moved[at++].first = present;
    }
  }
  for (std::size_t at = goneBefore; at < results.gone.size(); ++at) {
    if (results.gone[at] == waiting) {
      results.gone[at] = present;
      went = true;
    }
  }
  if (!went) results.moved.emplace_back(present, waiting);  // it still waits
}

// What going through an SFV does with an entry beside testing the file that waits for it: the only
// steps in which the SFV's own check and another upload's test of the waiting files differ.
struct SfvEntrySteps {
  // Whether a waiting file the SFV does not list goes back to its name: in the SFV's own check, and in
  // another check only where the SFV bears its own check's mark. An SFV whose own check has not run
  // (killed before it read it, never started) may be one a transfer left cut: what it lists is tested,
  // what it does not list keeps waiting for that check.
  bool returnsUnlisted = false;
  // An entry whose waiting file (if any) is not tested here; `racing` when it counts in the race.
  std::function<void(const platform::fs::FolderEntries& release, const std::string& name, bool racing)> untested;
  // A racing entry whose waiting file was found bad.
  std::function<void(const std::string& waiting, const std::string& name)> foundBad;
};

// Goes through the entries of the SFV `sfv` (as read whole): tests each file that waits for one
// (looking first whether the release is still there: nothing is changed in a release deleted or nuked
// meanwhile), counts the racing entries into sfvCount, and takes each entry's own `steps`. The waiting
// files it does not list return to their names where the steps say so.
void goThroughSfv(RunContext& context, const records::WholeUpload& sfv, SfvResults& results, const SfvEntrySteps& steps) {
  results.waitingBefore = waitingEntries(context);
  const std::vector<std::string>& waitingBefore = results.waitingBefore;
  std::unordered_set<std::string> listed;
  // Read once: an SFV may list thousands of entries, each looked up here.
  const platform::fs::FolderEntries release(context.dirPath);
  const bool read = sfv.state == records::UploadState::kWhole;
  forEachSfvEntryIn(context, sfv.text, [&](bool firstOccurrence) {
    // Copies: the steps below must not see a later line's values.
    const std::string name = context.sfvEntryName;
    const std::string crc = context.sfvEntryCrc;
    const bool racing = firstOccurrence && entryCounts(context.config, name);
    std::optional<std::string> waiting = waitingName(context, release, name);
    if (waiting) listed.insert(*waiting + kWaitingSuffix);
    std::optional<OwnWaitingUpload> own =
        waiting ? ownWaitingUpload(context, results, release, *waiting) : std::nullopt;
    std::optional<std::string> renamedBack;
    if (!waiting) {
      if (std::optional<OwnWaitingUpload> back = renamedBackUpload(context, results, release, name)) {
        stopWhenReleaseGone(context);
        const std::string present = *release.entryName(name);
        if (waitAgain(context, results, present)) {
          waiting = renamedBack = present;
          own = std::move(back);
        }
      }
    }
    if (own) {
      stopWhenReleaseGone(context);
      const std::size_t movedBefore = results.moved.size();
      const std::size_t goneBefore = results.gone.size();
      const bool bad = testWaitingFile(context, results, release, *waiting, crc, *own);
      if (renamedBack) fromRenamedBack(results, *renamedBack, movedBefore, goneBefore);
      if (bad && racing) steps.foundBad(*waiting, name);
    } else {
      steps.untested(release, name, racing);
    }
    if (racing) addToSfvCount(context);
  });
  // An SFV that could not be read tells nothing of what it lists: its files keep waiting.
  for (const std::string& entry : waitingBefore) {
    if (!read || !steps.returnsUnlisted || listed.contains(entry)) continue;
    stopWhenReleaseGone(context);
    returnUnlistedFile(context, results, release,
                       entry.substr(0, entry.size() - std::string_view(kWaitingSuffix).size()));
  }
  stopWhenReleaseGone(context);
  recordWaitingFates(context, results);
}

// The SFV's own check goes through it: each racing entry that is absent, or whose waiting file was
// found bad, gets its "-missing" placeholder and its line of the playlist, so the release is the same
// whether this check or another upload's tested a waiting file first (a bad one leaves its entry
// missing, as a bad upload after the SFV does). It looks before each entry whether the release is
// still there, as any entry may get a placeholder.
void goThroughOwnSfv(RunContext& context, SfvResults& results) {
  SfvEntrySteps steps;
  steps.returnsUnlisted = true;
  steps.untested = [&](const platform::fs::FolderEntries& release, const std::string& name, bool racing) {
    stopWhenReleaseGone(context);
    if (racing) addPlaceholder(context, results, release, name);
  };
  steps.foundBad = [&](const std::string& waiting, const std::string& name) {
    addMissingPlaceholder(context, results, waiting, name);
  };
  goThroughSfv(context, ownSfvOf(context), results, steps);
}

// Another upload's check goes through the SFV only to test the files that wait for it: it makes no
// placeholder, and looks whether the release is still there only before it tests a file, not once for
// each of thousands of entries.
void testWaitingFilesListedIn(RunContext& context, const records::WholeUpload& sfv, SfvResults& results) {
  SfvEntrySteps steps;
  steps.returnsUnlisted = sfv.checked;
  steps.untested = [](const platform::fs::FolderEntries&, const std::string&, bool) {};
  steps.foundBad = [](const std::string&, const std::string&) {};
  goThroughSfv(context, sfv, results, steps);
}

// Tests each waiting file that the SFV `sfv` names, as the SFV's check does, and counts the SFV's
// racing entries as it does; sfvCount and the run's SFV line stay as they were (they are the checked
// upload's).
WaitingTests testWaitingFiles(RunContext& context, const records::WholeUpload& sfv) {
  WaitingTests tests;
  computeReleaseNames(context, sectionStart(context));
  {
    RestoreOnExit keptCount(context.sfvCount);
    RestoreOnExit keptName(context.sfvEntryName);
    RestoreOnExit keptCrc(context.sfvEntryCrc);
    context.sfvCount = 0;
    testWaitingFilesListedIn(context, sfv, tests.results);
    tests.entries = context.sfvCount;
  }
  releaseListingChanged(context);
  return tests;
}

void replyWaiting(RunContext& context, const SfvResults& results) {
  if (!raiden(context)) return;
  std::string count = std::to_string(context.sfvCount);
  std::string tests = results.testLines.empty() ? "" : "\r\n" + results.testLines;
  writeReply(context, " > processing SFV file... waiting " + count + (context.sfvCount > 1 ? " files..." : " file...") + tests);
}

bool addSiteNfo(RunContext& context) {
  const std::string target = context.dirPath + context.config.SiteNFO;
  bool written = writeSiteNfo(context, target);
  if (raiden(context)) chmodWritable(context, target);
  return written;
}

std::string playlistPath(const RunContext& context) {
  const std::string& name = context.uploadName;
  return context.dirPath + name.substr(0, name.size() >= 4 ? name.size() - 4 : 0) + ".m3u";
}

bool playlistWanted(const RunContext& context) {
  return !platform::fs::exists(playlistPath(context)) && context.sectionKind == "MP3" && context.config.allowAutoM3u;
}

bool makePlaylist(RunContext& context, const SfvResults& results) {
  const std::string playlist = playlistPath(context);
  if (raiden(context)) writeReply(context, " > generating .m3u file...\r\n");
  bool written = platform::fs::createExclusive(playlist, results.playlist);
  if (written && raiden(context)) chmodWritable(context, playlist);
  return written;
}

// The playlist of an MP3 release, written once: a later SFV upload leaves it as it is.
bool writePlaylist(RunContext& context, const SfvResults& results) {
  if (!playlistWanted(context)) {
    if (raiden(context)) writeReply(context, "");
    return true;
  }
  return makePlaylist(context, results);
}

void tagRelease(RunContext& context, bool extrasWritten) {
  const std::string record = uploadRecordPath(context);
  std::optional<std::uint64_t> recordSize = platform::fs::fileSize(record);
  bool recordExists = platform::fs::exists(record);
  if (recordExists && recordSize.value_or(0) > 0 && !extrasWritten) {
    logError(context, "processSFV_5", {EIO, "the site NFO or the playlist could not be written"});
  }
  if (!recordExists || recordSize.value_or(0) > 0) {
    callRace(context, [&](RaceServices& race) { race.delIncompleteiSOTag(context); });
  }
  callRace(context, [&](RaceServices& race) { race.updateSfvTags(context, context.sfvCount); });
}

// The SFV's own check alone makes the release's placeholders and site NFO, after it has tested the
// files that waited for the SFV: killed before it made them all, the release would stay without them
// for good, and its race (what its count reached) untold. Holding the release, it journals itself
// before its first step (beginCheckJournal, the SFV and its uploader as the fact) and ends the journal
// once its race is told; the release's next check that finds the journal does what it would have done
// (finishKilledSfvCheck). The journal's path; nothing where none was written.
std::optional<std::string> beginSfvCheckJournal(RunContext& context) {
  const std::string fact =
      std::string(kSfvCheckFact) + "\t" + context.uploadName + "\t" + context.userName + "\t" + context.groupName;
  if (std::count(fact.begin(), fact.end(), '\t') != 3) return std::nullopt;
  return beginCheckJournal(context, fact);
}

// What the SFV's own check makes after its tests, as it makes them: done by that check, or by the next
// check of a release whose SFV check was killed (its context then standing for that SFV and uploader).
void goThroughSfvAndMakeItsFiles(RunContext& context, SfvResults& results) {
  goThroughOwnSfv(context, results);
  if (raiden(context)) chmodWritableEntries(context, context.dirPath, results.madeWritable);
}

}  // namespace

bool isOwnWaitingFile(const RunContext& context, const std::string& name) {
  const std::optional<records::UploadIdentity> upload = uploadAt(context, name + kWaitingSuffix);
  if (!upload) return false;
  SfvResults results;
  return ownLine(context, results, name, *upload).has_value();
}

bool finishKilledSfvCheck(RunContext& context, const std::string& fact) {
  const std::vector<std::string> fields = platform::splitText(fact, "\t");
  if (fields.size() != 4 || fields[0] != kSfvCheckFact) return false;
  RestoreOnExit keptPath(context.filePath);
  RestoreOnExit keptName(context.uploadName);
  RestoreOnExit keptUser(context.userName);
  RestoreOnExit keptGroup(context.groupName);
  RestoreOnExit keptSfv(context.ownSfv);
  RestoreOnExit keptCount(context.sfvCount);
  RestoreOnExit keptEntryName(context.sfvEntryName);
  RestoreOnExit keptEntryCrc(context.sfvEntryCrc);
  context.filePath = context.dirPath + fields[1];
  context.uploadName = fields[1];
  context.userName = fields[2];
  context.groupName = fields[3];
  context.finishesKilledCheck = true;
  // The SFV as it stands: one sent again meanwhile has a check of its own coming.
  context.ownSfv = records::readWholeUpload(context.filePath, kSfvSizeLimit);
  if (context.ownSfv->state != records::UploadState::kWhole || context.ownSfv->text.empty()) return true;
  context.sfvCount = 0;
  computeReleaseNames(context, sectionStart(context));
  SfvResults results;
  goThroughSfvAndMakeItsFiles(context, results);
  if (context.config.AllowSiteNFO) addSiteNfo(context);
  if (playlistWanted(context)) makePlaylist(context, results);
  releaseListingChanged(context);
  return true;
}

void testFilesWaitingForSfv(RunContext& context, const std::string& sfvPath) {
  if (!filesWaitInRelease(context)) return;
  // Read again holding the release: an SFV sent again meanwhile is arriving, and its own check will
  // test them.
  const records::WholeUpload sfv = records::readWholeUpload(sfvPath, kSfvSizeLimit);
  if (sfv.state != records::UploadState::kWhole) return;
  const WaitingTests tests = testWaitingFiles(context, sfv);
  // The SFV check's own lines, below the line that said which SFV was loaded.
  if (raiden(context) && !tests.results.testLines.empty()) writeReply(context, tests.results.testLines);
}

void testWaitingFilesOfCompleteRelease(RunContext& context) {
  if (!filesWaitInRelease(context)) return;
  const WaitingTests tests = testWaitingFiles(context, ownSfvOf(context));
  if (tests.results.testLines.empty()) return;
  context.sfvCount = tests.entries;
  replyWaiting(context, tests.results);
}

void sfvOfCompleteRelease(RunContext& context) {
  const records::WholeUpload& sfv = ownSfvOf(context);
  if (sfv.state == records::UploadState::kWhole && sfv.text.empty()) return;
  const bool siteNfoWanted =
      context.config.AllowSiteNFO && !platform::fs::exists(context.dirPath + context.config.SiteNFO);
  if (!siteNfoWanted && !playlistWanted(context)) return;
  computeReleaseNames(context, sectionStart(context));
  SfvResults results;
  const platform::fs::FolderEntries release(context.dirPath);
  forEachSfvEntryIn(context, sfv.text, [&](bool firstOccurrence) {
    // Every file the race counted is there: each is listed as the disk spells it.
    const std::string& name = context.sfvEntryName;
    if (firstOccurrence && entryCounts(context.config, name)) {
      results.playlist += release.entryName(name).value_or(name) + "\r\n";
    }
  });
  if (siteNfoWanted) addSiteNfo(context);
  if (playlistWanted(context)) makePlaylist(context, results);
  releaseListingChanged(context);
}

void processSFV(RunContext& context) {
  context.sfvCount = 0;
  computeReleaseNames(context, sectionStart(context));
  const records::WholeUpload& sfv = ownSfvOf(context);
  if (sfv.state == records::UploadState::kWhole && sfv.text.empty()) {
    emptySfv(context);
    return;
  }

  const std::optional<std::string> journal = beginSfvCheckJournal(context);
  SfvResults results;
  goThroughSfvAndMakeItsFiles(context, results);
  replyWaiting(context, results);
  bool extrasWritten = true;
  if (context.config.AllowSiteNFO) extrasWritten = addSiteNfo(context);
  extrasWritten = writePlaylist(context, results) && extrasWritten;
  // Files renamed back, placeholders, the site NFO and the playlist: the race reads the folder anew.
  releaseListingChanged(context);
  tagRelease(context, extrasWritten);
  callRace(context, [&](RaceServices& race) { race.sfvMessage(context); });
  // Its race told (what its count reached), the rest (rows of what it made) any next check puts right.
  if (journal) platform::fs::removeFile(*journal);
}

}  // namespace brenvik
