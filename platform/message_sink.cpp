/*
 * Writes each message to standard error as one line, then flushes.
 */
#include "platform/message_sink.h"

#include <cstdio>

namespace platform {

void StderrMessageSink::show(const std::string& text) {
  std::string line;
  for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;  // one message, one line
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace platform
