#include "site_frame/error_box.h"

#include "platform/message_sink.h"

namespace tolmar {

void showError(platform::MessageSink* messages, int, const std::string& description) {
  if (!messages) return;
  std::string title = messages->programName().empty() ? "Tolmar" : messages->programName();
  messages->show(title + ": An error occured! (error description: " + description + ")");
}

void fileAccessFailure() { throw StepFailure(75, "Path/File access error"); }

}  // namespace tolmar
