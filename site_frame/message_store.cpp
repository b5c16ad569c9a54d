/*
 * Builds and appends msg.dat records. Separators are stripped from fields before joining, mailbox
 * membership is read from whole fields, and a batch is checked against the readers' line bound
 * before its single append.
 */
#include "site_frame/message_store.h"

#include "platform/file_system.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"

#include <string_view>

namespace tolmar {

std::string cleanRecordField(const std::string& text) { return platform::withoutChars(text, "|\r\n"); }

std::string unreadMessageRecord(const std::string& dateText, const std::string& recipient, const std::string& sender,
                                const std::string& text) {
  return cleanRecordField(dateText) + "|1|" + cleanRecordField(recipient) + "|" + cleanRecordField(sender) + "|" +
         cleanRecordField(text) + "\r\n";
}

bool inMailbox(const std::string& line, const std::string& user, char state) {
  // Surrounding blanks are trimmed first, so a padded line splits into the same fields. A line
  // with fewer than four fields is in no mailbox.
  auto fields = platform::splitText(platform::trimBlanks(line), "|");
  return fields.size() >= 4 && fields[1] == std::string(1, state) && fields[2] == user;
}

platform::RecordAppend storeMessageRecords(const std::string& storeFile, const std::vector<std::string>& records) {
  // An empty batch reports success without touching the file.
  if (records.empty()) return platform::RecordAppend::kAppended;
  std::string text;
  for (const auto& record : records) {
    // Readers take a line up to the stream bound: a longer record could never be read, so none of the
    // command's records is written.
    if (record.size() > platform::fs::kStreamLineLimit + std::string_view("\r\n").size()) {
      // The whole check finishes before anything is written, so one long record keeps every
      // earlier record of the batch out too.
      return platform::RecordAppend::kFailed;
    }
    text += record;
  }
  return platform::appendRecordWithin(storeFile, text);
}

bool appendMessageRecords(const std::string& storeFile, const std::vector<std::string>& records) {
  return storeMessageRecords(storeFile, records) == platform::RecordAppend::kAppended;
}

}  // namespace tolmar
