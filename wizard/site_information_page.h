#pragma once

#include "wizard/wizard_page.h"

// frmStep2_1: the site's short and full name (both required, trimmed on Next) and the optional site
// NFO, picked from the templates ("name_") and kept as the name alone.
namespace wizard {

inline constexpr int kSiteNameLength = 50;  // characters a name box takes
inline constexpr std::string_view kNfoFilter = "NFO File (*.nfo_) | *.nfo_";

// The NFO name a picked template gives: its name without folder, less a final "_".
std::string nfoNameOfTemplate(std::string_view pickedPath);

class SiteInformationPage : public WizardPage {
 public:
  SiteInformationPage(WizardSession& session, TextControl& siteName, TextControl& siteFullName,
                      TextControl& siteNfo, ButtonControl& next, StatusLine& status)
      : WizardPage(session, PageId::SiteInformation, next, status),
        siteName_(siteName), siteFullName_(siteFullName), siteNfo_(siteNfo) {}
  void load() override;
  void browseNfo();
  // Change of either name: Next while both hold a character (blanks count).
  void checkSiteFields();

 protected:
  bool store() override;

 private:
  TextControl& siteName_;
  TextControl& siteFullName_;
  TextControl& siteNfo_;
};

}  // namespace wizard
