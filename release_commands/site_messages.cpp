#include "release_commands/site_messages.h"

#include "platform/file_system.h"
#include "platform/locked_file.h"
#include "platform/text_helpers.h"
#include "records/server_user_file.h"
#include "site_frame/command_gate.h"
#include "site_frame/date_text.h"
#include "site_frame/error_box.h"
#include "site_frame/message_store.h"

#include <functional>
#include <optional>

namespace tolmar {

namespace {

const char* const kUsageBox[] = {
    "   .____  __________________________________________________________________",
    "   |    \\/    |    _     /  _____/   ____/____   /   _    /   _     /   ____/",
    "   |    \\/    |    /____/_____  /____   /  __   /    /___/    /____/____   /",
    "   |    ||____|______  /_______/_______/_______/____    /_______  /_______/",
    " .-|____| --------------------------------------- /____/---------------------.",
    " | Send and receive messages.  USAGE:                                        |",
    " | SITE MSG READ                          - read your msgs                   |",
    " | SITE MSG SAVE                          - move msgs to inbox               |",
    " | SITE MSG PURGE                         - dele msgs in trash               |",
    " | SITE MSG TREAD                         - read msgs in trash               |",
    " | SITE MSG <username> <message>          - send a message                   |",
    " | SITE MSG { <user1> <user2> } <message> - send to mult users               |",
    " | SITE MSG =<group> <message>            - send msg to group                |",
    " | SITE MSG * <message>                   - send msg to every1               |",
};

constexpr const char* kIncomingReply = "ask-onPreCwd";
constexpr const char* kNothingToRead = " You do not have any messages waiting to be read.";
constexpr const char* kTrashEmpty = " Your TRASH is empty, aborting...";
// What one READ or TREAD collects for its answer, at most (far above what a user reads at once).
constexpr std::size_t kShownMessagesLimit = 256 * 1024;
constexpr const char* kEmptyText = " Empty message text, nothing sent.\r\n";
// The answer of READ, TREAD, SAVE and PURGE when the store could not be held, read or rewritten (another
// disk it lies on, behind the administrator's link, may be full or gone): it is left as it was.
constexpr const char* kStoreFailed = " The message board could not be read or written.\r\n";

// The five fields of a msg.dat line; the text is everything after the fourth "|", so a rewrite
// never cuts a stored text that holds a "|".
struct Message {
  std::string date, state, recipient, sender, text;
};

Message messageOf(const std::string& line) {
  Message message;
  std::string* fields[] = {&message.date, &message.state, &message.recipient, &message.sender};
  std::size_t start = 0;
  for (std::string* field : fields) {
    std::size_t bar = line.find('|', start);
    if (bar == std::string::npos) {
      *field = line.substr(start);
      return message;
    }
    *field = line.substr(start, bar - start);
    start = bar + 1;
  }
  message.text = line.substr(start);
  return message;
}

std::string withState(const std::string& line, const char* state) {
  Message message = messageOf(line);
  return message.date + "|" + state + "|" + message.recipient + "|" + message.sender + "|" + message.text;
}

// msg.dat is read line by line, never whole: a board already past the bound, however it got there,
// must stay readable and rewritable whatever its size.

// Runs `work` with msg.dat held under its lock, so that a message sent meanwhile is neither lost to a
// rewrite nor shown as read unseen. False, `work` not run, when there is no store (nothing is
// created); a store that cannot be held fails the step, a link by its name that leads nowhere too
// (the administrator's store is not there: it is not an empty one).
bool withStore(const std::function<void(platform::HeldRecordFile&)>& work) {
  if (platform::withHeldRecordFile(kMessageStoreFile, work)) return true;
  if (platform::fs::entryExists(kMessageStoreFile)) fileAccessFailure();
  return false;
}

// Reads msg.dat without its lock: a rewrite renames a whole new file into place, so a reader sees the
// old store or the new one. A missing store reads as empty; one that cannot be read, or a link that
// leads nowhere, fails the step.
void readStore(const std::function<bool(const std::string&)>& take) {
  if (!platform::fs::forEachLine(kMessageStoreFile, take) && platform::fs::entryExists(kMessageStoreFile)) {
    fileAccessFailure();
  }
}

// Rewrites the held store with each line as `edit` gives it back, trimmed of blanks, leaving out the
// lines it gives nothing for.
void rewriteStore(platform::HeldRecordFile& store,
                  const std::function<std::optional<std::string>(const std::string&)>& edit) {
  bool rewritten = store.replaceLines([&](const std::string& line) -> std::optional<std::string> {
    std::optional<std::string> kept = edit(line);
    if (kept) kept = platform::trimBlanks(*kept);
    return kept;
  });
  if (!rewritten) fileAccessFailure();
}

// Whether the user's INBOX and TRASH hold messages: the store is read until both are known.
struct Boxes {
  bool inbox = false;
  bool trash = false;
};

Boxes boxesOf(const platform::HeldRecordFile& store, const std::string& user) {
  Boxes boxes;
  bool read = store.forEachLine([&](const std::string& line) {
    boxes.inbox = boxes.inbox || inMailbox(line, user, '1');
    boxes.trash = boxes.trash || inMailbox(line, user, '0');
    return !(boxes.inbox && boxes.trash);
  });
  if (!read) fileAccessFailure();
  return boxes;
}

// The message blocks one READ or TREAD answers, in file order, kept within kShownMessagesLimit: once a
// block would pass it, no later one is shown, so a READ moves only what it showed and the rest stays
// in the INBOX for the next.
class ShownMessages {
 public:
  // Adds the line's block; false when it no longer fits, and the message is counted as left.
  bool show(const std::string& line) {
    if (!full_) {
      std::string block = messageBlock(line);
      full_ = text_.size() + block.size() > kShownMessagesLimit;
      if (!full_) {
        text_ += block;
        return true;
      }
    }
    ++left_;
    return false;
  }
  bool full() const { return full_; }
  bool empty() const { return text_.empty(); }
  const std::string& text() const { return text_; }
  // The line of a READ cut at the bound, saying how many messages were not shown; empty when none.
  std::string leftLine() const {
    if (left_ == 0) return "";
    return " " + std::to_string(left_) + " more message" + (left_ > 1 ? "s" : "") + " waiting in INBOX, not shown.\r\n";
  }

