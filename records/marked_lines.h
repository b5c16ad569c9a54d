#pragma once

#include "platform/file_system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The lines of the mark of unrecorded lines: only after a check could not write its line to the upload
// record, or while a check takes a bad waiting file's line out of it, the check folder holds this mark
// of the lines kept out beside the release's other files (records/checker_files.h). Each line tells the
// upload it was kept for and the record line its check made.
namespace records {

inline constexpr const char* kUnrecordedExtension = ".unrecorded";
// The upload a line of that mark was kept for: its file's owner in the server's record (empty where
// the server keeps none), its size and the file itself (device, inode, size and modification time as
// the check saw it). A name alone does not tell it: its uploader may have deleted it and another user
// uploaded a file of that name since; nor do owner and size: a user sends a failed transfer again, the
// same size, and the new file may even get the inode number of the one deleted, but not its
// modification time (which a rename, to "-not_tested" and back, keeps).
struct UploadIdentity {
  std::string owner;
  std::uint64_t size = 0;
  // Nothing in a line an earlier version wrote (owner and size only).
  std::optional<platform::fs::FileStamp> file = std::nullopt;
  bool operator==(const UploadIdentity&) const = default;
};
// One line of the mark: the upload's name as the disk spelt it, the upload, and the record line its
// check made. Written "/" size ":" device ":" inode ":" modification time (nanoseconds) "/" name "/"
// owner TAB record line: no name holds "/" and no owner a TAB (the server's record splits on it).
// Older versions wrote "/" size "/" name "/" owner TAB record line (an upload without its file), and
// before that name "/" record line (no upload).
// `bad`: the line of a waiting upload its SFV found bad, taken out of the record: written "/bad:"
// size ":" device ":" inode ":" modification time "/" name "/" owner TAB record line. It stays until
// the check that found it bad has taken its credits with the file's move (its next check does where a
// kill stopped it): until then it tells every check of the release that the line is no longer the
// record's, and what the upload is to be charged.
struct MarkedLine {
  std::string name;
  std::optional<UploadIdentity> upload;
  std::string line;
  bool bad = false;
};
// The line's text, without a line end; TAB, CR and LF of the owner and CR and LF of the record line
// left out. Nothing for a name no line can hold (empty, or holding "/", CR or LF), and for a bad line
// without its upload's file.
std::optional<std::string> markedLineText(const MarkedLine& marked);
// A line of the mark read back (without its line end); nothing for a line of neither form.
std::optional<MarkedLine> parseMarkedLine(const std::string& text);

// Ends the name in a line of the mark (no file name holds it), and begins a line that gives its upload.
inline constexpr char kMarkedNameEnd = '/';
// The upload's part of a line: size, then the file's device, inode and modification time.
std::string uploadText(const UploadIdentity& upload);
// The size alone (a line an earlier version wrote) or with the file (size, device, inode, time).
std::optional<UploadIdentity> uploadOf(std::string_view text);

}  // namespace records
