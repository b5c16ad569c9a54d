#pragma once

#include "platform/locked_file.h"

#include <string>
#include <vector>

// msg.dat, the site's message store: one record per line, "date text|state|recipient|sender|text",
// state "1" unread (INBOX) and "0" read (TRASH), "<br>" for a line break inside the text. SITE MSG,
// the request board's fill notices and the new-directory hook's alert notices all write it, so the
// record form and its lock live here once.
namespace tolmar {

// The store's file, opened by its bare name in the working folder.
inline constexpr const char* kMessageStoreFile = "msg.dat";
// The sender of the system's own notices.
inline constexpr const char* kSystemSender = "RaidenFTPD";
// The answer of a command whose records the store, at its bound, did not take: none was written.
inline constexpr const char* kMessageBoardFullReply = " The message board is full, nothing sent.\r\n";

// Outside text for one field of a "|"-separated record line (msg.dat, request.dat, reqlog.dat): "|", CR
// and LF removed, so that it can neither shift a field nor start a record of its own.
std::string cleanRecordField(const std::string& text);

// One unread record, ended by CR LF. "|", CR and LF are removed from the recipient, the sender and
// the text, so that no outside text can shift a field or start a record of its own.
std::string unreadMessageRecord(const std::string& dateText, const std::string& recipient, const std::string& sender,
                                const std::string& text);

// A msg.dat line is in the INBOX (state "1") or TRASH (state "0") of `user` when its state field and
// its recipient field say so, letter case counting. Every reader and rewriter of the store (MSG, the
// logout's drop of read messages) tests a line so: the fields are compared, not searched for, since
// a sender named like the user next to a recipient named "0" or "1" would otherwise put the line in
// the user's box.
bool inMailbox(const std::string& line, const std::string& user, char state);

// Appends the records (each already ended by CR LF) in one locked append, creating the file when
// missing, so that a concurrent rewrite of the store loses none of them. Users grow the store, so it
// keeps to the bound of record files (platform::kRecordFileLimit): records that would pass it are not
// written at all (kFull), and a rewrite that drops read messages makes room again. Its readers and
// rewriters stream it line by line, so a store past the bound, however it got there, stays usable; a
// record longer than they take as one line (platform::fs::kStreamLineLimit) fails the whole append.
platform::RecordAppend storeMessageRecords(const std::string& storeFile, const std::vector<std::string>& records);
// The same; true when all reached the file.
bool appendMessageRecords(const std::string& storeFile, const std::vector<std::string>& records);

}  // namespace tolmar