 private:
  std::string text_;
  bool full_ = false;
  std::size_t left_ = 0;
};

// The message text of a send: the words from `first` on, joined by single blanks as typed.
std::string wordsFrom(const std::vector<std::string>& words, std::size_t first) {
  if (first >= words.size()) return "";
  return platform::joinText(std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(first), words.end()), " ");
}

void purge(SiteRun& run) {
  const std::string& user = run.context.userName;
  bool emptied = run.step([&] {
    withStore([&](platform::HeldRecordFile& store) {
      if (!boxesOf(store, user).trash) return;
      rewriteStore(store, [&](const std::string& line) -> std::optional<std::string> {
        if (inMailbox(line, user, '0')) return std::nullopt;
        return line;
      });
    });
  });
  run.reply(emptied ? " Your TRASH has been emptied." : kStoreFailed);
}

// READ and SAVE answer kStoreFailed unless their step sets an answer: a failure in it leaves that one.
void save(SiteRun& run) {
  const std::string& user = run.context.userName;
  std::string answer = kStoreFailed;
  run.step([&] {
    bool held = withStore([&](platform::HeldRecordFile& store) {
      Boxes boxes = boxesOf(store, user);
      if (!boxes.trash) {
        answer = kTrashEmpty;
        return;
      }
      if (boxes.inbox) {
        answer = " You have new messages, read them first!";
        return;
      }
      rewriteStore(store, [&](const std::string& line) -> std::optional<std::string> {
        return inMailbox(line, user, '0') ? withState(line, "1") : line;
      });
      answer = " Your messages have been moved to the INBOX.";
    });
    if (!held) answer = kTrashEmpty;
  });
  run.reply(answer);
}

void read(SiteRun& run) {
  const std::string& user = run.context.userName;
  std::string answer = kStoreFailed;
  run.step([&] {
    bool held = withStore([&](platform::HeldRecordFile& store) {
      Boxes boxes = boxesOf(store, user);
      if (!boxes.inbox) {
        answer = kNothingToRead;
        return;
      }
      ShownMessages shown;
      if (boxes.trash) {
        // Read to the end: the messages past the bound are counted for the answer.
        bool read = store.forEachLine([&](const std::string& line) {
          if (inMailbox(line, user, '1')) shown.show(line);
          return true;
        });
        if (!read) fileAccessFailure();
        answer = "\r\n" + shown.text() + "\r\n" + shown.leftLine() +
                 " You have messages in TRASH.\r\n Use SITE MSG PURGE to delete them or SITE MSG TREAD to read them.\r\n"
                 " Your messages have NOT been removed from INBOX.\r\n";
        return;
      }
      // The shown messages go to the TRASH.
      rewriteStore(store, [&](const std::string& line) -> std::optional<std::string> {
        return inMailbox(line, user, '1') && shown.show(line) ? withState(line, "0") : line;
      });
      answer = "\r\n" + shown.text() + "\r\n" + shown.leftLine() +
               " Messages moved to TRASH.  Type SITE MSG SAVE to keep them.\r\n";
    });
    if (!held) answer = kNothingToRead;
  });
  run.reply(answer);
}

void readTrash(SiteRun& run) {
  const std::string& user = run.context.userName;
  // A store that could not be read is not an empty TRASH.
  std::string answer = kStoreFailed;
  run.step([&] {
    ShownMessages shown;
    readStore([&](const std::string& line) {
      if (inMailbox(line, user, '0')) shown.show(line);
      return !shown.full();
    });
    answer = shown.empty() ? std::string(kNothingToRead)
                           : "\r\n" + shown.text() + "\r\n Type SITE MSG PURGE to delete these messages now.\r\n";
  });
  run.reply(answer);
}

void incoming(SiteRun& run) {
  std::string answer = "1\r\n";
  run.step([&] {
    bool waiting = false;
    readStore([&](const std::string& line) {
      waiting = inMailbox(line, run.context.userName, '1');
      return !waiting;
    });
    if (waiting) answer += " You have messages in INBOX. Type SITE MSG READ to read them.\r\n\r\n";
  });
  run.appendReply(answer, kIncomingReply);
}

// Appends one record per recipient in one locked write. A failed write shows the error box; a full
// store is the caller's to answer.
platform::RecordAppend sendTo(SiteRun& run, const std::vector<std::string>& recipients, const std::string& text) {
  platform::RecordAppend outcome = platform::RecordAppend::kFailed;
  run.step([&] {
    std::string date = dateText(run.now());
    std::vector<std::string> records;
    for (const auto& recipient : recipients) {
      records.push_back(unreadMessageRecord(date, recipient, run.context.userName, text));
    }
    outcome = storeMessageRecords(kMessageStoreFile, records);
    if (outcome == platform::RecordAppend::kFailed) fileAccessFailure();
  });
  return outcome;
}

// The answer of a send: `success` only when the records are in the store; a failed write answers as
// the list form does for a name it could not send to (`to`).
void answerSend(SiteRun& run, platform::RecordAppend outcome, const std::string& success, const std::string& to) {
  if (outcome == platform::RecordAppend::kAppended) run.reply(success);
  if (outcome == platform::RecordAppend::kFull) run.reply(kMessageBoardFullReply);
  if (outcome == platform::RecordAppend::kFailed) run.reply(" Error sending message to " + to + "\r\n");
}

void sendToUser(SiteRun& run, const std::vector<std::string>& users) {
  const auto& words = run.context.commandWords;
  const std::string& typed = words[1];
  auto line = records::findUserLine(users, typed);
  if (!line) {
    run.reply(" '" + typed + "' is not a valid user on this site!!\r\n");
    return;
  }
  std::string text = wordsFrom(words, 2);
  if (text.empty()) {
    run.reply(kEmptyText);
    return;
  }
  answerSend(run, sendTo(run, {records::userNameOf(*line)}, text), " Message sent successfully to " + typed + "\r\n",
             typed);
}

void sendToGroup(SiteRun& run, const std::vector<std::string>& users) {
  const auto& words = run.context.commandWords;
  std::string text = wordsFrom(words, 2);
  if (text.empty()) {
    run.reply(" Syntax:  SITE MSG =<group> <message>\r\n");
    return;
  }
  std::string group = words[1].substr(1);
  std::vector<std::string> members;
  for (const auto& line : users) {
    if (records::userLineInGroup(line, group)) members.push_back(records::userNameOf(line));
  }
  if (members.empty()) {
    run.reply(" You can't send a message to this group.\r\n");
    return;
  }
  answerSend(run, sendTo(run, members, text),
             " Message sent to " + std::to_string(members.size()) + " user" + (members.size() > 1 ? "s" : "") + "\r\n",
             words[1]);
}

void sendToEverybody(SiteRun& run, const std::vector<std::string>& users) {
  const auto& words = run.context.commandWords;
  if (words.size() < 4) {
    run.reply(" Syntax:  SITE MSG * <message>\r\n");
    return;
  }
  std::vector<std::string> everybody;
  for (const auto& line : users) {
    std::string name = records::userNameOf(line);
    if (!name.empty()) everybody.push_back(name);
  }
  answerSend(run, sendTo(run, everybody, wordsFrom(words, 2)), " Message sent successfully to all users\r\n",
             "all users");
}

void sendToList(SiteRun& run, const std::vector<std::string>& users) {
  const auto& words = run.context.commandWords;
  std::size_t closing = 2;
  while (closing < words.size() && words[closing].find('}') == std::string::npos) ++closing;
  // A list that is never closed has no message text after it.
  if (closing + 1 >= words.size()) {
    run.reply(kEmptyText);
    return;
  }
  std::vector<bool> found;
  std::vector<std::string> recipients;
  for (std::size_t i = 2; i < closing; ++i) {
    auto line = records::findUserLine(users, words[i]);
    found.push_back(line.has_value());
    if (line) recipients.push_back(records::userNameOf(*line));
  }
  auto outcome = recipients.empty() ? platform::RecordAppend::kAppended
                                    : sendTo(run, recipients, wordsFrom(words, closing + 1));
  if (outcome == platform::RecordAppend::kFull) {
    run.reply(kMessageBoardFullReply);
    return;
  }
  // A name is reported sent only when its record reached the store.
  std::string answer;
  for (std::size_t i = 2; i < closing; ++i) {
    bool sent = found[i - 2] && outcome == platform::RecordAppend::kAppended;
    answer += (sent ? " Successfully sent message to " : " Error sending message to ") + words[i] + "\r\n";
  }
  if (words[closing].front() != '}') answer += " Error sending message to " + words[closing] + "\r\n";
  run.reply(answer + "\r\n");
}

void send(SiteRun& run, const std::string& action) {
  std::optional<std::vector<std::string>> users;
  if (platform::fs::fileExists(run.config.userFileName)) {
    run.step([&] {
      users = records::readUserLines(run.config.userFileName);
      if (!users) fileAccessFailure();
    });
  }
  if (!users) {
    run.reply(" User file not found, aborting...\r\n");
    return;
  }
  const std::string& first = run.context.commandWords[1];
  if (action == "{") {
    sendToList(run, *users);
  } else if (action == "*") {
    sendToEverybody(run, *users);
  } else if (!first.empty() && first.front() == '=') {
    sendToGroup(run, *users);
  } else {
    sendToUser(run, *users);
  }
}

}  // namespace

std::vector<std::string> recordFileLines(const std::string& text) {
  std::vector<std::string> lines = platform::splitText(text, "\n");
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (auto& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return lines;
}

std::string messageBlock(const std::string& line) {
  Message message = messageOf(platform::trimBlanks(line));
  return "\r\n From: " + message.sender + " (" + message.date + ")\r\n " + std::string(74, '-') + "\r\n " +
         brToCrLf(message.text) + "\r\n";
}

void siteMsg(SiteRun& run) {
  if (!commandGate(run, run.config.msgUserLevel, run.config.msgAllowed)) return;
  const auto& words = run.context.commandWords;
  if (words.size() < 2) {
    std::string box;
    for (const char* line : kUsageBox) box += std::string(line) + "\r\n";
    run.reply(box + " `" + std::string(75, '-') + "'\r\n");
    return;
  }
  const std::string action = platform::upperCase(words[1]);
  if (action == "INCOMING") {
    incoming(run);
  } else if (action == "PURGE") {
    purge(run);
  } else if (action == "SAVE") {
    save(run);
  } else if (action == "READ") {
    read(run);
  } else if (action == "TREAD") {
    readTrash(run);
  } else {
    send(run, action);
  }
}

}  // namespace tolmar
