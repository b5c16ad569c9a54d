#include "site_frame/error_box.h"

#include "platform/message_sink.h"

namespace tolmar {

void showError(platform::MessageSink* messages, int, const std::string& description) {
  if (messages) messages->show("Tolmar: An error occured! (error description: " + description + ")");
}

}  // namespace tolmar
