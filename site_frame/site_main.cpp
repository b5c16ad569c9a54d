#include "site_frame/site_main.h"

#include "platform/file_system.h"
#include "platform/message_sink.h"
#include "platform/text_helpers.h"
#include "site_frame/arguments.h"
#include "site_frame/program_version.h"

#include <exception>
#include <vector>

namespace tolmar {

std::string usageText(const std::string& programPath) {
  // The server fills the placeholders: user, group, level, tagline, event id, current folder, command.
  const std::string fields = "\"%S\"|\"%g\"|\"%$\"|\"%Y\"|\"%@\"|\"%^\"|";
  // The lines the wizard registers: the three events go to tolmarMsg beside Tolmar (Tolmar under a
  // second name), and the pre-change-directory event must be an ask event, or the server never reads
  // the unread-messages notice from its reply file.
  const std::string tolmarMsg = platform::fs::folderOf(programPath) + "tolmarMsg ";
  const std::vector<std::string> lines = {
      "Tolmar extension for RaidenFTPD 2.2.686+",
      "",
      "- RaidenFTPD:",
      "   onUserLogin=exec://" + tolmarMsg + fields + "\"LASTON LOGIN\"",
      "   onUserLogout=exec://" + tolmarMsg + fields + "\"LASTON LOGOUT\"",
      "   onTolmar=exec://" + programPath + " " + fields + "\"%!\"",
      "   onPreCwd=ask://" + tolmarMsg + fields + "\"MSG INCOMING\"",
      "",
      "Thanks to all the friends who help me out with this proggy :)",
      "",
      "             [ Quarnel ]",
  };
  return platform::joinText(lines, "\r\n");
}

int Main(const std::string& argumentText, const Services& services, std::FILE* usage,
         std::span<const CommandEntry> commands) {
  SiteConfig config = loadSiteConfiguration(services.programFolder + kConfigurationFileName, services.messages);
  RunContext context;
  context.outputDir = config.raidenPath + "Output/";

  if (argumentText.empty()) {
    std::string text = "Tolmar v" + versionText() + "\n" + platform::replaceAll(usageText(services.programPath), "\r\n", "\n") + "\n";
    std::fwrite(text.data(), 1, text.size(), usage);
    return 0;
  }

  if (auto problem = parseArguments(context, argumentText)) {
    // Without a trustworthy event id there is no reply file to answer in.
    if (services.messages) services.messages->show("Tolmar: " + *problem + "; nothing was done");
    return 2;
  }

  SiteRun run(std::move(context), std::move(config), services);
  for (const CommandEntry& command : commands) {
    if (run.context.commandWord != command.word) continue;
    try {
      command.handler(run);
    } catch (const std::exception& error) {
      // Handlers skip their own failed steps; this only keeps an unforeseen one from ending unseen.
      run.showError(0, error.what());
      return 1;
    }
    break;
  }
  return 0;
}

}  // namespace tolmar
