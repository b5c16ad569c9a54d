#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

// Where the programs' message boxes go. A message never waits for anybody: the server starts the
// programs unattended.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void show(const std::string& text) = 0;

  // The program whose messages these are: the error box carries its name, so an administrator can
  // tell which program failed. Empty until a program names itself.
  const std::string& programName() const { return programName_; }
  void setProgramName(std::string name) { programName_ = std::move(name); }

 private:
  std::string programName_;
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
