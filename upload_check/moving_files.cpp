/*
 * Writes and later removes a per-release mark of files about to be renamed, so that a run killed
 * before the server's record is updated leaves a trace of the old names. markMovingFiles joins
 * each file's text line with CR LF and appends the result, under a lock, to the path
 * movingMarkPath gives. removeMovingMarkWhenRecorded asks the server control to delete that mark
 * once the release folder's changes are recorded. Both do nothing unless a server control is
 * attached and the config flag enables recording.
 */
#include "upload_check/moving_files.h"

#include "platform/file_system.h"
#include "platform/kill_point.h"
#include "platform/locked_file.h"
#include "records/server_control.h"
#include "upload_check/error_log.h"
#include "upload_check/release_names.h"

#include <cerrno>
#include <cstring>

namespace brenvik {

namespace {

bool movesAreRecorded(const RunContext& context) {
  return context.services.serverControl != nullptr && context.config.raidenFTPd;
}

}  // namespace

bool markMovingFiles(RunContext& context, const std::vector<records::MovingFile>& files) {
  if (!movesAreRecorded(context)) return true;
  std::string text;
  for (const records::MovingFile& file : files) {
    // Files for which movingFileText gives nothing are skipped; if none are left, nothing is
    // written and the call counts as success.
    if (const auto line = records::movingFileText(file)) text += *line + "\r\n";
  }
  if (text.empty()) return true;
  // A mark that cannot be written leaves the record as a killed run left it before there was one.
  if (!platform::appendRecordLocked(movingMarkPath(context), text)) {
    const std::string reason = std::strerror(errno);
    logError(context, "processSFV_6", fileAccessFailure(reason));
    tellUnwritten(context, "the mark of moving files " + movingMarkPath(context), reason,
                  "a run killed before the server's record follows the files leaves their rows behind");
    return false;
  }
  platform::killPoint("moving files marked");
  return true;
}

void removeMovingMarkWhenRecorded(RunContext& context) {
  if (!movesAreRecorded(context)) return;
  // The mark path is captured now, so the callback removes the file named at registration even if
  // the run's names change later.
  context.services.serverControl->whenRecorded(context.dirPath, [mark = movingMarkPath(context)] {
    platform::fs::removeFile(mark);
  });
}

}  // namespace brenvik
