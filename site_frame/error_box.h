#pragma once

#include <stdexcept>
#include <string>

namespace platform {
class MessageSink;
}

namespace tolmar {

// The error box through which every failed step is reported before the run goes on: one line on the
// message sink, "<program>: An error occured! (error description: <description>)", titled by the
// sink's program name (Tolmar when it names none). The number is not shown. Without a sink nothing is
// shown.
void showError(platform::MessageSink* messages, int errorNumber, const std::string& description);

// A failed step with the number and description the error box shows. Steps may throw any
// std::exception; this one carries a number too.
class StepFailure : public std::runtime_error {
 public:
  StepFailure(int number, const std::string& description) : std::runtime_error(description), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

// Fails the running step as a file that could not be read or written: "Path/File access error".
[[noreturn]] void fileAccessFailure();
// The same, naming the file (`fileAccessDescription`), so that the administrator sees which file or
// folder is wanted.
[[noreturn]] void fileAccessFailure(const std::string& path);
// "Path/File access error: <path>".
std::string fileAccessDescription(const std::string& path);

}  // namespace tolmar
