#pragma once

#include <string>
#include <vector>

namespace platform {

// Where the programs' message boxes go. A message never waits for anybody: the server starts the
// programs unattended.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void show(const std::string& text) = 0;
};

// One line on stderr per message.
class StderrMessageSink : public MessageSink {
 public:
  void show(const std::string& text) override;
};

// Keeps the messages, for tests.
class CollectingMessageSink : public MessageSink {
 public:
  void show(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

}  // namespace platform
