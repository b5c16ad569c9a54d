#pragma once

#include "wizard/wizard_dialogs.h"

#include <QString>
#include <QWidget>

// The wizard's dialogs as Qt shows them: message boxes, the file-open dialog, the folder picker and
// the beep.
namespace wizard::qt {

// A filter "description | pattern" as a Qt name filter "description (pattern)"; a description that
// already ends in the pattern in brackets is kept as it is.
QString nameFilter(const std::string& filter);

class QtDialogs : public WizardDialogs {
 public:
  bool askYesNo(const std::string& title, const std::string& question) override;
  void tell(const std::string& title, const std::string& text) override;
  std::string pickFile(const std::string& filter, const std::string& initialFolder) override;
  std::string pickFolder(const std::string& title) override;
  void beep() override;
};

}  // namespace wizard::qt
