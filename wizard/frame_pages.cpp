/*
 * Runs the first and last pages of the wizard. On the server choice page, each click builds a
 * fresh settings object and enables Next; Next then moves on to the page that comes after it for
 * that server. On the apply page, Finish runs the session's writer, shows the result in the status
 * line and a message box, and ends the session only on success.
 */
#include "wizard/frame_pages.h"

namespace wizard {

std::string completedMessage(int selectedFtpd) {
  // Only the G6 server value gets the readme text; any other value, unknown ones included, gets
  // the script-adding text.
  if (selectedFtpd == kG6FtpServer)
    return "Please reload your server configuration,\r\nand follow instructions provided in readme.txt\r\n"
           "for eggdrop configuration.\r\nEnjoy !";
  return "Please reload your server configuration,\r\nadd qBot.tcl to your eggdrop conf and rehash it.\r\n"
         "Enjoy !";
}

void ServerChoicePage::load() {
  next_.setEnabled(false);
  writeVersionLine();
}

void ServerChoicePage::chooseServer(int selectedFtpd) {
  // Drops whatever an earlier click set up, so switching server starts again from every default.
  newScriptSettings(session_.script());
  settings().setNumber("SelectedFTPD", selectedFtpd);
  next_.setEnabled(true);
}

void ServerChoicePage::action(int index) {
  if (index == kCancel) {
    session_.confirmExit();
  } else if (index == 1 && next_.isEnabled() && session_.hasSettings()) {
    // Moves only once a click has created settings, even if Next was somehow enabled without one.
    session_.showStep(nextPage(page_, selectedFtpd()));
  }
}

void ApplyPage::action(int index) {
  switch (index) {
    case kCancel: session_.confirmExit(); break;
    case kBack: session_.showStep(PageId::ServerPaths); break;
    case kNext: finish(); break;
    default: break;
  }
}

void ApplyPage::finish() {
  status_.setMessage(std::string(kConfiguringStatus));
  std::string failure;
  // On failure the page stays open and the session goes on, so Finish can be pressed again.
  if (!session_.apply(failure)) {
    status_.setMessage(std::string(kFailedStatus));
    // What failed is named, so that the administrator knows which entry or file to look at.
    const std::string reason = failure.empty() ? std::string() : "Finish failed: " + failure + ".\r\n";
    session_.dialogs().tell(std::string(kMessageTitle), reason + std::string(kReviewEntriesMessage));
    return;
  }
  status_.setMessage(std::string(kCompletedStatus));
  session_.dialogs().tell(std::string(kMessageTitle), completedMessage(selectedFtpd()));
  session_.finished();
}

}  // namespace wizard
