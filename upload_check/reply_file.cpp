#include "upload_check/reply_file.h"

#include "platform/file_system.h"
#include "platform/formatting.h"
#include "records/server_control.h"
#include "upload_check/error_log.h"
#include "upload_check/text_helpers.h"

namespace brenvik {

bool writeReply(RunContext& context, const std::string& text, std::chrono::milliseconds pause) {
  std::string line = (context.askMode ? replaceAll(text, "%", "%%") : text) + "\r\n";
  std::string path = context.replyBase + context.requestId;
  // Each text goes in whole or not at all; after one fails, none follows and what the run answered
  // before is taken back: a reply without its first line ("1", the verdict) would be read as no answer.
  if (context.reply.append(path, line, kReplyAttempts, pause)) return true;
  // The server waits for this answer until its own time-out: the operator hears of it once per run.
  if (!context.replyUnwritable) {
    context.replyUnwritable = true;
    logError(context, "writeReply", fileAccessFailure(context.reply.failure()));
    tellUnwritten(context, "the reply file " + path, context.reply.failure(), "the server gets no answer");
  }
  return false;
}

namespace {

void setAccess(RunContext& context, const char* mode, const std::string& path, const std::string& group) {
  if (!context.services.serverControl) return;
  context.services.serverControl->setPathAccess(mode, context.userName, group, path, 1, 0);
}

}  // namespace

void chmodWritable(RunContext& context, const std::string& path) { setAccess(context, kWritableMode, path, context.groupName); }

void chmodReadOnly(RunContext& context, const std::string& path) { setAccess(context, kReadOnlyMode, path, context.groupName); }

void chmodReadOnlyFolder(RunContext& context, const std::string& path) {
  setAccess(context, kReadOnlyMode, path, context.groupName);
}

void chmodWritableGroup(RunContext& context, const std::string& path, const std::string& group) {
  setAccess(context, kWritableMode, path, group);
}

void chmodWritableEntries(RunContext& context, const std::string& folder, const std::vector<std::string>& names) {
  if (!context.services.serverControl || names.empty()) return;
  context.services.serverControl->setAccessOfEntries(kWritableMode, context.userName, context.groupName, folder, names, 1, 0);
}

void recordRemoved(const RunContext& context, const std::string& path) {
  if (context.services.serverControl && !platform::fs::entryExists(path)) context.services.serverControl->forgetPath(path);
}

void recordRemovedEntries(const RunContext& context, const std::string& folder, const std::vector<std::string>& names) {
  if (!context.services.serverControl) return;
  std::vector<std::string> gone;
  for (const auto& name : names) {
    if (!platform::fs::entryExists(folder + name)) gone.push_back(name);
  }
  if (!gone.empty()) context.services.serverControl->forgetEntries(folder, gone);
}

void recordMovedEntries(const RunContext& context, const std::string& folder,
                        const std::vector<std::pair<std::string, std::string>>& moves) {
  if (!context.services.serverControl) return;
  std::vector<std::pair<std::string, std::string>> done;
  // Renamed, then deleted under its new name before the moves were recorded (a user may delete a
  // file that came back from waiting while the run tests the others): its row names nothing now.
  std::vector<std::string> gone;
  for (const auto& move : moves) {
    if (platform::fs::entryExists(folder + move.first)) continue;
    if (platform::fs::entryExists(folder + move.second)) {
      done.push_back(move);
    } else {
      gone.push_back(move.first);
    }
  }
  if (!done.empty()) context.services.serverControl->moveEntries(folder, done);
  if (!gone.empty()) context.services.serverControl->forgetEntries(folder, gone);
}

void recordMoved(const RunContext& context, const std::string& from, const std::string& to) {
  if (context.services.serverControl && !platform::fs::entryExists(from) && platform::fs::entryExists(to)) {
    context.services.serverControl->movePath(from, to);
  }
}

bool isMarkedGood(RunContext& context, const std::string& path) {
  if (!context.services.serverControl) return true;
  context.services.serverControl->selectPath(path);
  auto status = context.services.serverControl->pathStatus();
  if (!status) return true;
  auto number = platform::format::parseNumber(*status);
  return number && *number == 1;
}

}  // namespace brenvik
