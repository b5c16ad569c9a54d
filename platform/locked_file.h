#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// Files that several runs change at once (upload records, the server user file, record files,
// counters) are changed only through these two calls: each holds an advisory lock on the file while it
// works, and a whole rewrite goes to a temporary file that is renamed into place, so that nothing a
// concurrent run wrote is lost and no reader ever sees half a file.
namespace platform {

// How long a call waits for another run's lock before it gives up.
inline constexpr std::chrono::milliseconds kLockWaitLimit{10000};

// Appends the text to the file, creating it when missing (and createWhenMissing is set); waits at most
// `lockWait` for another run's lock.
bool appendLocked(const std::string& path, const std::string& text, bool createWhenMissing = true,
                  std::chrono::milliseconds lockWait = kLockWaitLimit);

// Reads the whole file (empty text when it is missing and createWhenMissing is set), hands it to
// `change` and, when that returns a text, replaces the file with it. False when the file could not be
// locked, read or replaced, or when `change` returned nothing. The new file keeps the old one's
// permission bits, or gets `mode` when one is given (a file holding a secret is made owner-only).
bool rewriteLocked(const std::string& path, const std::function<std::optional<std::string>(const std::string&)>& change,
                   bool createWhenMissing = true, std::optional<unsigned> mode = std::nullopt);

// Record files of the site commands (request.dat, reqlog.dat, msg.dat, nukes.dat, unnukes.dat,
// search.cache) are regular files of this size at most: far above any real board or log, so that a file
// by such a name that is no record (a device, a link, a runaway file) is refused, never read whole.
inline constexpr std::size_t kRecordFileLimit = 64 * 1024 * 1024;

// The record file's text; nothing when it is missing, a link, no regular file, larger than
// kRecordFileLimit or cannot be read.
std::optional<std::string> readRecordFile(const std::string& path);
// appendLocked and rewriteLocked for a record file: a link by that name is never followed, and anything
// but a regular file (of at most kRecordFileLimit for a rewrite) fails and is left as it is.
bool appendRecordLocked(const std::string& path, const std::string& text, bool createWhenMissing = true);
bool rewriteRecordLocked(const std::string& path,
                         const std::function<std::optional<std::string>(const std::string&)>& change,
                         bool createWhenMissing = true);

}  // namespace platform
