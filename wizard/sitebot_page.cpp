/*
 * Moves the sitebot settings between the stored settings and the page's controls. load runs a
 * click handler only when a stored switch differs from its box, so the handlers' enabling follows
 * the stored state. The change handler checkSitebotFields sets Next from the five required fields.
 */
#include "wizard/sitebot_page.h"

#include "platform/text_helpers.h"

namespace wizard {

std::string channelWithoutHashes(std::string_view channel) {
  // Every "#" goes, not just a leading one: "#site#chat" becomes "sitechat".
  return platform::replaceAll(std::string(channel), "#", "");
}

void SitebotPage::load() {
  next_.setEnabled(false);
  auto& c = controls_;
  const bool sitebotOn = switchOn(settings(), "EnableSitebot");
  if (c.enableSitebot.isChecked() != sitebotOn) {
    c.enableSitebot.setChecked(sitebotOn);
    sitebotSwitchClicked();
  }
  // Fields are filled only when the stored number is exactly 1, so a stored 0 leaves them as the
  // page built them.
  if (settings().number("EnableSitebot") == 1) {
    // A value not shown leaves the box as it was. Each fill reruns checkSitebotFields, so Next
    // comes on once the last of the five is filled.
    const auto fill = [this](TextControl& box, const std::string& value, bool shown) {
      if (!shown) return;
      box.setText(value);
      checkSitebotFields();
    };
    fill(c.host, settings().text("EggdropHost"), !settings().text("EggdropHost").empty());
    fill(c.port, settings().text("EggdropPort"), settings().number("EggdropPort") != 0);
    fill(c.login, settings().text("EggdropLogin"), !settings().text("EggdropLogin").empty());
    fill(c.password, settings().text("EggdropPass"), !settings().text("EggdropPass").empty());
    fill(c.channel, settings().text("AnnounceChannel"), !settings().text("AnnounceChannel").empty());
    c.newRacer.setChecked(switchOn(settings(), "AnnounceNewRacer"));
    c.fullRace.setChecked(switchOn(settings(), "AnnounceFullRace"));
    const bool halfwayOn = switchOn(settings(), "AnnounceHalfway");
    if (c.halfway.isChecked() != halfwayOn) {
      c.halfway.setChecked(halfwayOn);
      halfwayClicked();
    }
    // The limit is filled after halfwayClicked, because that handler rewrites the box with the
    // stored text.
    fill(c.halfwayLimit, settings().text("AnnounceHalfwayLimit"), settings().number("AnnounceHalfwayLimit") != 0);
  }
  writeVersionLine();
}

void SitebotPage::sitebotSwitchClicked() {
  auto& c = controls_;
  const bool on = c.enableSitebot.isChecked();
  for (Control* field : std::initializer_list<Control*>{&c.host, &c.port, &c.login, &c.password, &c.channel,
                                                        &c.halfwayLimit, &c.halfway, &c.newRacer, &c.fullRace})
    field->setEnabled(on);
  // Switching on disables Next even with every field filled; the next change through
  // checkSitebotFields enables it.
  next_.setEnabled(!on);
}

void SitebotPage::halfwayClicked() {
  auto& c = controls_;
  c.halfwayLimit.setEnabled(c.halfway.isChecked());
  // The typed limit is dropped: typed "33" goes back to a stored 8.
  c.halfwayLimit.setText(settings().text("AnnounceHalfwayLimit"));
  checkSitebotFields();
}

void SitebotPage::checkSitebotFields() {
  auto& c = controls_;
  if (!c.enableSitebot.isChecked()) return;
  // Text is only tested for being non-empty, so a single space counts as filled.
  next_.setEnabled(!c.host.text().empty() && !c.port.text().empty() && !c.login.text().empty() &&
                   !c.password.text().empty() && !c.channel.text().empty());
}

bool SitebotPage::store() {
  auto& c = controls_;
  const bool on = c.enableSitebot.isChecked();
  // Switched off, only EnableSitebot is written; the other stored values stay as they were.
  if (!on) {
    settings().setNumber("EnableSitebot", 0);
    return true;
  }
  // Both numbers must convert before anything is stored, so a refused Next leaves the settings whole.
  const auto port = wholeNumber(c.port.text(), SettingType::Signed32);
  const auto limit = wholeNumber(c.halfwayLimit.text(), SettingType::Signed16);
  // Either conversion failing, e.g. on an empty limit, refuses Next with nothing written.
  if (!port || !limit) return false;
  settings().setNumber("EnableSitebot", 1);
  settings().setText("EggdropHost", c.host.text());
  settings().setNumber("EggdropPort", *port);
  settings().setText("EggdropLogin", c.login.text());
  settings().setText("EggdropPass", c.password.text());
  settings().setText("AnnounceChannel", channelWithoutHashes(c.channel.text()));
  settings().setNumber("AnnounceNewRacer", switchValue(c.newRacer.isChecked()));
  settings().setNumber("AnnounceFullRace", switchValue(c.fullRace.isChecked()));
  settings().setNumber("AnnounceHalfway", switchValue(c.halfway.isChecked()));
  settings().setNumber("AnnounceHalfwayLimit", *limit);
  return true;
}

}  // namespace wizard
