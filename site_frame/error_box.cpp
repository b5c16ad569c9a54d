/*
 * Shows failed steps on the message sink and raises file access failures as StepFailure number 75,
 * optionally naming the path.
 */
#include "site_frame/error_box.h"

#include "platform/message_sink.h"

namespace tolmar {

void showError(platform::MessageSink* messages, int, const std::string& description) {
  if (!messages) return;
  // A sink that names no program gets the title "Tolmar" instead of an empty prefix.
  std::string title = messages->programName().empty() ? "Tolmar" : messages->programName();
  messages->show(title + ": An error occured! (error description: " + description + ")");
}

void fileAccessFailure() { throw StepFailure(75, "Path/File access error"); }

std::string fileAccessDescription(const std::string& path) { return "Path/File access error: " + path; }

void fileAccessFailure(const std::string& path) { throw StepFailure(75, fileAccessDescription(path)); }

}  // namespace tolmar
