/*
 * Checks the navigation tables and the session, using fake dialogs, host, Next button and status
 * line. The table tests call pageFrame, nextPage, previousPage, versionLine and windowTitle
 * directly. The fixture tests build a session whose writer only records that it ran, start it on
 * the start page, and drive real page classes through load and action.
 */
#include "wizard/wizard_navigation.h"

#include "wizard/fake_controls.h"
#include "wizard/frame_pages.h"

#include <gtest/gtest.h>

namespace wizard {
namespace {

// One row: a page, the SelectedFTPD value, and the expected results of nextPage and previousPage.
struct Move {
  PageId page;
  int server;
  PageId next;
  PageId back;
};

TEST(WizardNavigation, NextAndBackFollowTheChosenServersSequence) {
  // Back from the start page and Next from Apply hit the ends of the sequence and return the page
  // itself; Back from SiteInformation leads to RaidenFiles or G6Files, by server.
  const Move moves[] = {
      {PageId::ServerChoice, kRaidenFtpd, PageId::RaidenFiles, PageId::ServerChoice},
      {PageId::ServerChoice, kG6FtpServer, PageId::G6Files, PageId::ServerChoice},
      {PageId::RaidenFiles, kRaidenFtpd, PageId::SiteInformation, PageId::ServerChoice},
      {PageId::G6Files, kG6FtpServer, PageId::SiteInformation, PageId::ServerChoice},
      {PageId::SiteInformation, kRaidenFtpd, PageId::Sitebot, PageId::RaidenFiles},
      {PageId::SiteInformation, kG6FtpServer, PageId::Sitebot, PageId::G6Files},
      {PageId::Sitebot, kRaidenFtpd, PageId::ScriptOptions, PageId::SiteInformation},
      {PageId::ScriptOptions, kG6FtpServer, PageId::ServerPaths, PageId::Sitebot},
      {PageId::ServerPaths, kRaidenFtpd, PageId::Apply, PageId::ScriptOptions},
      {PageId::Apply, kG6FtpServer, PageId::Apply, PageId::ServerPaths},
  };
  for (const auto& move : moves) {
    SCOPED_TRACE(std::string(pageFrame(move.page).formName) + " server " + std::to_string(move.server));
    EXPECT_EQ(nextPage(move.page, move.server), move.next);
    EXPECT_EQ(previousPage(move.page, move.server), move.back);
  }
}

TEST(WizardNavigation, EveryPageHasItsFrame) {
  struct Expected {
    PageId page;
    std::string_view header, frame;
    std::size_t buttons;
    bool nextAtOpen;
    int escape;
  };
  // Button counts are two on the start page, five on the paths page and three elsewhere; -1 marks
  // no Escape button.
  const Expected pages[] = {
      {PageId::ServerChoice, "STEP 1 - FTPD Configuration", "Select your FTP Deamon", 2, false, -1},
      {PageId::RaidenFiles, "STEP 1 - FTPD Configuration", "Select the path to", 3, false, kBack},
      {PageId::G6Files, "STEP 1 - FTPD Configuration", "Select the path to", 3, false, kBack},
      {PageId::SiteInformation, "STEP 2 - Script Configuration", "Site Information", 3, false, kBack},
      {PageId::Sitebot, "STEP 2 - Script Configuration", "Sitebot information", 3, false, kBack},
      {PageId::ScriptOptions, "STEP 2 - Script Configuration", "Script Options", 3, true, kBack},
      {PageId::ServerPaths, "STEP 2 - Script Configuration", "Server Paths", 5, false, kDelete},
      {PageId::Apply, "STEP 3 - Apply Configuration", "Congratulations !", 3, true, -1},
  };
  for (const auto& expected : pages) {
    const auto& frame = pageFrame(expected.page);
    SCOPED_TRACE(std::string(frame.formName));
    EXPECT_EQ(frame.header, expected.header);
    EXPECT_EQ(frame.frameCaption, expected.frame);
    EXPECT_EQ(frame.buttons.size(), expected.buttons);
    EXPECT_EQ(frame.nextEnabledAtOpen, expected.nextAtOpen);
    EXPECT_EQ(frame.escapeButton, expected.escape);
  }
  // These captions pin the index of Next on the start page, Finish on Apply and Delete on the
  // paths page.
  EXPECT_EQ(pageFrame(PageId::ServerChoice).buttons[1].caption, "Next");
  EXPECT_EQ(pageFrame(PageId::Apply).buttons[2].caption, "Finish");
  EXPECT_EQ(pageFrame(PageId::ServerPaths).buttons[4].caption, "Delete");
}

TEST(WizardNavigation, VersionLineNamesTheWizardAndTheChecker) {
  EXPECT_EQ(versionLine(), "Version 1.1.2 for Brenvik v2.1.935+");
}

// A VNC viewer draws no window frame and a window list shows only titles: each names the step.
TEST(WizardNavigation, WindowTitleNamesTheWizardAndTheStep) {
  EXPECT_EQ(windowTitle(PageId::ServerChoice), "Brenvik Step-by-Step Configuration Tool - STEP 1 - FTPD Configuration (Select your FTP Deamon)");
  EXPECT_EQ(windowTitle(PageId::Sitebot), "Brenvik Step-by-Step Configuration Tool - STEP 2 - Script Configuration (Sitebot information)");
  EXPECT_EQ(windowTitle(PageId::Apply), "Brenvik Step-by-Step Configuration Tool - STEP 3 - Apply Configuration (Congratulations !)");
}

struct SessionFixture : ::testing::Test {
  fake::Dialogs dialogs;
  fake::Host host;
  bool applied = false;
  bool writerResult = true;
  // Sets the failure text only when writerResult is false, and flags applied whether or not the
  // write succeeds, so a test can tell a failed write from no write.
  WizardSession session{dialogs, "/opt/site/bin", [this](const ScriptSettings&, std::string& failure) {
                          if (!writerResult) failure = "the bot script /opt/site/bin/qBot.tcl is missing or cannot be read";
                          applied = true;
                          return writerResult;
                        }};
  fake::Button next;
  fake::Status status;
  // start opens the start page on the fake host before every test.
  SessionFixture() {
    session.setHost(&host);
    session.start();
  }
};

TEST_F(SessionFixture, CancelAsksAndQuitsOnlyOnYes) {
  ServerChoicePage page(session, next, status);
  page.load();
  // Choosing a server creates the settings, so the later check can show that Yes drops them.
  page.chooseServer(kG6FtpServer);

  // The fake answers the next question No; it records each question as title and text joined by a
  // bar.
  dialogs.answers = {false};
  page.action(kCancel);
  EXPECT_EQ(dialogs.asked.back(), "Exit Configuration Tool|Do you really want to quit setup ?");
  EXPECT_FALSE(session.ended());
  EXPECT_TRUE(session.hasSettings());
  EXPECT_EQ(host.closed, 0);

  dialogs.answers = {true};
  page.action(kCancel);
  EXPECT_TRUE(session.ended());
  EXPECT_FALSE(session.hasSettings());
  EXPECT_EQ(host.closed, 1);
  EXPECT_FALSE(applied);
}

// With no server chosen there are no settings, and Yes still ends the wizard.
TEST_F(SessionFixture, CancelBeforeAnyChoiceEndsTheWizard) {
  ServerChoicePage page(session, next, status);
  page.load();
  dialogs.answers = {true};
  page.action(kCancel);
  EXPECT_TRUE(session.ended());
}

TEST_F(SessionFixture, StartPageOpensWithNextDisabledAndEveryChoiceMakesNewSettings) {
  ServerChoicePage page(session, next, status);
  page.load();
  EXPECT_FALSE(next.isEnabled());
  EXPECT_EQ(status.message, versionLine());
  // Index 1 is the start page's Next; while Next is disabled it opens nothing, so only the page
  // opened by start is recorded.
  page.action(1);  // Next before a choice does nothing
  EXPECT_EQ(host.opened, std::vector<PageId>{PageId::ServerChoice});

  page.chooseServer(kRaidenFtpd);
  session.settings().setText("SiteName", "GoodSite");
  session.settings().isoPaths().add("/ftp/iso;ISO", "/ftp/iso:ISO");
  // A second choice replaces the settings: the site name and the ISO list set under Raiden are
  // gone, and SelectedFTPD holds the new server.
  page.chooseServer(kG6FtpServer);
  EXPECT_TRUE(next.isEnabled());
  EXPECT_EQ(session.settings().number("SelectedFTPD"), kG6FtpServer);
  EXPECT_EQ(session.settings().text("SiteName"), "");
  EXPECT_FALSE(session.settings().sectionListExists(SectionKind::Iso));

  // Moves along the G6 sequence; the host has closed the start page once.
  page.action(1);
  EXPECT_EQ(session.currentPage(), PageId::G6Files);
  EXPECT_EQ(host.closed, 1);
}

TEST_F(SessionFixture, FailedFinishStaysAndTellsToReview) {
  newScriptSettings(session.script());
  // Puts the session on Apply first, so the test can show that a failed Finish leaves it there.
  session.showStep(PageId::Apply);
  ApplyPage page(session, next, status);
  page.load();
  writerResult = false;
  // The failure text set by the writer appears inside the told message, and the session neither
  // ends nor leaves Apply.
  page.action(kNext);
  EXPECT_TRUE(applied);
  EXPECT_EQ(status.message, "Operation failed !");
  EXPECT_EQ(dialogs.told.back(),
            "Ardwyn|Finish failed: the bot script /opt/site/bin/qBot.tcl is missing or cannot be read.\r\n"
            "Please review your entries, then try applying configuration again.");
  EXPECT_FALSE(session.ended());
  EXPECT_EQ(session.currentPage(), PageId::Apply);

  writerResult = true;
  applied = false;
  page.action(kNext);
  EXPECT_TRUE(applied);
  EXPECT_EQ(status.message, "Operation completed successfully !");
  EXPECT_EQ(dialogs.told.back(),
            "Ardwyn|Please reload your server configuration,\r\nadd qBot.tcl to your eggdrop conf and rehash it.\r\n"
            "Enjoy !");
  EXPECT_TRUE(session.ended());
}

TEST_F(SessionFixture, FinishForG6NamesTheReadme) {
  newScriptSettings(session.script());
  // Setting SelectedFTPD to G6 changes only the closing message; this page is never loaded.
  session.settings().setNumber("SelectedFTPD", kG6FtpServer);
  ApplyPage page(session, next, status);
  page.load();
  page.action(kNext);
  EXPECT_EQ(dialogs.told.back(),
            "Ardwyn|Please reload your server configuration,\r\nand follow instructions provided in readme.txt\r\n"
            "for eggdrop configuration.\r\nEnjoy !");
  EXPECT_TRUE(session.ended());
}

TEST_F(SessionFixture, ApplyBackLeadsToThePathsPage) {
  newScriptSettings(session.script());
  ApplyPage page(session, next, status);
  // Apply follows ServerPaths in both sequences, so Back lands there whichever server the new
  // settings hold.
  page.action(kBack);
  EXPECT_EQ(session.currentPage(), PageId::ServerPaths);
}

TEST_F(SessionFixture, ClosedWindowEndsWithoutQuestionOrWriting) {
  newScriptSettings(session.script());
  // No question is asked and the writer does not run, yet the session ends.
  session.windowClosed();
  EXPECT_TRUE(session.ended());
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_FALSE(applied);
}

}  // namespace
}  // namespace wizard
