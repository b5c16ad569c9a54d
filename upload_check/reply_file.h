#pragma once

#include "upload_check/run_context.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace brenvik {

// How often writeReply tries when the reply file cannot be written, and the pause between tries.
inline constexpr int kReplyAttempts = 50;
inline constexpr std::chrono::milliseconds kReplyRetryPause{100};

// Appends the text and CR LF to the run's reply file (replyBase & requestId); in ask mode every "%"
// is doubled, since the server reads "%" as the start of a placeholder there. Gives up after
// kReplyAttempts tries and returns false: the run's earlier texts are then taken back and its later
// ones not written, so the server finds the whole answer or none. Tests pass a short pause.
bool writeReply(RunContext& context, const std::string& text, std::chrono::milliseconds pause = kReplyRetryPause);

// Owner, group and mode through the server control; the user is always the uploader, so these are
// for what the run itself uploaded or made: a file it only renames keeps its row (recordMoved).
void chmodWritable(RunContext& context, const std::string& path);
void chmodReadOnly(RunContext& context, const std::string& path);
void chmodReadOnlyFolder(RunContext& context, const std::string& path);
// The mode those two give: the row of a tag folder or marker the checker made carries it.
inline constexpr const char* kReadOnlyMode = "544";
// The mode the writable ones give (the uploads, the placeholders and the site NFO the checker makes).
inline constexpr const char* kWritableMode = "766";
void chmodWritableGroup(RunContext& context, const std::string& path, const std::string& group);
// chmodWritable of several entries of one folder (ending in "/") in one change of the server's record.
void chmodWritableEntries(RunContext& context, const std::string& folder, const std::vector<std::string>& names);

// The server's record follows what the run did to a path, so that it never names what is not there:
// the row of a path the run deleted goes, the row of a path it renamed moves to the new name. A path
// that is still there keeps its row.
void recordRemoved(const RunContext& context, const std::string& path);
void recordMoved(const RunContext& context, const std::string& from, const std::string& to);
// recordRemoved of several entries of one folder (ending in "/") in one change of the server's record.
void recordRemovedEntries(const RunContext& context, const std::string& folder, const std::vector<std::string>& names);
// recordMoved of several entries renamed inside one folder (ending in "/"), as pairs of old and new
// name, in one change of the server's record. A file moved back to its own name (a waiting file that
// tested good) so keeps the owner and group of its upload; one no longer there under either name
// (deleted since) loses its row.
void recordMovedEntries(const RunContext& context, const std::string& folder,
                        const std::vector<std::pair<std::string, std::string>>& moves);

// The server's "marked good" status of a file: true when it is, or when the status cannot be read,
// since the status is the only guard against replacing a good file.
bool isMarkedGood(RunContext& context, const std::string& path);

}  // namespace brenvik
