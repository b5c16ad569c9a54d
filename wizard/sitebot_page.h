#pragma once

#include "wizard/page_input.h"
#include "wizard/wizard_page.h"

// frmStep2_2: the link to the site's eggdrop (host, port, partyline login and password, announce
// channel) and the race announce switches with the halfway limit. With the sitebot switch cleared
// the fields are disabled and Next stores the switch alone.
namespace wizard {

inline constexpr DigitRange kPortDigits{'0', '9'};
inline constexpr DigitRange kHalfwayLimitDigits{'2', '9'};
inline constexpr int kPortLength = 5, kLoginLength = 50, kPasswordLength = 50, kHalfwayLimitLength = 2;

struct SitebotControls {
  CheckControl& enableSitebot;
  TextControl& host;
  TextControl& port;
  TextControl& login;
  TextControl& password;
  TextControl& channel;
  CheckControl& newRacer;
  CheckControl& fullRace;
  CheckControl& halfway;
  TextControl& halfwayLimit;
};

// The channel as stored: every "#" removed.
std::string channelWithoutHashes(std::string_view channel);

class SitebotPage : public WizardPage {
 public:
  SitebotPage(WizardSession& session, SitebotControls controls, ButtonControl& next, StatusLine& status)
      : WizardPage(session, PageId::Sitebot, next, status), controls_(controls) {}
  void load() override;
  // Click of "Enable SiteBot": the fields follow the box; Next is enabled only with the box cleared.
  void sitebotSwitchClicked();
  // Click of "Announce Halfway": the limit follows the box and shows the stored limit again.
  void halfwayClicked();
  // Change of a field: with the sitebot on, Next while host, port, login, password and channel are
  // all filled.
  void checkSitebotFields();

 protected:
  bool store() override;

 private:
  SitebotControls controls_;
};

}  // namespace wizard
