/*
 * Writes and reads the lines of the mark of unrecorded lines, in two forms. markedLineText puts
 * together a line that gives its upload: "/", an optional "bad:", uploadText's size and stamp,
 * "/", the name, "/", the owner, TAB, then the record line. Without an upload it writes name "/"
 * record line. parseMarkedLine tells the forms apart by the leading "/", and reads the upload part
 * back through uploadOf.
 */
#include "records/marked_lines.h"

#include "platform/formatting.h"
#include "platform/text_helpers.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace records {

namespace fs = platform::fs;
namespace format = platform::format;
using platform::splitText;
using platform::withoutChars;
using platform::withoutLineBreaks;

namespace {

// The owner is found by TAB, not "/", so an owner may hold "/"; markedLineText strips TAB from
// owners so this end is never early.
constexpr char kMarkedOwnerEnd = '\t';
// Parts the upload's size from its file's device, inode and modification time.
constexpr char kMarkedStampPart = ':';
// Begins the upload of a bad line.
constexpr std::string_view kMarkedBad = "bad:";

}  // namespace

// E.g. size 1048576 with device 2049, inode 131077 and time t gives "1048576:2049:131077:t";
// without a file, just "1048576". The stamp's own size is not written.
std::string uploadText(const UploadIdentity& upload) {
  std::string text = std::to_string(upload.size);
  if (const auto& file = upload.file) {
    for (const std::string& part : {std::to_string(file->device), std::to_string(file->inode),
                                    std::to_string(file->changedNanoseconds)}) {
      text += kMarkedStampPart + part;
    }
  }
  return text;
}

std::optional<UploadIdentity> uploadOf(std::string_view text) {
  const std::vector<std::string> parts = splitText(std::string(text), std::string(1, kMarkedStampPart));
  // The stamp's size is taken from the upload's size, which the text holds only once.
  const std::optional<std::uint64_t> size = format::wholeNumber<std::uint64_t>(parts.front());
  if (!size) return std::nullopt;
  UploadIdentity upload{"", *size};
  if (parts.size() == 1) return upload;
  // Exactly one part (size alone) or four; "1:2:3" gives nothing.
  if (parts.size() != 4) return std::nullopt;
  auto device = format::wholeNumber<std::uint64_t>(parts[1]), inode = format::wholeNumber<std::uint64_t>(parts[2]);
  auto changed = format::wholeNumber<std::int64_t>(parts[3]);
  if (!device || !inode || !changed) return std::nullopt;
  upload.file = fs::FileStamp{*device, *inode, *size, *changed};
  return upload;
}

std::optional<std::string> markedLineText(const MarkedLine& marked) {
  if (marked.name.empty() || marked.name.find_first_of("/\r\n") != std::string::npos) return std::nullopt;
  // A bad line must name its file, so the reader can always tell which upload to charge.
  if (marked.bad && !(marked.upload && marked.upload->file)) return std::nullopt;
  std::string text;
  if (marked.upload) {
    text = kMarkedNameEnd + std::string(marked.bad ? kMarkedBad : "") + uploadText(*marked.upload) + kMarkedNameEnd +
           marked.name + kMarkedNameEnd + withoutChars(marked.upload->owner, "\t\r\n") + kMarkedOwnerEnd;
  } else {
    text = marked.name + kMarkedNameEnd;
  }
  return text + withoutLineBreaks(marked.line);
}

std::optional<MarkedLine> parseMarkedLine(const std::string& text) {
  if (text.empty() || text.front() != kMarkedNameEnd) {
    const std::size_t end = text.find(kMarkedNameEnd);
    if (end == std::string::npos || end == 0) return std::nullopt;
    return MarkedLine{text.substr(0, end), std::nullopt, text.substr(end + 1)};
  }
  const std::size_t uploadEnd = text.find(kMarkedNameEnd, 1);
  const std::size_t nameEnd = uploadEnd == std::string::npos ? uploadEnd : text.find(kMarkedNameEnd, uploadEnd + 1);
  const std::size_t ownerEnd = nameEnd == std::string::npos ? nameEnd : text.find(kMarkedOwnerEnd, nameEnd + 1);
  // nameEnd right after uploadEd means an empty name, e.g. "/1//bob\tx", which is refused.
  if (ownerEnd == std::string::npos || nameEnd == uploadEnd + 1) return std::nullopt;
  std::string_view head = std::string_view(text).substr(1, uploadEnd - 1);
  const bool bad = head.starts_with(kMarkedBad);
  if (bad) head.remove_prefix(kMarkedBad.size());
  std::optional<UploadIdentity> upload = uploadOf(head);
  // "bad:" with a size alone is refused, as in the writer.
  if (!upload || (bad && !upload->file)) return std::nullopt;
  upload->owner = text.substr(nameEnd + 1, ownerEnd - nameEnd - 1);
  return MarkedLine{text.substr(uploadEnd + 1, nameEnd - uploadEnd - 1), std::move(upload), text.substr(ownerEnd + 1), bad};
}

}  // namespace records
