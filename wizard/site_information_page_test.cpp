/*
 * Drives SiteInformationPage through the shared page test fixture by typing into the boxes,
 * loading stored values, browsing for an NFO template and pressing Next or Back. It then checks
 * the Next button, the stored settings and the page the session moves to.
 */
#include "wizard/site_information_page.h"

#include "wizard/page_test_support.h"

namespace wizard {
namespace {

struct SiteInformationTest : fake::PageTest {
  // The server value goes to the fixture; the subclass below uses the second server type to check
  // where Back leads.
  explicit SiteInformationTest(int server = kRaidenFtpd) : fake::PageTest(server) {}
  fake::Text name, fullName, nfo;
  SiteInformationPage page{session, name, fullName, nfo, next, status};
  // Sets a box and then calls checkSiteFields, as a change to a name box does.
  void type(fake::Text& box, const std::string& text) {
    box.setText(text);
    page.checkSiteFields();
  }
};

TEST_F(SiteInformationTest, NextWhileBothNamesHoldACharacter) {
  page.load();
  EXPECT_FALSE(next.isEnabled());
  type(name, "G");
  EXPECT_FALSE(next.isEnabled());
  // A lone blank counts as a character for enabling Next, even though store() trims it away.
  type(fullName, " ");
  EXPECT_TRUE(next.isEnabled());
  type(name, "");
  EXPECT_FALSE(next.isEnabled());
}

TEST_F(SiteInformationTest, NamesAreStoredWithoutOuterBlanks) {
  page.load();
  type(name, "  Good Site ");
  type(fullName, "   ");
  // Next stores the trimmed names, so a full name made only of blanks is stored as "".
  page.action(kNext);
  EXPECT_EQ(settings().text("SiteName"), "Good Site");
  EXPECT_EQ(settings().text("SiteFullName"), "");
  EXPECT_EQ(settings().text("SiteNFO"), "");  // an empty NFO box leaves the setting
  EXPECT_EQ(session.currentPage(), PageId::Sitebot);
}

TEST_F(SiteInformationTest, TheNfoTemplateGivesItsNameOnly) {
  settings().setText("ScriptPath", "/opt/site/bin");
  page.load();
  // The first browse gets the template path and the second gets "", which leaves the box
  // unchanged.
  dialogs.files = {"/elsewhere/templates/site.nfo_", ""};
  page.browseNfo();
  EXPECT_EQ(nfo.text(), "site.nfo");
  EXPECT_EQ(dialogs.fileFilters.back(), "NFO File (*.nfo_) | *.nfo_");
  // The file dialog opens in the folder held by ScriptPath.
  EXPECT_EQ(dialogs.lastInitialFolder, "/opt/site/bin");
  page.browseNfo();  // cancelled
  EXPECT_EQ(nfo.text(), "site.nfo");
  type(name, "GS");
  type(fullName, "Good Site");
  page.action(kNext);
  EXPECT_EQ(settings().text("SiteNFO"), "site.nfo");
}

TEST(NfoTemplate, NameWithoutFolderLessTheFinalUnderscore) {
  EXPECT_EQ(nfoNameOfTemplate("/a/b/site.nfo_"), "site.nfo");
  EXPECT_EQ(nfoNameOfTemplate("/a/b/site.nfo"), "site.nfo");
  EXPECT_EQ(nfoNameOfTemplate("plain.nfo_"), "plain.nfo");
  EXPECT_EQ(nfoNameOfTemplate(""), "");
}

TEST_F(SiteInformationTest, StoredValuesShowAgain) {
  settings().setText("SiteName", "GS");
  settings().setText("SiteFullName", "Good Site");
  settings().setText("SiteNFO", "site.nfo");
  page.load();
  EXPECT_EQ(name.text(), "GS");
  EXPECT_EQ(nfo.text(), "site.nfo");
  EXPECT_TRUE(next.isEnabled());
}

struct SiteInformationG6Test : SiteInformationTest {
  SiteInformationG6Test() : SiteInformationTest(kG6FtpServer) {}
};

TEST_F(SiteInformationG6Test, BackLeadsToTheServersFilesPageAndStoresNothing) {
  page.load();
  type(name, "GS");
  // Back leads to the server's files page and leaves the typed name unsaved.
  page.action(kBack);
  EXPECT_EQ(session.currentPage(), PageId::G6Files);
  EXPECT_EQ(settings().text("SiteName"), "");
}

}  // namespace
}  // namespace wizard
