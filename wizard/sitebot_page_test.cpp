/*
 * Tests SitebotPage against fake controls, settings and session, where type stands for the
 * administrator typing into a box and the page's change handler firing. They check when Next is
 * enabled, what Next stores or refuses, and the digit ranges the page's boxes accept.
 */
#include "wizard/sitebot_page.h"

#include "wizard/page_test_support.h"

namespace wizard {
namespace {

// The page's controls as the Qt page builds them: the switches ticked, the limit holding "6".
struct SitebotTest : fake::PageTest {
  // The checks start ticked, so load only runs a click handler where the stored switch is off.
  fake::Check enable{true}, newRacer{true}, fullRace{true}, halfway{true};
  fake::Text host, port, login, password, channel, limit;
  // Declared after the fakes, so the references the page holds are to controls already
  // constructed.
  SitebotPage page{session,
                   {enable, host, port, login, password, channel, newRacer, fullRace, halfway, limit},
                   next,
                   status};
  SitebotTest() { limit.setText("6"); }
  // Each edit calls checkSitebotFields, as the page's change signal would.
  void type(fake::Text& box, const std::string& text) {
    box.setText(text);
    page.checkSitebotFields();
  }
  void fillAll() {
    type(host, "irc.example.net");
    type(port, "3333");
    type(login, "bot");
    type(password, "secret");
    type(channel, "#site");
  }
};

TEST_F(SitebotTest, NextOnceTheFiveFieldsAreFilled) {
  page.load();
  EXPECT_FALSE(next.isEnabled());
  type(host, "irc.example.net");
  type(port, "3333");
  type(login, "bot");
  type(password, "secret");
  EXPECT_FALSE(next.isEnabled());
  // A lone space fills the channel, since only emptiness is tested.
  type(channel, " ");
  EXPECT_TRUE(next.isEnabled());
  type(login, "");
  EXPECT_FALSE(next.isEnabled());
}

TEST_F(SitebotTest, NextStoresTheLinkAndTheChannelWithoutHashes) {
  page.load();
  fillAll();
  type(channel, "#site#chat");
  // 99999 converts as a Signed32 and is stored as typed.
  type(port, "99999");
  halfway.setChecked(false);
  // The limit is still converted and stored with halfway cleared.
  page.halfwayClicked();
  type(limit, "25");
  page.action(kNext);
  EXPECT_EQ(session.currentPage(), PageId::ScriptOptions);
  EXPECT_EQ(settings().text("EggdropHost"), "irc.example.net");
  EXPECT_EQ(settings().number("EggdropPort"), 99999);
  EXPECT_EQ(settings().text("EggdropLogin"), "bot");
  EXPECT_EQ(settings().text("EggdropPass"), "secret");
  EXPECT_EQ(settings().text("AnnounceChannel"), "sitechat");
  EXPECT_EQ(settings().number("AnnounceHalfway"), 0);
  EXPECT_EQ(settings().number("AnnounceHalfwayLimit"), 25);
}

TEST_F(SitebotTest, SwitchOffDisablesTheFieldsAndStoresItAlone) {
  settings().setText("EggdropHost", "old.example.net");
  settings().setNumber("EggdropPort", 4444);
  page.load();
  EXPECT_EQ(host.text(), "old.example.net");
  enable.setChecked(false);
  page.sitebotSwitchClicked();
  for (const Control* field : std::initializer_list<const Control*>{&host, &port, &login, &password, &channel,
                                                                    &limit, &newRacer, &fullRace, &halfway})
    EXPECT_FALSE(field->isEnabled());
  EXPECT_TRUE(next.isEnabled());
  // An edit made while the switch is off never reaches the settings.
  type(host, "new.example.net");
  page.action(kNext);
  EXPECT_EQ(settings().number("EnableSitebot"), 0);
  EXPECT_EQ(settings().text("EggdropHost"), "old.example.net");
  EXPECT_EQ(settings().number("EggdropPort"), 4444);
}

TEST_F(SitebotTest, TickingTheSwitchAgainDisablesNextUntilAnEdit) {
  page.load();
  fillAll();
  enable.setChecked(false);
  page.sitebotSwitchClicked();
  enable.setChecked(true);
  page.sitebotSwitchClicked();
  EXPECT_FALSE(next.isEnabled());
  type(host, "irc2.example.net");
  EXPECT_TRUE(next.isEnabled());
}

TEST_F(SitebotTest, HalfwayClickShowsTheStoredLimitAgain) {
  settings().setNumber("AnnounceHalfwayLimit", 8);
  page.load();
  EXPECT_EQ(limit.text(), "8");
  type(limit, "33");
  halfway.setChecked(false);
  page.halfwayClicked();
  EXPECT_FALSE(limit.isEnabled());
  // The typed "33" is replaced by the stored limit.
  EXPECT_EQ(limit.text(), "8");
  // Switch off and on with halfway cleared: the limit is enabled all the same.
  enable.setChecked(false);
  page.sitebotSwitchClicked();
  enable.setChecked(true);
  page.sitebotSwitchClicked();
  EXPECT_TRUE(limit.isEnabled());
}

TEST_F(SitebotTest, StoredSwitchOffShowsEmptyDisabledFields) {
  // A stored 0 unticks the box and skips every fill, so host stays empty though a host is stored,
  // and the limit keeps the fixture's "6".
  settings().setNumber("EnableSitebot", 0);
  settings().setText("EggdropHost", "old.example.net");
  page.load();
  EXPECT_FALSE(enable.isChecked());
  EXPECT_EQ(host.text(), "");
  EXPECT_FALSE(host.isEnabled());
  EXPECT_EQ(limit.text(), "6");
  EXPECT_TRUE(next.isEnabled());
}

TEST_F(SitebotTest, AnEmptyHalfwayLimitKeepsThePage) {
  page.load();
  fillAll();
  type(limit, "");
  ASSERT_TRUE(next.isEnabled());
  page.action(kNext);
  EXPECT_EQ(dialogs.beeps, 1);
  // Qualified because the fixture's own host box hides the PageTest member of that name.
  EXPECT_TRUE(fake::PageTest::host.opened.empty());  // not moved
  // store refused before any setting was written.
  EXPECT_EQ(settings().text("EggdropHost"), "");  // nothing stored
}

TEST_F(SitebotTest, BackStoresNothing) {
  page.load();
  fillAll();
  // Back moves to SiteInformation, and nothing of the filled page is stored.
  page.action(kBack);
  EXPECT_EQ(session.currentPage(), PageId::SiteInformation);
  EXPECT_EQ(settings().text("EggdropHost"), "");
}

TEST(SitebotDigits, PortAndHalfwayLimitRanges) {
  EXPECT_TRUE(acceptsKey(kPortDigits, '0'));
  EXPECT_FALSE(acceptsKey(kPortDigits, 'x'));
  // The halfway limit's digits start at '2', so neither '0' nor '1' can be typed.
  EXPECT_FALSE(acceptsKey(kHalfwayLimitDigits, '0'));
  EXPECT_FALSE(acceptsKey(kHalfwayLimitDigits, '1'));
  EXPECT_TRUE(acceptsKey(kHalfwayLimitDigits, '2'));
  EXPECT_EQ(channelWithoutHashes("#"), "");
}

}  // namespace
}  // namespace wizard
