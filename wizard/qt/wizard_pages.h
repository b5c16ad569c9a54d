#pragma once

#include "wizard/qt/page_window.h"

#include <memory>

// The Qt pages: each builds its widgets (named after the page's controls), hands them to the page's
// logic through the control adapters and connects the widgets' events to it. Nothing more: every
// rule lives in the page logic of wizard/.
namespace wizard::qt {

// Builds page `page` of the wizard and runs its load.
std::unique_ptr<PageWindow> buildPage(WizardSession& session, PageId page);

}  // namespace wizard::qt
