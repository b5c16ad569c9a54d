/*
 * Routes the shared buttons: Cancel asks to exit, Back moves without storing, and Next stores and
 * then moves.
 */
#include "wizard/wizard_page.h"

namespace wizard {

void WizardPage::action(int index) {
  switch (index) {
    case kCancel: session_.confirmExit(); break;
    case kBack: back(); break;
    case kNext: next(); break;
    default: break;
  }
}

void WizardPage::back() { session_.showStep(previousPage(page_, selectedFtpd())); }

void WizardPage::next() {
  // A disabled Next does nothing; a failed store beeps and keeps the page open.
  if (!next_.isEnabled()) return;
  if (!store()) {
    session_.dialogs().beep();
    return;
  }
  session_.showStep(nextPage(page_, selectedFtpd()));
}

}  // namespace wizard
