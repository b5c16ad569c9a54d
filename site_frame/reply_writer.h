#pragma once

#include <chrono>
#include <string>

namespace platform {
class MessageSink;
}

namespace tolmar {

// How often appendReply tries when the reply file cannot be written (the server may hold it), and the
// pause between tries.
inline constexpr int kReplyAttempts = 20;
inline constexpr std::chrono::milliseconds kReplyRetryPause{100};

// Where one reply goes: the server's Output/ folder and the event id that ends the reply file's name.
struct ReplyFolder {
  std::string outputDir;  // raidenPath & "Output/"
  std::string eventId;
};

// The reply file outputDir & replyName & "." & eventId ("site-SEEN.4711").
std::string replyPath(const ReplyFolder& folder, const std::string& replyName);

// Appends the text exactly (no line end added) to the reply file, creating it when missing (so an
// empty text still leaves the file). A file that cannot be written is tried again up to
// kReplyAttempts times; each text goes in whole or not at all. When every try fails, one error box
// with the path and the reason is shown and false returned; what the run appended to that file before
// is taken back and later texts for it are not written, so the server finds the run's whole reply or
// none. Tests pass a short pause.
bool appendReply(const ReplyFolder& folder, const std::string& text, const std::string& replyName,
                 platform::MessageSink* messages, std::chrono::milliseconds pause = kReplyRetryPause);

// Every "<br>" (exactly so, lower case) of a stored message text becomes CR LF.
std::string brToCrLf(const std::string& text);

}  // namespace tolmar
