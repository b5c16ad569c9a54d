/*
 * Fills the site information page from the settings and keeps Next enabled only while both name
 * boxes hold text. It fills the NFO box from a picked template file and writes the boxes back in
 * store().
 */
#include "wizard/site_information_page.h"

#include "platform/text_helpers.h"

namespace wizard {

// Takes the name after the last '/' (the whole text when there is none) and drops one final '_'.
// For example, "/a/b/site.nfo_" gives "site.nfo". An empty pick gives "", which browseNfo ignores.
std::string nfoNameOfTemplate(std::string_view pickedPath) {
  auto name = pickedPath.substr(pickedPath.find_last_of('/') == std::string_view::npos
                                    ? 0
                                    : pickedPath.find_last_of('/') + 1);
  if (!name.empty() && name.back() == '_') name.remove_suffix(1);
  return std::string(name);
}

void SiteInformationPage::load() {
  // Next starts disabled and becomes enabled again only through checkSiteFields, once stored names
  // are shown.
  next_.setEnabled(false);
  const auto siteName = settings().text("SiteName");
  if (!siteName.empty()) {
    siteName_.setText(siteName);
    checkSiteFields();
  }
  const auto fullName = settings().text("SiteFullName");
  if (!fullName.empty()) {
    siteFullName_.setText(fullName);
    checkSiteFields();
  }
  const auto nfo = settings().text("SiteNFO");
  if (!nfo.empty()) siteNfo_.setText(nfo);
  writeVersionLine();
}

void SiteInformationPage::browseNfo() {
  const auto picked = session_.dialogs().pickFile(std::string(kNfoFilter), settings().text("ScriptPath"));
  const auto name = nfoNameOfTemplate(picked);
  if (!name.empty()) siteNfo_.setText(name);
}

void SiteInformationPage::checkSiteFields() {
  next_.setEnabled(!siteName_.text().empty() && !siteFullName_.text().empty());
}

bool SiteInformationPage::store() {
  settings().setText("SiteName", platform::trimBlanks(siteName_.text()));
  settings().setText("SiteFullName", platform::trimBlanks(siteFullName_.text()));
  // The names are trimmed but the NFO is not; an empty NFO box leaves the stored setting as it
  // was.
  if (!siteNfo_.text().empty()) settings().setText("SiteNFO", siteNfo_.text());
  return true;
}

}  // namespace wizard
