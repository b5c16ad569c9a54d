/*
 * Holds the fixed page data and the session that walks it. kFrames gives each page its header,
 * frame caption, buttons and Enter and Escape buttons, found through pageFrame. Two sequences give
 * the page order for each server, and step moves along one for nextPage and previousPage.
 * WizardSession keeps the open page, the optional settings object and the ended flag, and reaches
 * windows only through the PageHost given to setHost.
 */
#include "wizard/wizard_navigation.h"

#include "wizard/configuration_writer.h"

#include <stdexcept>

namespace wizard {
namespace {

// The start page has no Back, and its Next sits at index 1 rather than kNext, so its row in
// kFrames also uses 1 as the Enter button.
constexpr PageButton kStartButtons[] = {{kCancel, "Cancel"}, {1, "Next"}};
constexpr PageButton kStepButtons[] = {{kCancel, "Cancel"}, {kBack, "Back"}, {kNext, "Next"}};
constexpr PageButton kPathsButtons[] = {
    {kCancel, "Cancel"}, {kBack, "Back"}, {kNext, "Next"}, {kAdd, "Add"}, {kDelete, "Delete"}};
constexpr PageButton kApplyButtons[] = {{kCancel, "Cancel"}, {kBack, "Back"}, {kNext, "Finish"}};

constexpr std::string_view kStep1 = "STEP 1 - FTPD Configuration";
constexpr std::string_view kStep2 = "STEP 2 - Script Configuration";

const PageFrame kFrames[] = {
    {PageId::ServerChoice, "frmStep1_1", kStep1, "Select your FTP Deamon", kStartButtons, false, 1, -1},
    {PageId::RaidenFiles, "frmStep1_2_1", kStep1, "Select the path to", kStepButtons, false, kNext, kBack},
    {PageId::G6Files, "frmStep1_2_2", kStep1, "Select the path to", kStepButtons, false, kNext, kBack},
    {PageId::SiteInformation, "frmStep2_1", kStep2, "Site Information", kStepButtons, false, kNext, kBack},
    {PageId::Sitebot, "frmStep2_2", kStep2, "Sitebot information", kStepButtons, false, kNext, kBack},
    {PageId::ScriptOptions, "frmStep2_3", kStep2, "Script Options", kStepButtons, true, kNext, kBack},
    {PageId::ServerPaths, "frmStep2_4", kStep2, "Server Paths", kPathsButtons, false, kNext, kDelete},
    {PageId::Apply, "frmStep3_1", "STEP 3 - Apply Configuration", "Congratulations !", kApplyButtons, true, kNext,
     -1},
};

// The page sequence of each server, by `SelectedFTPD`.
constexpr PageId kRaidenSequence[] = {PageId::ServerChoice, PageId::RaidenFiles,   PageId::SiteInformation,
                                      PageId::Sitebot,      PageId::ScriptOptions, PageId::ServerPaths,
                                      PageId::Apply};
constexpr PageId kG6Sequence[] = {PageId::ServerChoice,  PageId::G6Files,     PageId::SiteInformation,
                                  PageId::Sitebot,       PageId::ScriptOptions, PageId::ServerPaths,
                                  PageId::Apply};

// Any value other than kG6FtpServer, including an unset or unknown one, yields the Raiden
// sequence.
std::span<const PageId> sequence(int selectedFtpd) {
  if (selectedFtpd == kG6FtpServer) return kG6Sequence;
  return kRaidenSequence;
}

// Finds page in the sequence and moves offset places; an out-of-range target, or a page not in the
// sequence, returns page unchanged. Under Raiden, Apply at i=6 with +1 targets 7, past the end, so
// it stays Apply; G6Files is never found and stays.
PageId step(PageId page, int selectedFtpd, int offset) {
  const auto pages = sequence(selectedFtpd);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i] != page) continue;
    const auto target = static_cast<std::ptrdiff_t>(i) + offset;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(pages.size())) return page;
    return pages[static_cast<std::size_t>(target)];
  }
  return page;
}

}  // namespace

const PageFrame& pageFrame(PageId page) {
  for (const auto& frame : kFrames)
    if (frame.page == page) return frame;
  // Every PageId value has a row in kFrames, so this throws only for a value cast outside the
  // enum.
  throw std::invalid_argument("unknown wizard page");
}

PageId nextPage(PageId page, int selectedFtpd) { return step(page, selectedFtpd, +1); }
PageId previousPage(PageId page, int selectedFtpd) { return step(page, selectedFtpd, -1); }

std::string versionLine() {
  return "Version " + std::to_string(kWizardMajor) + "." + std::to_string(kWizardMinor) + "." +
         std::to_string(kWizardRevision) + " for Brenvik " + std::string(kCheckerVersion);
}

std::string windowTitle(PageId page) {
  const auto& frame = pageFrame(page);
  return std::string(kWindowCaption) + " - " + std::string(frame.header) + " (" + std::string(frame.frameCaption) + ")";
}

WizardSession::WizardSession(WizardDialogs& dialogs, std::string programFolder, Writer writer)
    : dialogs_(dialogs), programFolder_(std::move(programFolder)), writer_(std::move(writer)) {
  if (!writer_) {
    // An empty writer falls back to applyConfiguration, passing failure by address.
    writer_ = [](const ScriptSettings& settings, std::string& failure) { return applyConfiguration(settings, &failure); };
  }
}

void WizardSession::start() {
  ended_ = false;
  // Leaves script_ as it is and closes no page; it only opens the start page.
  current_ = PageId::ServerChoice;
  if (host_ != nullptr) host_->openPage(current_);
}

void WizardSession::showStep(PageId next) {
  // The host closes the old page before current_ changes; with no host, only current_ moves.
  if (host_ != nullptr) host_->closePage();
  current_ = next;
  if (host_ != nullptr) host_->openPage(next);
}

void WizardSession::confirmExit() {
  if (!dialogs_.askYesNo("Exit Configuration Tool", "Do you really want to quit setup ?")) return;
  // The settings are dropped before end, so the end handler already sees none.
  script_.reset();
  if (host_ != nullptr) host_->closePage();
  end();
}

void WizardSession::windowClosed() {
  // Unlike confirmExit, this asks nothing and calls no closePage, but still drops the settings.
  script_.reset();
  end();
}

void WizardSession::finished() {
  if (host_ != nullptr) host_->closePage();
  end();
}

void WizardSession::end() {
  ended_ = true;
  if (onEnd_) onEnd_();
}

ScriptSettings& WizardSession::settings() {
  if (!script_) throw std::logic_error("no settings object before a server is chosen");
  return *script_;
}

}  // namespace wizard
