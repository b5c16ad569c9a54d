#pragma once

#include "wizard/wizard_page.h"

// The two pages of the frame itself: the server choice that starts the wizard and the apply page
// whose Finish writes the configuration.
namespace wizard {

inline constexpr std::string_view kRaidenChoiceCaption = "RaidenFTPD v2.2 Build 1267 +";
inline constexpr std::string_view kG6ChoiceCaption = "BulletProof FTPD (G6) v2.15 +";

inline constexpr std::string_view kApplyPageLines[] = {
    "The Brenvik Configuration Tool is now ready to apply the",
    "new configuration.  Press Finish to complete the operation,",
    "or Cancel to exit the wizard without applying any changes.",
    "The operation may take a few minutes to complete.",
};
inline constexpr std::string_view kConfiguringStatus = "Configuring ftpd and script...";
inline constexpr std::string_view kFailedStatus = "Operation failed !";
inline constexpr std::string_view kCompletedStatus = "Operation completed successfully !";
inline constexpr std::string_view kMessageTitle = "Ardwyn";
inline constexpr std::string_view kReviewEntriesMessage =
    "Please review your entries, then try applying configuration again.";

// The success message after Finish, lines joined by CR LF, for the chosen server.
std::string completedMessage(int selectedFtpd);

// frmStep1_1: Next (at index 1) stays disabled until a server is clicked; every click starts a new
// settings object with every default.
class ServerChoicePage : public WizardPage {
 public:
  ServerChoicePage(WizardSession& session, ButtonControl& next, StatusLine& status)
      : WizardPage(session, PageId::ServerChoice, next, status) {}
  void load() override;
  // A click of the option of server `selectedFtpd` (0 RaidenFTPD, 1 G6 FTP Server).
  void chooseServer(int selectedFtpd);
  void action(int index) override;
};

// frmStep3_1: Finish runs the configuration writer.
class ApplyPage : public WizardPage {
 public:
  ApplyPage(WizardSession& session, ButtonControl& finish, StatusLine& status)
      : WizardPage(session, PageId::Apply, finish, status) {}
  void load() override { writeVersionLine(); }
  void action(int index) override;

 private:
  void finish();
};

}  // namespace wizard
