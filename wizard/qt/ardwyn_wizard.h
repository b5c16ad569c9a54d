#pragma once

#include "wizard/qt/page_window.h"
#include "wizard/wizard_navigation.h"

#include <QPointer>

#include <memory>

// Ardwyn: the session and its page windows. Each move closes the page window that is open and
// builds the next one afresh.
namespace wizard::qt {

class ArdwynWizard : public PageHost {
 public:
  // `programFolder` is the script folder (the wizard's own); `writer` what Finish runs, the
  // configuration writer unless given.
  ArdwynWizard(WizardDialogs& dialogs, std::string programFolder, WizardSession::Writer writer = {});
  ~ArdwynWizard() override;

  WizardSession& session() { return session_; }
  // Opens the start page.
  void start() { session_.start(); }
  // The page window that is open; nullptr once the wizard has ended.
  PageWindow* window() const { return window_.data(); }

  void closePage() override;
  void openPage(PageId page) override;

 private:
  WizardSession session_;
  QPointer<PageWindow> window_;
};

}  // namespace wizard::qt
