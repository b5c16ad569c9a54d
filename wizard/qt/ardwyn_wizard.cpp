#include "wizard/qt/ardwyn_wizard.h"

#include "wizard/qt/wizard_pages.h"

namespace wizard::qt {

ArdwynWizard::ArdwynWizard(WizardDialogs& dialogs, std::string programFolder, WizardSession::Writer writer)
    : session_(dialogs, std::move(programFolder), std::move(writer)) {
  session_.setHost(this);
}

ArdwynWizard::~ArdwynWizard() {
  session_.setHost(nullptr);
  delete window_.data();
}

void ArdwynWizard::closePage() {
  if (!window_) return;
  // The page may be inside one of its own button clicks: it is hidden now and deleted once the
  // click has returned.
  window_->closeByProgram();
  window_->deleteLater();
  window_ = nullptr;
}

void ArdwynWizard::openPage(PageId page) {
  window_ = buildPage(session_, page).release();
  window_->fitToScreen();
  window_->show();
}

}  // namespace wizard::qt
