#include "release_commands/request_board.h"

#include "platform/announce_file.h"
#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/formatting.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"
#include "records/server_control.h"
#include "release_commands/site_messages.h"
#include "site_frame/command_gate.h"
#include "site_frame/date_text.h"
#include "site_frame/error_box.h"
#include "site_frame/folder_access.h"
#include "site_frame/message_store.h"
#include "site_frame/site_helpers.h"

#include <cmath>
#include <optional>

namespace tolmar {

namespace {

constexpr const char* kRequestFile = "request.dat";
constexpr const char* kRequestLogFile = "reqlog.dat";
constexpr const char* kBoardFile = "message/site-requests.msg";
constexpr const char* kRequestFolderMode = "766";
// The error box's number for a notice the full message store could not take.
constexpr int kBoardFullError = 61;
// Answers of a change request.dat or reqlog.dat did not take (the error box says why): nothing changed.
constexpr const char* kNotAddedReply = " Your request could not be added.\r\n";
constexpr const char* kNotFilledReply = " The request could not be filled.\r\n";
constexpr const char* kLogNotClearedReply = " Request logfile could not be cleared.";

const char* const kBanner[] = {
    " ._____________________________________________________________________",
    " |    _      /   _     /   _    /   _     /  _____/____   ____/   ____/",
    " |    /_____/    /____/    /   /    /____/_____  /    /  /   /____   /",
    " |____|    ._______  /____    /_______  /_______/    /__/   /_______/",
    " .---------------------- /____/ -----------------------------------------.",
};

std::string bannerText() {
  std::string text;
  for (const char* line : kBanner) text += std::string(line) + "\r\n";
  return text;
}

std::string closingRule() { return " `" + std::string(71, '-') + "'\r\n"; }

// The fields of the non-blank lines of a record file, each line trimmed of blanks.
std::vector<std::vector<std::string>> recordsOf(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  for (const auto& line : recordFileLines(text)) {
    std::string trimmed = platform::trimBlanks(line);
    if (!trimmed.empty()) records.push_back(platform::splitText(trimmed, "|"));
  }
  return records;
}

// A number that can name a request: a whole one ("03" and "3.0" both name 3).
std::optional<long long> wholeNumber(std::optional<long double> value) {
  if (!value || *value != std::floor(*value) || std::fabs(*value) > 1e15L) return std::nullopt;
  return static_cast<long long>(*value);
}

std::optional<long long> requestNumber(const std::string& field) {
  return wholeNumber(platform::format::parseNumber(field));
}

// The record file's text, made empty when it is missing (the list builders create it).
std::string recordFileText(const char* file) {
  if (!platform::fs::exists(file) && !platform::appendRecordLocked(file, "")) fileAccessFailure(file);
  auto text = platform::readRecordFile(file);
  if (!text) fileAccessFailure(file);
  return *text;
}

// The board the server shows, in its message/ folder (which must exist: the board is not written
// without it).
std::string boardFile(const SiteRun& run) { return run.config.raidenPath + kBoardFile; }

// Replaces the board file. Called while request.dat is locked, so boards follow each other in the
// order the requests changed and a slower run never leaves an older board in place; so no other writer
// of the board is at work, and a copy of it a killed one left in the server's message/ folder goes.
// The board an administrator keeps elsewhere behind a link is written where the link leads, and the
// link stays; one that leads nowhere is not written.
bool writeBoard(const SiteRun& run, const std::string& requestRecords) {
  const std::optional<std::string> board = platform::fs::fileBehindLink(boardFile(run));
  if (!board) return false;
  platform::fs::removeLeftoverCopiesOf(*board);
  return platform::fs::replaceByRename(*board, requestBoardText(requestRecords));
}

std::string requestText(const std::vector<std::string>& words) {
  return platform::joinText(std::vector<std::string>(words.begin() + 1, words.end()), " ");
}

}  // namespace

std::string requestBoardText(const std::string& requestRecords) {
  std::string text = bannerText();
  for (const auto& fields : recordsOf(requestRecords)) {
    if (fields.size() < 4) continue;
    auto number = requestNumber(fields[1]);
    std::string shown = (number && *number < 10 ? "0" : "") + fields[1];
    text += "<" + shown + "> [" + padRight(fields[2], 9) + "] " + fields[3] + "\r\n";
  }
  return text + closingRule() + "       `-----( Type 'site request title' to make a request )-----'";
}

std::string requestLogText(const std::string& logRecords) {
  std::string text = bannerText() + " | Requested by / Filled by    / Request                                 |\r\n" +
                     " |--------------|--------------|-----------------------------------------|\r\n";
  for (const auto& fields : recordsOf(logRecords)) {
    if (fields.size() < 4) continue;
    text += " | " + padRight(fields[1], 12) + " | " + padRight(fields[2], 12) + " | " + padRight(fields[3], 39) + " |\r\n";
  }
  return text + closingRule() + "       `-----( Type 'site reqlog clear' to clear request logs )-----'\r\n";
}

std::string requestFolderName(const std::string& prefix, const std::string& requestText) {
  std::string name = prefix;
  for (char c : requestText) {
    bool unsafe = c == ' ' || c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    name += unsafe ? '_' : c;
  }
  return name;
}

std::string withRequestAdded(const std::string& requestRecords, const std::string& dateText, const std::string& user,
                             const std::string& requestText, long long& number) {
  long long highest = 0;
  for (const auto& fields : recordsOf(requestRecords)) {
    if (fields.size() < 2) continue;
    if (auto present = requestNumber(fields[1]); present && *present > highest) highest = *present;
  }
  number = highest + 1;
  std::string text = requestRecords;
  // A last line left without its end must not run into the new record.
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  return text + cleanRecordField(dateText) + "|" + std::to_string(number) + "|" + cleanRecordField(user) + "|" +
         cleanRecordField(requestText) + "\r\n";
}

std::string withRequestFilled(const std::string& requestRecords, long long number, std::vector<FilledRequest>& filled) {
  std::string text;
  long long next = 1;
  for (const auto& fields : recordsOf(requestRecords)) {
    if (fields.size() < 4) {
      // Not a request the board can show or fill; kept as it stands.
      text += platform::joinText(fields, "|") + "\r\n";
      continue;
    }
    if (requestNumber(fields[1]) == number) {
      filled.push_back({fields[0], fields[2], fields[3]});
      continue;
    }
    text += fields[0] + "|" + std::to_string(next++) + "|" + fields[2] + "|" + fields[3] + "\r\n";
  }
  return text;
}

void siteRequest(SiteRun& run) {
  if (!commandGate(run, run.config.requestUserLevel, run.config.requestAllowed)) return;
  const auto& words = run.context.commandWords;
  if (words.size() < 2) {
    std::string board = requestBoardText("");
    run.step([&] { board = requestBoardText(recordFileText(kRequestFile)); });
    run.reply(board);
    return;
  }

  const std::string text = cleanRecordField(requestText(words));
  bool boardWritten = false;
  bool added = run.step([&] {
    long long number = 0;
    bool stored = platform::rewriteRecordLocked(
        kRequestFile,
        [&](const std::string& old) -> std::optional<std::string> {
          std::string changed = withRequestAdded(old, dateText(run.now()), run.context.userName, text, number);
          boardWritten = writeBoard(run, changed);
          return changed;
        },
        true, platform::kRecordFileLimit, platform::LeftCopies::kSwept);
    if (!stored) fileAccessFailure(kRequestFile);
  });
  // A request that did not reach request.dat is neither confirmed nor announced.
  if (!added) {
    run.reply(kNotAddedReply);
    return;
  }
  run.reply(" Your request has been added.\r\n");
  run.step([&] {
    if (!boardWritten) fileAccessFailure(boardFile(run));
  });

  if (run.config.allowSiteBot && run.config.requestAnnounce) {
    run.step([&] {
      const std::string bold(1, platform::kBold);
      std::string line = run.config.FullName + " .:REQUEST:. " + bold + text + bold + " Requested by " + bold +
                         run.context.userName + bold + "/" + run.context.groupName;
      if (!platform::appendAnnounceLines(run.config.announceFile, {line}, false)) fileAccessFailure(run.config.announceFile);
    });
  }

  // The folder steps fail silently: a folder that exists already or cannot be made costs nothing else.
  if (run.config.requestMakeDir && platform::fs::folderExists(run.config.requestPath)) {
    std::string folder = run.config.requestPath + requestFolderName("REQUEST-", text);
    platform::fs::createOneFolder(folder);
    chmodFolder(run.services.serverControl, folder, run.context.userName, run.context.groupName, kRequestFolderMode);
  }
}

void siteReqFilled(SiteRun& run) {
  if (!commandGate(run, run.config.reqfilledUserLevel, run.config.reqfilledAllowed)) return;
  const auto& words = run.context.commandWords;
  std::optional<long double> value = words.size() < 2 ? std::nullopt : platform::format::parseNumber(words[1]);
  if (!value) {
    run.reply(" Syntax:  SITE REQFILLED #");
    return;
  }
  std::optional<long long> number = wholeNumber(value);
  // A link by the name that leads nowhere is a board that cannot be read, not a missing one.
  if (!platform::fs::entryExists(kRequestFile) || !number) {
    run.reply(" Invalid Request!!");
    return;
  }

  std::vector<FilledRequest> filled;
  bool boardWritten = false;
  bool taken = run.step([&] {
    bool handed = false;
    bool stored = platform::rewriteRecordLocked(
        kRequestFile,
        [&](const std::string& old) -> std::optional<std::string> {
          handed = true;
          std::string changed = withRequestFilled(old, *number, filled);
          if (filled.empty()) return std::nullopt;
          boardWritten = writeBoard(run, changed);
          return changed;
        },
        false, platform::kRecordFileLimit, platform::LeftCopies::kSwept);
    if (!handed && platform::fs::entryExists(kRequestFile)) fileAccessFailure(kRequestFile);
    if (!filled.empty() && !stored) fileAccessFailure(kRequestFile);
  });
  // The request is still open: nothing is logged or notified.
  if (!taken) {
    run.reply(kNotFilledReply);
    return;
  }
  if (filled.empty()) {
    run.reply(" Invalid Request!!");
    return;
  }

  const std::string& filler = run.context.userName;
  if (run.config.reqlogAllowed) {
    run.step([&] {
      std::string records;
      for (const auto& request : filled) {
        records += cleanRecordField(request.date) + "|" + cleanRecordField(request.requester) + "|" +
                   cleanRecordField(filler) + "|" + cleanRecordField(request.text) + "\r\n";
      }
      if (!platform::appendRecordLocked(kRequestLogFile, records)) fileAccessFailure(kRequestLogFile);
    });
  }

  const FilledRequest& request = filled.back();
  std::string answer = " Request Found.";
  if (run.config.msgAllowed) {
    // The answer names the requester as notified only when the notice is in the store.
    auto stored = platform::RecordAppend::kFailed;
    run.step([&] {
      std::string notice = "Your request was filled by " + filler + ":<br><br> " + request.text +
                           "<br><br> Please download it asap.";
      stored = storeMessageRecords(kMessageStoreFile,
                                   {unreadMessageRecord(dateText(run.now()), request.requester, kSystemSender, notice)});
      if (stored == platform::RecordAppend::kFull) {
        throw StepFailure(kBoardFullError, std::string(kMessageStoreFile) + " is full: the notice to " + request.requester +
                                               " was not written");
      }
      if (stored == platform::RecordAppend::kFailed) fileAccessFailure(kMessageStoreFile);
    });
    if (stored == platform::RecordAppend::kAppended) {
      answer += " Notifying " + request.requester + "\r\n";
    } else if (stored == platform::RecordAppend::kFull) {
      answer += "\r\n" + std::string(kMessageBoardFullReply);
    } else {
      answer += "\r\n";
    }
  } else {
    answer += "\r\n";
  }
  run.reply(answer + " Thank You For Filling The Request.\r\n");
  run.step([&] {
    if (!boardWritten) fileAccessFailure(boardFile(run));
  });

  // The folder steps fail silently. Without a request folder there is no owner to give the FILLED-
  // folder, so nothing is changed then.
  if (run.config.requestMakeDir && platform::fs::folderExists(run.config.requestPath)) {
    std::string from = run.config.requestPath + requestFolderName("REQUEST-", request.text);
    std::string to = run.config.requestPath + requestFolderName("FILLED-", request.text);
    records::ServerControl* control = run.services.serverControl;
    if (control && platform::fs::folderExists(from)) {
      control->selectPath(from);
      auto [owner, group] = control->pathOwnerAndGroup();
      // A FILLED- folder of the same name stays as it is: a rename would replace it if it were empty.
      if (!platform::fs::exists(to) && platform::fs::moveFile(from, to)) control->movePath(from, to);
      chmodFolder(control, to, owner, group, kRequestFolderMode);
    }
  }
}

void siteReqLog(SiteRun& run) {
  if (!commandGate(run, run.config.reqlogUserLevel, run.config.reqlogAllowed)) return;
  const auto& words = run.context.commandWords;
  if (words.size() >= 2) {
    if (platform::upperCase(words[1]) != "CLEAR") {
      run.reply(" Unknown command.");
      return;
    }
    bool cleared = run.step([&] {
      if (!platform::rewriteRecordLocked(
              kRequestLogFile, [](const std::string&) { return std::optional<std::string>(""); }, true,
              platform::kRecordFileLimit, platform::LeftCopies::kSwept)) {
        fileAccessFailure(kRequestLogFile);
      }
    });
    run.reply(cleared ? " Request logfile has been cleared." : kLogNotClearedReply);
    return;
  }
  std::string log = requestLogText("");
  run.step([&] { log = requestLogText(recordFileText(kRequestLogFile)); });
  run.reply(log);
}

}  // namespace tolmar
