#include "upload_check/run_frame.h"

#include "platform/message_sink.h"
#include "records/server_control.h"
#include "upload_check/arguments.h"
#include "upload_check/configuration.h"
#include "upload_check/reply_file.h"
#include "upload_check/section_dispatch.h"
#include "upload_check/text_helpers.h"

#include <vector>

namespace brenvik {

std::string usageText(const std::string& programPath) {
  const std::vector<std::string> lines = {
      "The ultimate zipscript/sfv racer for G6 FTP Server / BulletProof FTP Server / RaidenFTPD",
      "Update at https://brenvik.example.org/releases/",
      "",
      "- RaidenFTPD:",
      "   onFileUploaded=ask://" + programPath + " \"%G\"|\"%m\"|\".%+\"|\"%Q\"|\"%S\"|\"%g\"|\"%V\"|\"%@\"|\"%E\"",
      "- BPFTP/G6FTP:",
      "   onFileUploaded " + programPath + " \"%FILE\"|\"%FILEPATH\"|\"%FILEEXT\"|\"%FILENAME\"|",
      "   \"%CLIENTLOGIN\"|\"%CLIENTGROUP\"",
      "",
      "Thanks to all the friends who help me out with this proggy :)",
      "",
      "             [ Quarnel ]",
  };
  return joinText(lines, "\r\n");
}

void releaseObjects(RunContext& context) { context.runTimer.reset(); }

namespace {

// The server's record as the run changed it, made however the run ends (also when a step ends it at
// once) and while the release is still held and used: the race engine lets the hold go only after
// Main.
class GatheredChangesMade {
 public:
  explicit GatheredChangesMade(records::ServerControl* control) : control_(control) {}
  ~GatheredChangesMade() {
    if (!control_) return;
    try {
      control_->applyGathered();
    } catch (...) {
      // Nothing of the run is left to answer; what was not made stays as the server has it.
    }
  }
  GatheredChangesMade(const GatheredChangesMade&) = delete;
  GatheredChangesMade& operator=(const GatheredChangesMade&) = delete;

 private:
  records::ServerControl* control_;
};

}  // namespace

int Main(const std::string& argumentText, const Services& services, std::FILE* usage) {
  RunContext context;
  // Made before the context goes: the run still uses its release and upload then.
  const GatheredChangesMade gatheredChanges(services.serverControl);
  context.services = services;
  loadConfiguration(context);
  context.nfoInfoAnnounced = context.nfoInfoOwnFolder = context.sfvRaceDone = context.hasServerCrc = false;
  context.runTimer.emplace(services.tick);
  context.runTimer->StartTimer();

  if (argumentText.empty()) {
    std::string text = "Brenvik v" + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
                       std::to_string(kVersionRevision) + "\n" + replaceAll(usageText(services.programPath), "\r\n", "\n") +
                       "\n";
    std::fwrite(text.data(), 1, text.size(), usage);
    releaseObjects(context);
    return 0;
  }

  try {
    if (auto problem = parseArguments(context, argumentText)) {
      // Nothing of the upload is touched; the refusal goes where the server or the operator sees it.
      if (problem->eventId && context.config.raidenFTPd) {
        context.requestId = *problem->eventId;
        chooseMode(context);
        writeReply(context, " > " + problem->message + "... upload not checked.");
      } else if (services.messages) {
        services.messages->show("Brenvik: " + problem->message + "; nothing was checked");
      }
      releaseObjects(context);
      return 2;
    }
    chooseMode(context);
    sectionDispatch(context);
  } catch (const RunEnded&) {
    return 0;
  } catch (const std::exception& error) {
    // Steps skip their own failures; this only keeps an unforeseen one from ending without a word.
    if (services.messages) services.messages->show(std::string("Brenvik: ") + error.what());
    releaseObjects(context);
    return 1;
  }
  releaseObjects(context);
  return 0;
}

}  // namespace brenvik
